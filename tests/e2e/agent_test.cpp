// The agent commands against the fake platform.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// The second agent lacks a workspace, model, runtime and creation time, so tables must leave blank
// cells and JSON output must leave those fields out. Its longer ID also sets the width of the
// first column.
const char* const kAgents =
    R"([{"id":"ag-1","name":"planner","workspace_id":"ws-1","status":"idle","model":"m-large","runtime":"claude-code","created_at":"t"},)"
    R"({"id":"ag-22","name":"w","status":"busy"}])";

TEST(AgentList, AllOrOneWorkspace) {
  FakePlatform p;
  p.on("GET", "/agents", {.body = kAgents});
  p.on("GET", "/workspaces/ws-1/agents", {.body = "[]"});
  // A column is as wide as its widest cell plus two spaces: "ag-22" makes the ID column 7 wide.
  // The last column gets no padding, so the second row ends in the padding of the STATUS and MODEL
  // columns before it.
  expectOut(tarnAt(p, {"agent", "list"}),
            "ID     NAME     WORKSPACE  STATUS  MODEL    RUNTIME\n"
            "ag-1   planner  ws-1       idle    m-large  claude-code\n"
            "ag-22  w                   busy             \n");
  expectOut(
      tarnAt(p, {"agent", "list", "-o", "json"}),
      R"([{"id":"ag-1","name":"planner","workspace_id":"ws-1","status":"idle","model":"m-large","runtime":"claude-code","created_at":"t"},)"
      R"({"id":"ag-22","name":"w","status":"busy"}])"
      "\n");
  expectOut(tarnAt(p, {"agent", "list", "ws-1"}), "No agents found.\n");
  expectOut(tarnAt(p, {"agent", "list", "ws-1", "-o", "json"}), "[]\n");
  // An empty workspace ID is refused, not sent as "/workspaces//agents".
  expectErr(tarnAt(p, {"agent", "list", "", "-o", "json"}), 1,
            "agent list: workspace-id must not be empty\n");
  expectErr(tarnAt(p, {"agent", "list", "a", "b"}), 1, "accepts between 0 and 1 arg(s), received 2\n");
  // Four requests for six commands: the empty ID and the surplus argument are refused before
  // anything is sent.
  EXPECT_EQ(targets(p), (Strings{"GET /agents", "GET /agents", "GET /workspaces/ws-1/agents",
                                 "GET /workspaces/ws-1/agents"}));
  // With no routes set, the platform answers 404. The expected text ends in two newlines because
  // the body brings its own and the command adds another.
  FakePlatform down;
  expectErr(tarnAt(down, {"agent", "list"}), 1,
            "agent list: GET " + down.url() + "/agents: HTTP 404 — 404 page not found\n\n");
}

