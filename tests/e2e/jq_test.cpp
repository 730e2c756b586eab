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

TEST_F(Jq, AnAnswerThatIsNotJSONIsNamedNotRepeated) {
  p.on("GET", "/page", {.body = "<html>" + std::string(5000, 'x') + "</html>"});
  expectErr(tarnAt(p, {"api", "/page", "--jq", "."}), 1,
            "jq: error: the document is not JSON: Invalid numeric literal at EOF at line 1, column 5013\n");
}

TEST_F(Jq, ElementByElementGivesWhatTheWholeListGives) {
  // Programs that take the list apart first see one element at a time; bound
  // to a variable first, the same program sees the whole list. Both must print
  // the same, fail the same and stop at the same place.
  p.on("GET", "/workspaces",
       {.body = R"([{"id":"a","tier":1,"canvas":{"x":0.5,"y":-2}},{"id":"b","name":"\u00e9"},)"
                R"({"id":"c","tier":9007199254740993},{"id":"d","tier":3}])"});
  const char* const programs[] = {
      ".[]",
      ".[].id",
      " .[] | .canvas.x, .name",
      ".[] | if .id == \"c\" then halt else .id end",
      ".[] | if .id == \"b\" then (\"stop\" | halt_error) else .id end",
      ".[].id | ascii_downcase | explode | .[0] | ascii_downcase",
      ".[] | .tier",
      ".[]|tojson",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    RunResult each = tarnAt(p, {"workspace", "list", "--jq", program});
    RunResult whole = tarnAt(p, {"workspace", "list", "--jq", std::string(". as $all | $all | ") + program});
    EXPECT_EQ(each.status, whole.status);
    EXPECT_EQ(each.out, whole.out);
    EXPECT_EQ(each.err, whole.err);
  }
  expectOut(tarnAt(p, {"workspace", "list", "--jq", ".[].tier"}), "1\nnull\n9007199254740992\n3\n");
  // An empty list gives nothing; a null one is no array to take apart.
  p.on("GET", "/workspaces", {.body = "[]"});
  expectOut(tarnAt(p, {"workspace", "list", "--jq", ".[].id"}), "");
  p.on("GET", "/workspaces", {.body = "null"});
  expectErr(tarnAt(p, {"workspace", "list", "--jq", ".[].id"}), 1,
            "jq: error: Cannot iterate over null (null)\n");
}

TEST_F(Jq, OnlyTheCommandsWithAJsonFormHaveIt) {
  RunResult r = tarnAt(p, {"workspace", "list", "--help"});
  EXPECT_NE(
      r.out.find(
          "      --jq string           Filter the JSON output with a jq expression, e.g. tarn workspace "
          "list --jq '.[].id'\n"),
      std::string::npos)
      << r.out;
  expectErr(tarnAt(p, {"config", "list", "--jq", "."}), 2, "unknown flag: --jq\n");
}

}  // namespace
}  // namespace tarn::testing
