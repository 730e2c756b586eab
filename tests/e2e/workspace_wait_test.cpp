// `workspace wait` and the --wait of create, restart and delete, against a fake
// platform that answers each look at a workspace from a script.

#include <csignal>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// The status goes into the JSON text unescaped, so a caller can pass a JSON escape sequence and
// have the command decode it. The HTTP status stays at Reply's default of 200.
Reply is(const std::string& status) { return {.body = R"({"id":"ws-7","status":")" + status + R"("})"}; }
const Reply kNotFound{.status = 404, .body = "404 page not found\n"};

// Short enough for the tests to stay quick; a time-out long enough never to pass.
const Strings kQuick = {"--interval", "10ms", "--timeout", "20s"};

// Each FakePlatform listens on its own random port, so expected texts hold {url} until the
// platform exists. The search restarts from the beginning after each replacement and ends because
// the inserted URL does not contain {url} itself.
std::string withURL(std::string text, const FakePlatform& p) {
  for (size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, p.url());
  return text;
}

// Each row runs one command against a fresh platform and checks exit status, both streams and the
// number of requests. In the first row the answers are provisioning, provisioning, running: two
// looks go on waiting and the third ends with status 0, so looks is 3.
TEST(WorkspaceWait, FollowsTheScriptedAnswersToTheirEnd) {
  struct Case {
    // Must hold at least one reply: the last one is repeated for later looks, and the trace
    // message reads it with back().
    std::vector<Reply> answers;
    Strings options;
    int status;
    std::string out, err;
    // Exact number of requests, or 0 where polling runs until the time-out and the count depends
    // on timing.
    size_t looks;
  };
  const Case cases[] = {
      {{is("provisioning"), is("provisioning"), is("running")},
       {},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       3},
      // Not listed yet while it is made: 404 is worth waiting through.
      {{kNotFound, is("provisioning"), is("running")}, {}, 0, "Workspace \"ws-7\" is running.\n", "", 3},
      // A busy platform is asked again.
      {{{.status = 503}, {.status = 429, .body = "slow down"}, is("running")},
       {},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       3},
      {{is("starting"), is("ready")},
       {"--status", "running, ready"},
       0,
       "Workspace \"ws-7\" is ready.\n",
       "",
       2},
      // A status asked for wins over the same one in --fail-on.
      {{is("provisioning"), is("failed")},
       {"--status", "failed"},
       0,
       "Workspace \"ws-7\" is failed.\n",
       "",
       2},
      {{is("restarting"), is("failed")}, {}, 1, "", "workspace wait: ws-7 reached failed\n", 2},
      {{is("failed"), is("running")},
       {"--fail-on", "error,stopped"},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       2},
      {{is("provisioning"), is("stopped")},
       {"--fail-on", "error,stopped"},
       1,
       "",
       "workspace wait: ws-7 reached stopped\n",
       2},
      {{is("provisioning"), {.status = 500, .body = "boom"}},
       {},
       1,
       "",
       "workspace wait: GET {url}/workspaces/ws-7: HTTP 500 — boom\n",
       2},
      {{{.body = "<html>"}},
       {},
       1,
       "",
       "workspace wait: decode GET /workspaces/ws-7: invalid character '<' looking for beginning of value\n",
       1},
      {{is("deleting"), is("deleting"), kNotFound}, {"--gone"}, 0, "Workspace \"ws-7\" is gone.\n", "", 3},
      {{is("deleting"), is("failed")}, {"--gone"}, 1, "", "workspace wait: ws-7 reached failed\n", 2},
      {{is("running"), {.status = 502, .body = "bad gateway"}},
       {"--gone"},
       1,
       "",
       "workspace wait: GET {url}/workspaces/ws-7: HTTP 502 — bad gateway\n",
       2},
      // Time-outs name where the workspace last stood.
      {{is("provisioning")},
       {"--timeout", "100ms"},
       1,
       "",
       "workspace wait: ws-7 still provisioning after 100ms\n",
       0},
      {{kNotFound}, {"--timeout", "100ms"}, 1, "", "workspace wait: ws-7 still not found after 100ms\n", 0},
      {{{.status = 503}},
       {"--timeout", "100ms"},
       1,
       "",
       "workspace wait: ws-7 still not answered after 100ms\n",
       0},
      // A platform that holds the look open ends the wait when its time is up.
      {{{.body = R"({"id":"ws-7","status":"running"})", .headDelayMs = 3000}},
       {"--timeout", "200ms"},
       1,
       "",
       "workspace wait: ws-7 still not answered after 200ms\n",
       1},
      {{is("running")},
       {"--gone", "--timeout", "0s"},
       1,
       "",
       "workspace wait: ws-7 still running after 0s\n",
       1},
      {{is("running")}, {"--timeout", "0s"}, 0, "Workspace \"ws-7\" is running.\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.answers.back().body);
    FakePlatform p;
    p.onEach("GET", "/workspaces/ws-7", c.answers);
    Strings args = {"workspace", "wait", "ws-7"};
    // kQuick goes first so that a row's own option comes later on the command line and overrides
    // it: after --timeout 20s and then --timeout 100ms, the expected message says 100ms.
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tarnAt(p, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, withURL(c.err, p));
    // A time-out looks as often as the time allows: at least twice.
    if (c.looks == 0)
      EXPECT_GE(p.requests().size(), 2u);
    else
      EXPECT_EQ(p.requests().size(), c.looks);
  }
}

TEST(WorkspaceWait, SeveralWorkspacesAreWaitedForTogether) {
  FakePlatform p;
  // Here ws-1 needs three looks and ws-2 only one, which makes four requests rather than six.
  p.onEach("GET", "/workspaces/ws-1",
           {is("provisioning"), is("provisioning"), {.body = R"({"id":"ws-1","status":"running"})"}});
  // The extra tier field plays no part in the plain output but has to survive in the JSON form
  // below.
  p.on("GET", "/workspaces/ws-2", {.body = R"({"id":"ws-2","status":"running","tier":2})"});
  Strings args = {"workspace", "wait", "ws-1", "ws-2", "--interval", "10ms"};
  expectOut(tarnAt(p, args), "Workspace \"ws-1\" is running.\nWorkspace \"ws-2\" is running.\n");
  // ws-2 is done after the first round and looked at no more.
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces/ws-1", "GET /workspaces/ws-2", "GET /workspaces/ws-1",
                                 "GET /workspaces/ws-1"}));

  FakePlatform q;
  q.on("GET", "/workspaces/ws-1", {.body = R"({"id":"ws-1","status":"running"})"});
  q.on("GET", "/workspaces/ws-2", {.body = R"({"id":"ws-2","status":"running","tier":2})"});
  // Results follow the order of the arguments, ws-2 before ws-1. The tier field is kept as sent,
  // and a missing name is written as an empty string.
  expectOut(
      tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "-o", "json"}),
      R"([{"id":"ws-2","name":"","status":"running","tier":2},{"id":"ws-1","name":"","status":"running"}])"
      "\n");
  expectOut(tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "--jq", ".[].id"}), "ws-2\nws-1\n");
  // Replacing the answers with on() works because q has no onEach script for these routes; a
  // script would take precedence.
  q.on("GET", "/workspaces/ws-1", kNotFound);
  q.on("GET", "/workspaces/ws-2", kNotFound);
  expectOut(tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "--gone", "-o", "json"}), "[]\n");

  // At the time-out ws-3 has been running since the first look and is left out of the message,
  // while the other two are each named with their own last state.
  FakePlatform slow;
  slow.on("GET", "/workspaces/ws-1", is("provisioning"));
  slow.on("GET", "/workspaces/ws-2", kNotFound);
  slow.on("GET", "/workspaces/ws-3", is("running"));
  expectErr(
      tarnAt(slow, {"workspace", "wait", "ws-1", "ws-2", "ws-3", "--interval", "10ms", "--timeout", "50ms"}),
      1, "workspace wait: ws-1 still provisioning, ws-2 still not found after 50ms\n");
}

