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

}  // namespace
}  // namespace tarn::testing
