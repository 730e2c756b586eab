// What the commands that change something answer: their line for people
// whatever -o says, and one JSON record through --jq.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

struct Route {
  std::string method, target;
  Reply reply;
};

TEST(Results, TheLineWithoutJqTheRecordWithIt) {
  const Reply kHealthy{.body = R"({"status":"ok"})"};
  const Reply kNotFound{.status = 404, .body = "404 page not found\n"};
  const Route agent{"GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"ws-1"})"}};
  struct Case {
    Strings args;
    std::vector<Route> routes;
    std::string text;
    std::string jq;  // what --jq . writes
  };
  const Case cases[] = {
      {{"workspace", "delete", "ws-1"},
       {{"DELETE", "/workspaces/ws-1?confirm=true", {.body = "gone"}}},
       "Workspace \"ws-1\" deleted.\n",
       R"({"id":"ws-1","result":"deleted"})"},
      {{"workspace", "delete", "ws-1", "--ignore-not-found"},
       {{"DELETE", "/workspaces/ws-1?confirm=true", kNotFound}, {"GET", "/health", kHealthy}},
       "Workspace \"ws-1\" not found; nothing to delete.\n",
       R"({"id":"ws-1","result":"not_found"})"},
      {{"workspace", "restart", "ws-2"},
       {{"POST", "/workspaces/ws-2/restart", {.status = 202}}},
       "Restart triggered for workspace \"ws-2\".\n",
       R"({"id":"ws-2","result":"restart_triggered"})"},
      {{"workspace", "delegate", "ws-a", "ws-b", "task"},
       {{"POST",
         "/workspaces/ws-a/delegate",
         {.status = 202, .body = R"({"delegation_id":"del-5","status":"queued","x":1})"}}},
       "Delegation queued: del-5 (status: queued)\n",
       R"({"delegation_id":"del-5","status":"queued"})"},
      {{"workspace", "delegate", "ws-a", "ws-b", "task"},
       {{"POST", "/workspaces/ws-a/delegate", {.status = 202, .body = "null"}}},
       "Delegation sent to \"ws-b\".\n",
       R"({"delegation_id":"","status":""})"},
      {{"agent", "send", "ag-1", "hi"},
       {agent, {"POST", "/workspaces/ws-1/a2a", {.body = R"({"result":"hello <you>\nbye"})"}}},
       "hello <you>\nbye\n",
       R"({"result":"hello \u003cyou\u003e\nbye"})"},
      {{"agent", "send", "ag-1", "hi"},
       {agent, {"POST", "/workspaces/ws-1/a2a", {.body = "{}"}}},
       "\n",
       R"({"result":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FakePlatform p;
    for (const Route& r : c.routes) p.on(r.method, r.target, r.reply);
    expectOut(tarnAt(p, c.args), c.text);
    Strings json = c.args;
    json.insert(json.end(), {"-o", "json"});
    expectOut(tarnAt(p, json), c.text);
    Strings jq = c.args;
    jq.insert(jq.end(), {"--jq", "."});
    expectOut(tarnAt(p, jq), c.jq + "\n");
  }
}

TEST(Results, JqPicksOutWhatAScriptNeeds) {
  FakePlatform p;
  p.on("POST", "/workspaces/a/delegate",
       {.status = 202, .body = R"({"delegation_id":"del-5","status":"queued"})"});
  p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"ws-1"})"});
  p.on("POST", "/workspaces/ws-1/a2a", {.body = R"({"result":"done"})"});
  expectOut(tarnAt(p, {"workspace", "delegate", "a", "b", "task", "--jq", ".delegation_id"}), "del-5\n");
  expectOut(tarnAt(p, {"agent", "send", "ag-1", "hi", "--jq", ".result"}), "done\n");
  // A failure writes no record.
  p.on("POST", "/workspaces/ws-1/a2a", {.body = R"({"error":"quota"})"});
  expectErr(tarnAt(p, {"agent", "send", "ag-1", "hi", "--jq", "."}), 1,
            "agent send: platform error: quota\n");
}

TEST(Results, DeleteIgnoresOnlyThePlatformsOwnNotFound) {
  FakePlatform p;
  p.on("DELETE", "/workspaces/ws-1?confirm=true", {.status = 404, .body = "404 page not found\n"});
  // Everything answers 404 here: a wrong base URL, not a deleted workspace.
  expectErr(
      tarnAt(p, {"workspace", "delete", "ws-1", "--ignore-not-found"}), 1,
      "workspace delete: ws-1 not found, but the base URL does not answer as the platform either: GET " +
          p.url() + "/health: HTTP 404 — 404 page not found\n\n");
  p.on("GET", "/health", {.body = R"({"status":"ok"})"});
  // Already gone: there is nothing to wait for.
  expectOut(tarnAt(p, {"workspace", "delete", "ws-1", "--ignore-not-found", "--wait"}),
            "Workspace \"ws-1\" not found; nothing to delete.\n");
  // Other failures are not ignored.
  p.on("DELETE", "/workspaces/ws-1?confirm=true", {.status = 500, .body = "boom"});
  expectErr(tarnAt(p, {"workspace", "delete", "ws-1", "--ignore-not-found"}), 1,
            "workspace delete: DELETE " + p.url() + "/workspaces/ws-1?confirm=true: HTTP 500 — boom\n");
}

}  // namespace
}  // namespace tarn::testing
