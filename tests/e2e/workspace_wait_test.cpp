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

TEST(WorkspaceWait, FollowsTheScriptedAnswersToTheirEnd) {
  struct Case {
    std::vector<Reply> answers;
    Strings options;
    int status;
    std::string out, err;
    size_t looks;
  };
  const Reply kHealthy{.body = R"({"status":"ok"})"};
  const Case cases[] = {
      {{is("provisioning"), is("provisioning"), is("running")},
       {},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       3},
      // An ID the platform does not know cannot get anywhere: no waiting it out.
      {{kNotFound, is("running")}, {}, 1, "", "workspace wait: ws-7 not found\n", 1},
      // Once seen, a 404 on the way is waited through.
      {{is("provisioning"), kNotFound, is("running")}, {}, 0, "Workspace \"ws-7\" is running.\n", "", 3},
      // A busy platform, a gateway that cannot reach it and an answer cut short
      // are asked again.
      {{{.status = 503},
        {.status = 429, .body = "slow down"},
        {.status = 502},
        {.status = 504},
        is("running")},
       {},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       5},
      {{{.body = R"({"id":"ws-7","status":"running"})", .closeMidBody = true}, is("running")},
       {},
       0,
       "Workspace \"ws-7\" is running.\n",
       "",
       2},
      {{{.reset = true}, is("running")}, {}, 0, "Workspace \"ws-7\" is running.\n", "", 2},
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
      // What answers must be the workspace asked about.
      {{{.body = R"({"id":"ws-8","status":"running"})"}},
       {},
       1,
       "",
       "workspace wait: ws-7: the platform answered with the record of \"ws-8\"\n",
       1},
      {{{.body = R"({"status":"running"})"}},
       {"--gone"},
       1,
       "",
       "workspace wait: ws-7: the platform answered with a record without an ID\n",
       1},
      {{{.body = " null\n"}},
       {},
       1,
       "",
       "workspace wait: GET {url}/workspaces/ws-7: answered null, not a workspace record\n",
       1},
      {{is("deleting"), is("deleting"), kNotFound}, {"--gone"}, 0, "Workspace \"ws-7\" is gone.\n", "", 3},
      {{is("deleting"), is("failed")}, {"--gone"}, 1, "", "workspace wait: ws-7 reached failed\n", 2},
      {{is("running"), {.status = 502, .body = "bad gateway"}, kNotFound},
       {"--gone"},
       0,
       "Workspace \"ws-7\" is gone.\n",
       "",
       3},
      // Time-outs name where the workspace last stood, and what was awaited.
      {{is("provisioning")},
       {"--timeout", "100ms"},
       1,
       "",
       "workspace wait: ws-7 still provisioning after 100ms, waiting for running\n",
       0},
      {{is("provisioning")},
       {"--timeout", "100ms", "--status", "running,ready"},
       1,
       "",
       "workspace wait: ws-7 still provisioning after 100ms, waiting for one of running, ready\n",
       0},
      {{{.status = 503}},
       {"--timeout", "100ms"},
       1,
       "",
       "workspace wait: ws-7 still busy: HTTP 503 after 100ms, waiting for running\n",
       0},
      {{{.body = R"({"id":"ws-7","status":"running"})", .closeMidBody = true}},
       {"--timeout", "100ms"},
       1,
       "",
       "workspace wait: ws-7 still busy: read body: connection closed before the end after 100ms, waiting "
       "for "
       "running\n",
       0},
      // A platform that holds the look open ends the wait when its time is up.
      {{{.body = R"({"id":"ws-7","status":"running"})", .headDelayMs = 3000}},
       {"--timeout", "200ms"},
       1,
       "",
       "workspace wait: ws-7 still not answered after 200ms, waiting for running\n",
       1},
      {{is("running")},
       {"--gone", "--timeout", "0s"},
       1,
       "",
       "workspace wait: ws-7 still running after 0s, waiting until gone\n",
       1},
      {{is("running")}, {"--timeout", "0s"}, 0, "Workspace \"ws-7\" is running.\n", "", 1},
      // Asked to come back in a second, it does not look again within 300ms.
      {{{.status = 503, .headers = {{"Retry-After", "1"}}}},
       {"--timeout", "300ms"},
       1,
       "",
       "workspace wait: ws-7 still busy: HTTP 503 after 300ms, waiting for running\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.answers.back().body);
    FakePlatform p;
    p.onEach("GET", "/workspaces/ws-7", c.answers);
    p.on("GET", "/health", kHealthy);
    Strings args = {"workspace", "wait", "ws-7"};
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tarnAt(p, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, withURL(c.err, p));
    // A time-out looks as often as the time allows.
    size_t looks = 0;
    for (const std::string& target : targets(p)) looks += target == "GET /workspaces/ws-7";
    if (c.looks == 0)
      EXPECT_GE(looks, 1u);
    else
      EXPECT_EQ(looks, c.looks);
  }
}

// With --gone, a 404 counts only from the platform itself: a base URL where
// every path is unknown (a wrong path, a proxy without the route) is no proof.
TEST(WorkspaceWait, GoneOnlyOnThePlatformsOwnWord) {
  FakePlatform nowhere;
  expectErr(tarnAt(nowhere, {"workspace", "wait", "ws-7", "--gone"}), 1,
            "workspace wait: ws-7 not found, but the base URL does not answer as the platform either: GET " +
                nowhere.url() + "/health: HTTP 404 — 404 page not found\n\n");

  FakePlatform p;
  p.on("GET", "/health", {.body = R"({"status":"ok"})"});
  expectOut(tarnAt(p, {"workspace", "wait", "ws-7", "ws-8", "--gone"}),
            "Workspace \"ws-7\" is gone.\nWorkspace \"ws-8\" is gone.\n");
  // The platform is asked once; a record seen on the way is as good.
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces/ws-7", "GET /health", "GET /workspaces/ws-8"}));
  FakePlatform seen;
  seen.onEach("GET", "/workspaces/ws-7", {is("deleting"), kNotFound});
  expectOut(tarnAt(seen, {"workspace", "wait", "ws-7", "--gone", "--interval", "10ms"}),
            "Workspace \"ws-7\" is gone.\n");
  EXPECT_EQ(targets(seen), (Strings{"GET /workspaces/ws-7", "GET /workspaces/ws-7"}));
}

Reply record(const std::string& id, const std::string& status) {
  return {.body = R"({"id":")" + id + R"(","status":")" + status + R"("})"};
}

TEST(WorkspaceWait, SeveralWorkspacesAreWaitedForTogether) {
  FakePlatform p;
  p.onEach("GET", "/workspaces/ws-1",
           {record("ws-1", "provisioning"), record("ws-1", "provisioning"), record("ws-1", "running")});
  p.on("GET", "/workspaces/ws-2", {.body = R"({"id":"ws-2","status":"running","tier":2})"});
  Strings args = {"workspace", "wait", "ws-1", "ws-2", "--interval", "10ms"};
  expectOut(tarnAt(p, args), "Workspace \"ws-1\" is running.\nWorkspace \"ws-2\" is running.\n");
  // ws-2 is done after the first round and looked at no more.
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces/ws-1", "GET /workspaces/ws-2", "GET /workspaces/ws-1",
                                 "GET /workspaces/ws-1"}));

  FakePlatform q;
  q.on("GET", "/workspaces/ws-1", {.body = R"({"id":"ws-1","status":"running"})"});
  q.on("GET", "/workspaces/ws-2", {.body = R"({"id":"ws-2","status":"running","tier":2})"});
  expectOut(
      tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "-o", "json"}),
      R"([{"id":"ws-2","name":"","status":"running","tier":2},{"id":"ws-1","name":"","status":"running"}])"
      "\n");
  expectOut(tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "--jq", ".[].id"}), "ws-2\nws-1\n");
  q.on("GET", "/workspaces/ws-1", kNotFound);
  q.on("GET", "/workspaces/ws-2", kNotFound);
  q.on("GET", "/health", {.body = R"({"status":"ok"})"});
  expectOut(tarnAt(q, {"workspace", "wait", "ws-2", "ws-1", "--gone", "-o", "json"}), "[]\n");

  // A time-out names the first three that are not there yet, and counts the rest.
  FakePlatform slow;
  Strings many = {"workspace", "wait", "--interval", "10ms", "--timeout", "50ms"};
  for (const std::string id : {"ws-1", "ws-2", "ws-3", "ws-4", "ws-5", "ws-6"}) {
    slow.on("GET", "/workspaces/" + id, record(id, id == "ws-2" ? "running" : "provisioning"));
    many.push_back(id);
  }
  expectErr(tarnAt(slow, many), 1,
            "workspace wait: ws-1 still provisioning, ws-3 still provisioning, ws-4 still provisioning and 2 "
            "more after 50ms, waiting for running\n");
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
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait"}),
            "Workspace created: n (ws-7)\nWorkspace \"ws-7\" is running.\n");
  // The JSON form is the one record, as the wait left it.
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait", "-o", "json"}),
            R"({"id":"ws-7","name":"","status":"running"})"
            "\n");
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait", "--jq", ".status"}), "running\n");
  // A restart that takes effect late is not taken for done: running counts
  // once the workspace was seen leaving it.
  p.onEach("GET", "/workspaces/ws-7", {is("running"), is("restarting"), is("running")});
  expectOut(tarnAt(p, {"workspace", "restart", "ws-7", "--wait", "--timeout", "1m"}),
            "Restart triggered for workspace \"ws-7\".\nWorkspace \"ws-7\" is running.\n");
  EXPECT_EQ(targets(p),
            (Strings{"POST /workspaces", "GET /workspaces/ws-7", "POST /workspaces", "GET /workspaces/ws-7",
                     "POST /workspaces", "GET /workspaces/ws-7", "POST /workspaces/ws-7/restart",
                     "GET /workspaces/ws-7", "GET /workspaces/ws-7", "GET /workspaces/ws-7"}));
  // Never seen leaving it, running counts after a grace period (half the
  // time-out, when that is shorter), as a restart quicker than the looks.
  FakePlatform quick;
  quick.on("POST", "/workspaces/ws-7/restart", {});
  quick.on("GET", "/workspaces/ws-7", {.body = R"({"id":"ws-7","name":"n","status":"running"})"});
  expectOut(tarnAt(quick, {"workspace", "restart", "ws-7", "--wait", "--timeout", "2s", "--jq", "."}),
            R"({"id":"ws-7","name":"n","status":"running"})"
            "\n");
  EXPECT_GE(quick.requests().size(), 3u);

  // In the text form the command's own output comes first and stays when the
  // wait fails; the JSON form writes nothing then.
  p.on("GET", "/workspaces/ws-7", is("failed"));
  RunResult r = tarnAt(p, {"workspace", "create", "--name", "n", "--wait"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Workspace created: n (ws-7)\n");
  EXPECT_EQ(r.err, "workspace create: ws-7 reached failed\n");
  expectErr(tarnAt(p, {"workspace", "create", "--name", "n", "--wait", "-o", "json"}), 1,
            "workspace create: ws-7 reached failed\n");
  p.on("GET", "/workspaces/ws-7", is("restarting"));
  r = tarnAt(p, {"workspace", "restart", "ws-7", "--wait", "--timeout", "0s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Restart triggered for workspace \"ws-7\".\n");
  EXPECT_EQ(r.err, "workspace restart: ws-7 still restarting after 0s, waiting for running\n");
  // A workspace just created may not be listed at once; one restarted was there.
  p.onEach("GET", "/workspaces/ws-7", {kNotFound, is("running")});
  expectOut(tarnAt(p, {"workspace", "create", "--name", "n", "--wait", "--jq", ".id"}), "ws-7\n");
  p.on("GET", "/workspaces/ws-7", kNotFound);
  expectErr(tarnAt(p, {"workspace", "restart", "ws-7", "--wait", "--jq", ".id"}), 1,
            "workspace restart: ws-7 not found\n");

  // The delete answered, so the 404 after it is the platform's.
  FakePlatform gone;
  gone.on("DELETE", "/workspaces/ws-7?confirm=true", {});
  gone.on("GET", "/workspaces/ws-7", kNotFound);
  expectOut(tarnAt(gone, {"workspace", "delete", "ws-7", "--wait"}),
            "Workspace \"ws-7\" deleted.\nWorkspace \"ws-7\" is gone.\n");
  expectOut(tarnAt(gone, {"workspace", "delete", "ws-7", "--wait", "--jq", "."}),
            R"({"id":"ws-7","result":"deleted"})"
            "\n");
  gone.on("POST", "/workspaces", {.status = 201, .body = R"({"name":"n"})"});
  r = tarnAt(gone, {"workspace", "create", "--name", "n", "--wait"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "workspace create: the platform named no ID to wait for\n");
  EXPECT_EQ(targets(gone),
            (Strings{"DELETE /workspaces/ws-7?confirm=true", "GET /workspaces/ws-7",
                     "DELETE /workspaces/ws-7?confirm=true", "GET /workspaces/ws-7", "POST /workspaces"}));

  // A time-out without --wait would be silently ignored: refused, nothing sent.
  expectErr(tarnAt(gone, {"workspace", "delete", "ws-7", "--timeout", "1m"}), 2,
            "workspace delete: --timeout is read only with --wait\n");
  EXPECT_EQ(gone.requests().size(), 5u);
}

}  // namespace
}  // namespace tarn::testing
