// Faults of the machine tarn runs on rather than of the platform: output that
// cannot be written, closed standard descriptors. None may end as a success.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

TEST(LocalFaults, EveryWriteToStandardOutputIsChecked) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"w"}])"});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("DELETE", "/workspaces/w?confirm=true", {});
  p.on("POST", "/workspaces/w/restart", {.status = 202});
  p.on("POST", "/workspaces", {.body = R"({"id":"w","name":"n"})"});
  p.on("POST", "/workspaces/w/delegate", {.status = 202, .body = "{}"});
  p.on("GET", "/agents/a", {.body = R"({"workspace_id":"w"})"});
  p.on("POST", "/workspaces/w/a2a", {.body = R"({"result":"hi"})"});
  TempDir configHome;
  const std::vector<std::vector<std::string>> commands = {
      {"workspace", "list"},
      {"workspace", "list", "-o", "json"},
      {"agent", "list"},  // "No agents found."
      {"workspace", "create", "--name", "n"},
      {"workspace", "delete", "w"},
      {"workspace", "restart", "w"},
      {"workspace", "delegate", "w", "x", "task"},
      {"agent", "send", "a", "hello"},
      {"config", "set", "k", "v"},
      {"config", "get", "k"},
      {"config", "view"},
      {"config", "list"},
      {"config", "init"},
      {"--help"},
      {"workspace"},
      {"help", "workspace"},
      {"--version"},
      {"completion", "fish"},
  };
  struct Destination {
    const char* name;
    RunOptions options;
    std::string err;
  };
  const Destination destinations[] = {
      {"closed", {.closeStdout = true}, "write /dev/stdout: bad file descriptor\n"},
      {"full", {.stdoutFile = "/dev/full"}, "write /dev/stdout: no space left on device\n"},
  };
  for (const Destination& d : destinations) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(d.name) + " " + ::testing::PrintToString(args));
      RunOptions options = d.options;
      options.env["XDG_CONFIG_HOME"] = configHome.path();
      expectErr(tarnAt(p, args, options), 1, d.err);
    }
  }
}

// Rows of 0 delegations that are really failures are said to be so; the
// process's own limits never cause them.
TEST(LocalFaults, AuditCountsEveryWorkspaceOrSaysWhatItCouldNot) {
  FakePlatform p;
  std::string list = "[";
  for (int i = 0; i < 300; ++i)
    list += std::string(i ? "," : "") + R"({"id":"w)" + std::to_string(i) + R"(","name":"w)" +
            std::to_string(i) + R"("})";
  p.on("GET", "/workspaces", {.body = list + "]"});
  p.on("GET", "/agents", {.body = "[]"});
  for (int i = 0; i < 300; ++i)
    p.on("GET", "/workspaces/w" + std::to_string(i) + "/delegations", {.body = "[{}]"});
  const RunResult counted = tarnAt(p, {"platform", "audit", "--parallel", "64"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  ASSERT_EQ(counted.err, "");
  const RunResult strictCounted = tarnAt(p, {"platform", "audit", "--strict"});
  EXPECT_EQ(strictCounted.out, counted.out);
  EXPECT_EQ(strictCounted.status, 0);

  struct Case {
    const char* name;
    RunOptions options;
  };
  const Case limited[] = {
      {"16 descriptors", {.openFiles = 16}},
      {"1010 of 1024 taken", {.openFiles = 1024, .inheritedFiles = 1007}},
  };
  for (const Case& c : limited) {
    SCOPED_TRACE(c.name);
    expectOut(tarnAt(p, {"platform", "audit", "--parallel", "64"}, c.options), counted.out);
  }

  p.on("GET", "/workspaces/w7/delegations", {.status = 500, .body = "down"});
  p.on("GET", "/workspaces/w9/delegations", {.status = 503});
  const std::string unread =
      "2 of 300 delegation requests failed (first: GET " + p.url() +
      "/workspaces/w7/delegations: HTTP 500 — down); those workspaces show 0 delegations\n";
  std::string shown = counted.out;
  for (const char* row : {"\nw7 ", "\nw9 "}) {
    size_t at = shown.find(row);
    ASSERT_NE(at, std::string::npos);
    at = shown.find('\n', at + 1) - 1;
    ASSERT_EQ(shown[at], '1');
    shown[at] = '0';
  }
  expectOut(tarnAt(p, {"platform", "audit", "--parallel", "8"}), shown, "warning: " + unread);
  RunResult strict = tarnAt(p, {"platform", "audit", "--parallel", "8", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, shown);
  EXPECT_EQ(strict.err, "platform audit: " + unread);
}

}  // namespace
}  // namespace tarn::testing
