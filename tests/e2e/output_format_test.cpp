// An output format tarn does not know selects the text form, and says so once.

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

TEST(OutputFormat, AnUnknownOneIsNamedOnceWithTheKnownOnes) {
  FakePlatform p;
  p.on("GET", "/health", {.body = R"({"status":"ok"})"});
  struct Case {
    Strings options;
    std::map<std::string, std::optional<std::string>> env;
    std::string shown;  // the value as the warning quotes it
  };
  const Case cases[] = {
      {{"-o", "jsn"}, {}, "\"jsn\""},
      {{"-o", "wide"}, {}, "\"wide\""},
      {{"--output", "YAML"}, {}, "\"YAML\""},
      {{"-o", ""}, {}, "\"\""},
      {{}, {{"TARN_OUTPUT", "xml"}}, "\"xml\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Strings args = c.options;
    args.insert(args.end(), {"platform", "health"});
    RunOptions options{.env = c.env};
    expectOut(
        tarnAt(p, args, options), "Status:  ok\n",
        "warning: unknown output format " + c.shown + " selects the text form; use table, json or yaml\n");
  }
  for (const char* known : {"table", "json", "yaml"}) {
    RunResult r = tarnAt(p, {"-o", known, "platform", "health"});
    EXPECT_EQ(r.err, "") << known;
  }
}

TEST(OutputFormat, ConfigSetWritesAnUnknownOneAndWarns) {
  TempDir home;
  ::mkdir((home.path() + "/.config").c_str(), 0700);
  RunOptions options{.env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", std::nullopt}}};
  const std::string file = home.path() + "/.config/tarn.yaml";
  const std::string warning =
      "warning: unknown output format \"wide\" selects the text form; use table, json or yaml\n";
  expectOut(runTarn({"config", "set", "Contexts.Dev.Output", "wide"}, options),
            "Set Contexts.Dev.Output=\"wide\" in " + file + "\n", warning);
  // Other keys take any text, and a known format says nothing.
  expectOut(runTarn({"config", "set", "outputs", "wide"}, options), "Set outputs=\"wide\" in " + file + "\n");
  expectOut(runTarn({"config", "set", "output", "yaml"}, options), "Set output=\"yaml\" in " + file + "\n");
  expectOut(runTarn({"config", "set", "output", "wide"}, options), "Set output=\"wide\" in " + file + "\n",
            warning);
  // Every run that reads it says so too.
  expectOut(runTarn({"config", "get", "output"}, options), "wide\n", warning);
}

}  // namespace
}  // namespace tarn::testing