TEST(AgentInspect, RowsOnlyForNonEmptyFields) {
  FakePlatform p;
  // An array where an object is expected makes decoding fail. The check at the end compares just
  // the start of that message, leaving the decoder's wording open.
  p.on("GET", "/agents/ag-1", {.body = R"([1])"});
  p.on(
      "GET", "/agents/full",
      {.body =
           R"({"created_at":"t","runtime":"r","model":"m","status":"idle","workspace_id":"ws","name":"n","id":"full"})"});
  // The capitalised field names must still be matched. On output they become lower case, and an
  // empty name is printed while the other missing fields are left out.
  p.on("GET", "/agents/two", {.body = R"({"ID":"two","Status":"idle"})"});
  p.on("GET", "/agents/none", {.body = "{}"});
  // The answer lists its fields in reverse, yet the rows keep a fixed order.
  expectOut(tarnAt(p, {"agent", "inspect", "full"}),
            "ID:           full\nName:         n\nWorkspaceID:  ws\nStatus:       idle\nModel:        "
            "m\nRuntime:      r\nCreatedAt:    t\n");
  // The label width follows the rows shown: "Status:" plus two spaces gives 9 here, against 14
  // when WorkspaceID is present.
  expectOut(tarnAt(p, {"agent", "inspect", "two"}), "ID:      two\nStatus:  idle\n");
  expectOut(tarnAt(p, {"agent", "inspect", "two", "-o", "json"}), R"({"id":"two","name":"","status":"idle"})"
                                                                  "\n");
  expectOut(tarnAt(p, {"agent", "inspect", "none"}), "");
  RunResult r = tarnAt(p, {"agent", "inspect", "ag-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("agent inspect: decode GET /agents/ag-1: ", 0), 0u) << r.err;
}

TEST(AgentSend, AsksTheAgentsWorkspace) {
  FakePlatform p;
  // The answer carries a different ID on purpose: the message must go out under the ID typed on
  // the command line, with just the workspace taken from this answer.
  p.on("GET", "/agents/ag-1", {.body = R"({"id":"other-id","workspace_id":"ws-1"})"});
  p.on("POST", "/workspaces/ws-1/a2a", {.body = R"({"result":"hello back"})"});
  // The reply is printed as plain text even with JSON output asked for.
  expectOut(tarnAt(p, {"agent", "send", "ag-1", "hi <there> & you", "-o", "json"}), "hello back\n");
  auto reqs = p.requests();
  // This must stop the test on a wrong count, since the lines below index the second request.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "POST /workspaces/ws-1/a2a");
  EXPECT_EQ(reqs[1].body, R"({"agent_id":"ag-1","message":"hi \u003cthere\u003e \u0026 you"})");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
}

TEST(AgentSend, Answers) {
  struct Case {
    std::string answer;
    int answerStatus;
    int status;
    std::string out;
    std::string err;  // the whole text, or its beginning when it ends in ':'
  };
  // A missing result, or a null answer, counts as success and prints an empty line. An error field
  // fails the command even under HTTP 200, and the result beside it is not printed.
  const Case cases[] = {
      {"{}", 200, 0, "\n", ""},
      {"null", 200, 0, "\n", ""},
      {R"({"result":"r","error":"quota exceeded"})", 200, 1, "",
       "agent send: platform error: quota exceeded\n"},
      {"not json", 200, 1, "", "agent send: parse response:"},
      {"busy", 503, 1, "", "agent send: HTTP 503 — busy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakePlatform p;
    p.on("GET", "/agents/a", {.body = R"({"workspace_id":"w"})"});
    p.on("POST", "/workspaces/w/a2a", {.status = c.answerStatus, .body = c.answer});
    RunResult r = tarnAt(p, {"agent", "send", "a", "m"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // A trailing colon marks text whose remainder comes from the JSON parser, so only the
    // beginning is compared. The empty check must come first, because back() on an empty string is
    // undefined.
    if (!c.err.empty() && c.err.back() == ':') {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(AgentSend, NoMessageWithoutAWorkspace) {
  FakePlatform p;
  p.on("GET", "/agents/lonely", {.body = R"({"id":"lonely","workspace_id":""})"});
  expectErr(tarnAt(p, {"agent", "send", "lonely", "m"}), 1,
            "agent send: workspace_id unknown for agent \"lonely\"\n");
  // The lookup is the sole request so far: without a workspace there is no address to post the
  // message to.
  EXPECT_EQ(targets(p), (Strings{"GET /agents/lonely"}));
  expectErr(tarnAt(p, {"agent", "send", "x", "m"}), 1,
            "agent send: GET " + p.url() + "/agents/x: HTTP 404 — 404 page not found\n\n");
  expectErr(tarnAt(p, {"agent", "send", "x"}), 1, "accepts 2 arg(s), received 1\n");
}

TEST(AgentPeers, FiveColumns) {
  FakePlatform p;
  p.on("GET", "/registry/ws-1/peers", {.body = kAgents});
  p.on("GET", "/registry/ws-2/peers", {.body = "[]"});
  // Peers use the same agents as the list test but have no RUNTIME column. MODEL is last here, so
  // its blank cell adds no padding.
  expectOut(tarnAt(p, {"agent", "peers", "ws-1"}),
            "ID     NAME     WORKSPACE  STATUS  MODEL\n"
            "ag-1   planner  ws-1       idle    m-large\n"
            "ag-22  w                   busy    \n");
  expectOut(tarnAt(p, {"agent", "peers", "ws-2"}), "No peers found.\n");
  expectOut(tarnAt(p, {"agent", "peers", "ws-2", "-o", "yaml"}), "[]\n");
  expectErr(tarnAt(p, {"agent", "peers"}), 1, "accepts 1 arg(s), received 0\n");
}

}  // namespace
}  // namespace tarn::testing
