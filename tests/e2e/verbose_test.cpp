// --verbose: where the base URL came from, then one diagnostic line per request
// on standard error; results unchanged.

#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

TEST(Verbose, TracesEachRequestOnStandardError) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  p.redirect("GET", "/old/workspaces", 301, "/workspaces");
  RunResult r = runTarn({"--api-url", p.url() + "/old", "workspace", "list", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No workspaces found.\n");
  std::regex lines("DEBUG base URL " + p.url() + "/old \\(from --api-url\\)\n" + "DEBUG GET " + p.url() +
                   "/old/workspaces: HTTP 301, \\d+ bytes, \\d+ ms\n" + "DEBUG GET " + p.url() +
                   "/workspaces: HTTP 200, 2 bytes, \\d+ ms\n");
  EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;

  // Without -v nothing is traced.
  expectOut(tarnAt(p, {"workspace", "list"}), "No workspaces found.\n");
}

TEST(Verbose, NothingTracedWithoutARequest) {
  // A shell sourcing its completion with verbose set stays quiet.
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
  };
  const Case cases[] = {
      {{"completion", "bash"}, {.env = {{"TARN_VERBOSE", "true"}}}},
      {{"-v", "config", "list"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunResult r = runTarn(c.args, c.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Verbose, NoMessageShowsAPassword) {
  std::string url = "http://ops:s3cret@127.0.0.1:" + std::to_string(refusedPort());
  RunResult r = runTarn({"--api-url", url, "agent", "list", "--verbose"});
  EXPECT_EQ(r.status, 1);
  // The line after the one that names the base URL, which is redacted too.
  std::string trace = r.err.substr(r.err.find('\n') + 1);
  trace = trace.substr(0, trace.find('\n') + 1);
  EXPECT_TRUE(std::regex_match(
      trace,
      std::regex("DEBUG GET http://ops:xxxxx@127\\.0\\.0\\.1:\\d+/agents: connection refused, \\d+ ms\n")))
      << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarn::testing
