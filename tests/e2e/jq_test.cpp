// --jq on the commands with a JSON form, against the fake platform.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// Every command with a JSON form, on a platform that knows one workspace and two agents.
class Jq : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ws = R"({"id":"ws-1","name":"<alpha>","status":"running","tier":2})";
    const std::string agents =
        R"([{"id":"ag-1","name":"scout","workspace_id":"ws-1"},{"id":"ag-2","name":"b"}])";
    p.on("GET", "/workspaces", {.body = "[" + ws + "]"});
    p.on("GET", "/workspaces/ws-1", {.body = ws});
    p.on("POST", "/workspaces", {.status = 201, .body = ws});
    p.on("GET", "/agents", {.body = agents});
    p.on("GET", "/workspaces/ws-1/agents", {.body = agents});
    p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","name":"scout","workspace_id":"ws-1"})"});
    p.on("GET", "/registry/ws-1/peers", {.body = agents});
    p.on("GET", "/health", {.body = R"({"status":"ok","version":"1.2.3"})"});
    p.on("GET", "/workspaces/ws-1/delegations", {.body = "[{},{}]"});
  }
  FakePlatform p;
};

TEST_F(Jq, FiltersTheJsonFormOfEveryCommandThatHasOne) {
  struct Case {
    Strings args;
    std::string out;
  };
  const Case cases[] = {
      {{"workspace", "list", "--jq", ".[].id"}, "ws-1\n"},
      {{"workspace", "inspect", "ws-1", "--jq", "{name, tier}"},
       R"({"name":"\u003calpha\u003e","tier":2})"
       "\n"},
      {{"workspace", "create", "--name", "a", "--jq", ".name"}, "<alpha>\n"},
      {{"workspace", "audit", "--jq", ".workspaces, .agents_list[1].name"}, "1\nb\n"},
      {{"agent", "list", "--jq", ".[] | select(.workspace_id == \"ws-1\") | .id"}, "ag-1\n"},
      {{"agent", "list", "ws-1", "--jq", "length"}, "2\n"},
      {{"agent", "inspect", "ag-1", "--jq", ".workspace_id"}, "ws-1\n"},
      {{"agent", "peers", "ws-1", "--jq", "map(.id)"},
       R"(["ag-1","ag-2"])"
       "\n"},
      {{"platform", "health", "--jq", ".version"}, "1.2.3\n"},
      {{"platform", "audit", "--jq", ".delegations_by_workspace"},
       R"({"ws-1":2})"
       "\n"},
      // --jq implies the JSON form whatever -o says.
      {{"workspace", "list", "-o", "table", "--jq", ".[0].status"}, "running\n"},
      {{"--output=yaml", "platform", "health", "--jq", "."},
       R"({"status":"ok","version":"1.2.3"})"
       "\n"},
      // Given twice, the last one counts.
      {{"workspace", "list", "--jq", ".[].name", "--jq=.[].tier"}, "2\n"},
  };
  for (const Case& c : cases) expectOut(tarnAt(p, c.args), c.out);
}

TEST_F(Jq, ACompileErrorIsAnOptionErrorAndSendsNothing) {
  expectErr(tarnAt(p, {"workspace", "list", "--jq", ".["}), 2,
            "--jq: syntax error, unexpected $end (Unix shell quoting issues?) at <top-level>, line 1:\n.[\n");
  // Before the argument rule and the required options, as every option error.
  expectErr(tarnAt(p, {"workspace", "create", "--jq=nosuch"}), 2,
            "--jq: nosuch/0 is not defined at <top-level>, line 1:\nnosuch\n");
  EXPECT_EQ(targets(p), Strings{});
}

TEST_F(Jq, ARuntimeErrorFailsAfterTheResultsBeforeIt) {
  RunResult r = tarnAt(p, {"agent", "list", "--jq", ".[].workspace_id | ascii_downcase"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ws-1\n");
  EXPECT_EQ(r.err, "jq: error: explode input must be a string\n");
}

TEST_F(Jq, OnlyTheCommandsWithAJsonFormHaveIt) {
  RunResult r = tarnAt(p, {"workspace", "list", "--help"});
  EXPECT_NE(
      r.out.find("      --jq string   Filter the JSON output with a jq expression, e.g. tarn workspace list "
                 "--jq '.[].id'\n"),
      std::string::npos)
      << r.out;
  expectErr(tarnAt(p, {"workspace", "delete", "ws-1", "--jq", "."}), 2, "unknown flag: --jq\n");
  expectErr(tarnAt(p, {"config", "list", "--jq", "."}), 2, "unknown flag: --jq\n");
}

}  // namespace
}  // namespace tarn::testing
