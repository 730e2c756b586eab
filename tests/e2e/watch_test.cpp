// --watch on the lists and on inspect: what a pipe is told of a platform whose
// answers change from one look to the next, and how a watch ends.

#include <csignal>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

const Reply kUnreadable{.status = 500, .body = "down"};
// Looks come quickly; once the script has run out the platform stays
// unreadable, and the watch ends after --timeout.
const Strings kQuick = {"--watch", "--interval", "10ms", "--timeout", "50ms"};

Reply list(const std::string& elements) { return {.body = "[" + elements + "]"}; }

// Runs `command` --watch against the answers `looks`, then unreadable ones.
RunResult watched(FakePlatform& p, const std::string& target, std::vector<Reply> looks, Strings command,
                  const Strings& more = {}) {
  looks.push_back(kUnreadable);
  p.onEach("GET", target, looks);
  command.insert(command.end(), kQuick.begin(), kQuick.end());
  command.insert(command.end(), more.begin(), more.end());
  return tarnAt(p, command);
}

std::string event(const std::string& type, const std::string& record) {
  return R"({"type":")" + type + R"(","record":)" + record + "}\n";
}

const std::string w1 = R"({"id":"w1","name":"alpha","status":"provisioning"})",
                  w1Running = R"({"id":"w1","name":"alpha","status":"running"})",
                  w1Moved = R"({"id":"w1","name":"alpha","status":"provisioning","workspace_dir":"/b"})",
                  w2 = R"({"id":"w2","name":"beta","status":"running"})";
const std::string w1Added = "added \"w1\": name \"alpha\", status \"provisioning\"\n",
                  w2Added = "added \"w2\": name \"beta\", status \"running\"\n";

TEST(Watch, APipeIsToldEachChangeBetweenLooks) {
  struct Case {
    const char* name;
    std::string before, after;
    std::string json, text;  // the events of both looks
  };
  const std::string both = w1 + "," + w2;
  const std::string bothJSON = event("added", w1) + event("added", w2), bothText = w1Added + w2Added;
  const Case cases[] = {
      {"nothing changed", both, both, bothJSON, bothText},
      {"order alone", both, w2 + "," + w1, bothJSON, bothText},
      {"a status", both, w1Running + "," + w2, bothJSON + event("changed", w1Running),
       bothText + "changed \"w1\": status \"provisioning\" → \"running\"\n"},
      // A member the table does not show changes the record, not the row.
      {"a hidden member", w1, w1Moved, event("added", w1) + event("changed", w1Moved), w1Added},
      {"one comes", w1, both, bothJSON, bothText},
      {"one goes", both, w2, bothJSON + event("removed", w1), bothText + "removed \"w1\"\n"},
      {"all go", w1, "", event("added", w1) + event("removed", w1), w1Added + "removed \"w1\"\n"},
      {"from none", "", w1, event("added", w1), w1Added},
      // A repeated ID is a record of its own.
      {"a second w1", w1, w1 + "," + w1, event("added", w1) + event("added", w1), w1Added + w1Added},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    RunResult json = watched(p, "/workspaces", {list(c.before), list(c.after)}, {"workspace", "list"},
                             {"-o", "json"});
    EXPECT_EQ(json.status, 1) << c.name;
    EXPECT_EQ(json.out, c.json) << c.name;
    FakePlatform q;
    RunResult text = watched(q, "/workspaces", {list(c.before), list(c.after)}, {"workspace", "list"});
    EXPECT_EQ(text.status, 1) << c.name;
    EXPECT_EQ(text.out, c.text) << c.name;
  }
}

TEST(Watch, InspectTellsOfTheRecordComingAndGoing) {
  const std::string gone = "404 page not found\n";
  const std::vector<Reply> looks = {
      {.body = w1}, {.body = w1Running}, {.status = 404, .body = gone}, {.body = w1}};
  FakePlatform p;
  RunResult json = watched(p, "/workspaces/w1", looks, {"workspace", "inspect", "w1"}, {"-o", "json"});
  EXPECT_EQ(json.out, event("added", w1) + event("changed", w1Running) + event("removed", w1Running) +
                          event("added", w1));
  FakePlatform q;
  RunResult text = watched(q, "/workspaces/w1", looks, {"workspace", "inspect", "w1"});
  EXPECT_EQ(text.out,
            "added \"w1\": Name \"alpha\", Status \"provisioning\", Tier \"0\"\n"
            "changed \"w1\": Status \"provisioning\" → \"running\"\n"
            "removed \"w1\"\n"
            "added \"w1\": Name \"alpha\", Status \"provisioning\", Tier \"0\"\n");
}

TEST(Watch, AnUnreadablePlatformIsWaitedThroughUntilTheTimeout) {
  FakePlatform p;
  RunResult r = watched(p, "/workspaces", {kUnreadable, list(w1)}, {"workspace", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, w1Added);
  const std::string failed = "workspace list: GET " + p.url() + "/workspaces: HTTP 500 — down";
  // Once for each time it became unreadable, then the end.
  EXPECT_EQ(r.err, "warning: " + failed + "; looking again\n" +  //
                       "warning: " + failed + "; looking again\n" +
                       "workspace list: unreadable for 50ms: GET " + p.url() +
                       "/workspaces: HTTP 500 — down\n");
}

TEST(Watch, CtrlCAndSIGTERMEndItWithSuccess) {
  struct Case {
    int signal;
    Strings command;
    std::string target, body, seen;
  };
  const Case cases[] = {
      {SIGINT, {"agent", "list"}, "/agents", R"([{"id":"a1"}])", "added \"a1\"\n"},
      {SIGTERM, {"workspace", "list"}, "/workspaces", "[" + w1 + "]", w1Added},
      {SIGTERM, {"workspace", "inspect", "w1"}, "/workspaces/w1", w1, "added \"w1\""},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.on("GET", c.target, {.body = c.body});
    Strings args = c.command;
    args.insert(args.end(), {"--watch", "--interval", "10ms"});
    RunResult r = tarnAt(p, args, {.keys = {{.after = c.seen, .signal = c.signal}}});
    EXPECT_EQ(r.status, 0) << c.seen;
    EXPECT_EQ(r.out.substr(0, c.seen.size()), c.seen);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Watch, ItsOptionsAreRefusedWhereTheyMeanNothing) {
  FakePlatform p;
  struct Case {
    Strings args;
    std::string err;
  };
  const Case cases[] = {
      {{"workspace", "list", "--interval", "1s"}, "workspace list: --interval is read only with --watch\n"},
      {{"agent", "inspect", "a1", "--timeout", "1s"}, "agent inspect: --timeout is read only with --watch\n"},
      {{"agent", "list", "--watch", "--jq", ".[]"},
       "agent list: --jq is not read with --watch; pipe its events to jq instead\n"},
      {{"workspace", "list", "--watch", "--interval", "0s"},
       "workspace list: --interval must be more than 0s\n"},
  };
  for (const Case& c : cases) expectErr(tarnAt(p, c.args), 2, c.err);
  EXPECT_TRUE(p.requests().empty());
}

}  // namespace
}  // namespace tarn::testing