TEST(WorkspaceWait, CommandLinesItRefusesSendNothing) {
  const std::pair<Strings, std::string> cases[] = {
      {{"ws-7", "--gone", "--status", "deleted"}, "workspace wait: --status and --gone exclude each other\n"},
      {{"ws-7", "--status", " , "}, "workspace wait: --status names no status\n"},
      {{"ws-7", "--timeout", "-1s"},
       "invalid argument \"-1s\" for \"--timeout\" flag: a duration cannot be negative\n"},
      {{"ws-7", "--interval", "5"},
       "invalid argument \"5\" for \"--interval\" flag: a number without a unit; units are ms, s, m and h\n"},
  };
  // One platform serves all the rows, so a single check at the end shows that none of them sent a
  // request.
  FakePlatform p;
  for (const auto& [options, err] : cases) {
    SCOPED_TRACE(err);
    Strings args = {"workspace", "wait"};
    args.insert(args.end(), options.begin(), options.end());
    expectErr(tarnAt(p, args), 2, err);
  }
  // A missing argument exits with 1, unlike the option errors above, which exit with 2.
  expectErr(tarnAt(p, {"workspace", "wait"}), 1, "requires at least 1 arg(s), only received 0\n");
  EXPECT_TRUE(p.requests().empty());
}

// Only standard error is a terminal; standard output stays a pipe. TERM has to be given because
// runTarn drops the inherited one.
const RunOptions kTerminal{.env = {{"TERM", "xterm"}}, .stderrTerminal = true};

