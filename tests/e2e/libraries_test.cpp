// Start-up maps only the libraries a command uses: libjq for --jq, libyaml for
// a YAML configuration file, libedit for a conversation on a terminal, each
// opened when first needed; libm only for libjq.

#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

// Whether the program runs without libm: the few of its functions the program
// calls are linked in, but the sanitizers' runtimes need libm, and so does the
// code Clang makes of the standard library's hash tables (ceil).
#if defined(__clang__)
constexpr bool withoutLibm = false;
#else
constexpr bool withoutLibm = !sanitized;
#endif

// Whether the dynamic loader's account of the run (LD_DEBUG=files) names a
// library whose file name begins with `name`.
bool loaded(const RunResult& r, const std::string& name) {
  return r.err.find("file=" + name) != std::string::npos;
}

TEST(Libraries, EachIsOpenedOnlyByTheCommandsThatUseIt) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"ws-1","name":"a","status":"running"}])"});
  p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"ws-1"})"});
  TempDir dir;
  const std::string yaml = dir.path() + "/tarn.yaml";
  std::ofstream(yaml) << "output: json\n";

  struct Case {
    std::vector<std::string> args;
    std::string out;
    bool jq, yaml;
  };
  const Case cases[] = {
      {{"--version"}, "", false, false},
      {{"--api-url", p.url(), "workspace", "list", "-o", "json"}, "", false, false},
      {{"--api-url", p.url(), "workspace", "list", "--jq", ".[].id"}, "ws-1\n", true, false},
      {{"--config", yaml, "--api-url", p.url(), "workspace", "list", "--jq", ".[].name"}, "a\n", true, true},
      {{"--config", yaml, "--api-url", p.url(), "workspace", "list"}, "", false, true},
      {{"--api-url", p.url(), "agent", "chat", "ag-1"}, "", false, false},
  };
  for (const Case& c : cases) {
    RunResult r = runTarn(c.args, {.env = {{"LD_DEBUG", "files"}}});
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << line;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << line;
    }
    EXPECT_EQ(loaded(r, "libjq.so"), c.jq) << line;
    EXPECT_EQ(loaded(r, "libyaml"), c.yaml) << line;
    EXPECT_FALSE(loaded(r, "libedit")) << line;
    if (withoutLibm && !c.jq) {  // libjq needs libm itself
      EXPECT_FALSE(loaded(r, "libm.so")) << line;
    }
  }
}

}  // namespace
}  // namespace tarn::testing
