// `config set` refuses a value of tarn's own typed keys that every later run
// would ignore, and writes nothing then; other keys take any value.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

TEST(ConfigSetRefusal, AValueTarnWouldIgnoreIsNotWritten) {
  TempDir home;
  const std::string folder = home.path() + "/.config";
  ::mkdir(folder.c_str(), 0700);
  const std::string file = folder + "/tarn.yaml";
  const std::string before = "timeout: 45s\n";
  std::ofstream(file, std::ios::binary) << before;
  RunOptions options{.env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", std::nullopt}}};
  struct Case {
    std::string key, value, form;
  };
  const Case cases[] = {
      {"timeout", "5", "a duration above 0s, such as 45s or 2m"},
      {"TIMEOUT", "0s", "a duration above 0s, such as 45s or 2m"},
      {"parallel", "0", "a whole number from 1 to 64"},
      {"parallel", "65", "a whole number from 1 to 64"},
      {"threads", "many", "a whole number from 1 to 1024"},
      {"verbose", "maybe", "true or false"},
      {"color", "blue", "auto, always or never"},
      {"api_url", "localhost:8080", "a URL that begins with http:// or https://"},
      {"contexts.prod.api_url", "ftp://x", "a URL that begins with http:// or https://"},
      {"contexts", "prod", "a mapping of context names to their keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    expectErr(
        runTarn({"config", "set", c.key, c.value}, options), 1,
        "config set: " + c.key + " must be " + c.form + ", not \"" + c.value + "\"; nothing was written\n");
    EXPECT_EQ(fileText(file), before);
  }
  // Nothing was so much as locked.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
            1);

  // What tarn would act on is written, and so is any key it does not read.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"timeout", "2m"},
      {"parallel", "8"},
      {"verbose", "TRUE"},
      {"color", "never"},
      {"api_url", "https://x"},
      {"output", "json"},
      {"contexts.prod.timeout", "5"},
      {"no_such_key", "5"},
  };
  for (const auto& [key, value] : written) {
    SCOPED_TRACE(key);
    RunResult r = runTarn({"config", "set", key, value}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Set " + key + "=\"" + value + "\" in " + file + "\n");
  }
}

}  // namespace
}  // namespace tarn::testing