TEST(WorkspaceWait, ATerminalSeesAProgressLineThatIsErasedAtTheEnd) {
  FakePlatform p;
  p.onEach("GET", "/workspaces/ws-7", {is("provisioning"), is("running")});
  RunResult r = tarnAt(p, {"workspace", "wait", "ws-7", "--interval", "10ms"}, kTerminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Workspace \"ws-7\" is running.\n");
  // The exact bytes: a carriage return, the text and ESC[K to clear the rest of the line, then a
  // carriage return and ESC[K again to erase it. The line is drawn once, since the second look
  // already ends the wait.
  EXPECT_EQ(r.err, "\rwaiting for ws-7: provisioning, 0s\x1b[K\r\x1b[K");

  // The platform's text is shown, not obeyed.
  p.onEach("GET", "/workspaces/ws-7", {is("boot\\u001b[2J"), is("running")});
  r = tarnAt(p, {"workspace", "wait", "ws-7", "--interval", "10ms"}, kTerminal);
  // The JSON escape decodes to a real ESC byte, which would clear the screen if printed as it is.
  // The expected text has the four characters of \x1b in its place, so the only true ESC bytes are
  // the command's own.
  EXPECT_EQ(r.err, "\rwaiting for ws-7: boot\\x1b[2J, 0s\x1b[K\r\x1b[K");
}

TEST(WorkspaceWait, CtrlCEndsItWith130AndErasesTheLine) {
  FakePlatform p;
  p.on("GET", "/workspaces/ws-7", is("provisioning"));
  // The signal is sent once "waiting for" has shown up on standard error, so it cannot arrive
  // before the wait has begun.
  RunResult r = tarnAt(
      p, {"workspace", "wait", "ws-7", "--interval", "10ms", "--timeout", "30s"},
      {.env = {{"TERM", "xterm"}}, .stderrTerminal = true, .signal = SIGINT, .signalAfter = "waiting for"});
  // 128 + 2 for SIGINT. runTarn gives the same number for a process killed by the signal, so the
  // erased line checked below is what shows that the command tidied up first.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, "");
  // Stops the test on short output, where size() - 4 would wrap around and substr would throw.
  ASSERT_GE(r.err.size(), 4u);
  EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
}

TEST(WorkspaceWait, WaitOptionOfTheCommandsThatChangeAWorkspace) {
  FakePlatform p;
  p.on("POST", "/workspaces", {.status = 201, .body = R"({"id":"ws-7","name":"n","status":"provisioning"})"});
  p.on("GET", "/workspaces/ws-7", is("running"));
  p.on("POST", "/workspaces/ws-7/restart", {});
  // The ID to wait for comes from the reply to the POST; the user gives only a name.
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait"}),
            "Workspace created: n (ws-7)\nWorkspace \"ws-7\" is running.\n");
  // The JSON form stays the one record the command gives.
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait", "-o", "json"}),
            R"({"id":"ws-7","name":"n","status":"provisioning"})"
            "\n");
  expectOut(tarnAt(p, {"workspace", "restart", "ws-7", "--wait", "--timeout", "1m"}),
            "Restart triggered for workspace \"ws-7\".\nWorkspace \"ws-7\" is running.\n");
  EXPECT_EQ(targets(p),
            (Strings{"POST /workspaces", "GET /workspaces/ws-7", "POST /workspaces", "GET /workspaces/ws-7",
                     "POST /workspaces/ws-7/restart", "GET /workspaces/ws-7"}));

  // The command's own output comes first and stays when the wait fails.
  p.on("GET", "/workspaces/ws-7", is("failed"));
  RunResult r = tarnAt(p, {"workspace", "create", "--name", "n", "--wait"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Workspace created: n (ws-7)\n");
  EXPECT_EQ(r.err, "workspace create: ws-7 reached failed\n");
  p.on("GET", "/workspaces/ws-7", is("restarting"));
  // A time-out of 0s still allows one look, which is how the message can name the state
  // restarting.
  r = tarnAt(p, {"workspace", "restart", "ws-7", "--wait", "--timeout", "0s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Restart triggered for workspace \"ws-7\".\n");
  EXPECT_EQ(r.err, "workspace restart: ws-7 still restarting after 0s\n");

  FakePlatform gone;
  // The query is part of the route's key, so a delete sent without confirm=true would get the
  // default 404 instead.
  gone.on("DELETE", "/workspaces/ws-7?confirm=true", {});
  gone.on("GET", "/workspaces/ws-7", kNotFound);
  expectOut(tarnAt(gone, {"workspace", "delete", "ws-7", "--wait"}),
            "Workspace \"ws-7\" deleted.\nWorkspace \"ws-7\" is gone.\n");
  // A successful reply without an id leaves nothing to look at, so the command fails after the
  // POST and sends no GET.
  gone.on("POST", "/workspaces", {.status = 201, .body = R"({"name":"n"})"});
  r = tarnAt(gone, {"workspace", "create", "--name", "n", "--wait"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "workspace create: the platform named no ID to wait for\n");
  EXPECT_EQ(targets(gone),
            (Strings{"DELETE /workspaces/ws-7?confirm=true", "GET /workspaces/ws-7", "POST /workspaces"}));

  // A time-out without --wait would be silently ignored: refused, nothing sent.
  expectErr(tarnAt(gone, {"workspace", "delete", "ws-7", "--timeout", "1m"}), 2,
            "workspace delete: --timeout is read only with --wait\n");
  EXPECT_EQ(gone.requests().size(), 3u);
}

}  // namespace
}  // namespace tarn::testing
