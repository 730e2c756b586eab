// The demo platform that `./dev demo` starts, served here in process from its
// friendly seed, with tarn's commands run against it as the tour runs them.

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "routes.h"
#include "state.h"

namespace tarn::testing {
namespace {

// A clock that moves only when the test moves it.
class TestClock {
 public:
  // The returned function keeps a pointer to this object, so the clock has to outlive whatever
  // reads it. Tests declare it before the platform, which is then destroyed first.
  demo::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_.load())); };
  }
  void advance(std::chrono::milliseconds by) { ms_ += by.count(); }

 private:
  // Atomic because the platform's threads read the time while a test thread moves it. With the
  // starting value, time reads 1000 s after the steady clock's epoch until advance() is called.
  std::atomic<int64_t> ms_{1000000};
};

// What a test may vary about an in-process platform. As a plain aggregate it takes designated
// initializers, so a test names just what it changes and otherwise gets the real steady clock and
// default routes and timeline.
struct DemoSetup {
  demo::RouteOptions routes = {};
  demo::Timeline timeline = {};
  demo::Clock clock = std::chrono::steady_clock::now;
};

// Runs the server on a thread of this test process, so that a test can hand it a clock or short
// timings directly. The thread uses the server and its routes, so the destructor ends it before
// any member goes away.
class DemoPlatform {
 public:
  explicit DemoPlatform(DemoSetup setup)
      : state_(demo::friendlySeed(), setup.timeline, std::move(setup.clock)) {
    // Routes go in before the port is bound, so that even the earliest request finds them.
    demo::addRoutes(server_, state_, std::move(setup.routes));
    // Connections wait in the listening socket's queue until the thread takes them.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Blocks inside the thread until stop() is called. The port is already known by then, so url()
    // is good as soon as the constructor returns, with no polling for readiness.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Shorthand for tests that run on real time: it fills a DemoSetup and leaves the clock at its
  // default. With no arguments it serves the plain seed.
  explicit DemoPlatform(demo::Latency latency = {}, std::vector<std::string> tokens = {},
                        demo::Timeline timeline = {})
      : DemoPlatform(
            DemoSetup{.routes = {.latency = latency, .tokens = std::move(tokens)}, .timeline = timeline}) {}
  ~DemoPlatform() {
    server_.stop();
    // Waits for the listening call to return. Destroying a thread that is still joinable would end
    // the whole test program.
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  demo::State state_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The demo platform as built, in a process of its own, so that what it holds and
// runs is its own.
class DemoProcess {
 public:
  explicit DemoProcess(std::vector<std::string> args) {
    // These go in front of the caller's arguments, as the first is the program to run. Port 0 lets
    // the system pick a free port, which is why the URL has to be read back from the process's
    // output.
    args.insert(args.begin(), {TARN_DEMO_BINARY, "--port", "0"});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change from here until
    // the spawn. The null added after them ends the array, as posix_spawn requires.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the new program. The copy made onto descriptor 1
    // does not inherit that flag, so standard output stays open there.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's writing end closed, the read below sees end of file if the process exits
    // early; left open, it would block forever.
    close(out[1]);
    out_ = out[0];
    std::string line;
    // One byte at a time, so that nothing past the first newline is consumed. This also makes the
    // constructor wait until the process has printed its line.
    for (char c = 0; read(out_, &c, 1) == 1 && c != '\n';) line += c;
    // Everything from "http" to the end of the line is taken, so the URL has to come last in it.
    url_ = line.substr(line.find("http"));
  }
  ~DemoProcess() {
    kill(pid_, SIGTERM);
    // Reaps the process, so that no zombie is left and it has truly ended before the next test
    // starts.
    waitpid(pid_, nullptr, 0);
    close(out_);
  }

  std::string url() const { return url_; }
  // A number of /proc/<pid>/status, such as "VmRSS" (in KiB) or "Threads".
  long status(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      // The colon makes the match exact, so a field that is a prefix of another is not confused
      // with it. stol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    // Records the failure without stopping the test; the 0 just gives the caller something to go
    // on with.
    ADD_FAILURE() << "no " << field << " in the status of " << pid_;
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

// The workspace list's size, fetched on a connection of its own.
size_t listSize(const std::string& url) {
  httplib::Client client(url);
  httplib::Result r = client.Get("/workspaces");
  EXPECT_TRUE(r && r->status == 200);
  // A request that got no response has no body to read, so it counts as 0 after the expectation
  // above has failed.
  return r ? r->body.size() : 0;
}

TEST(DemoPlatform, MemoryStaysFlatUnderLoad) {
  if (addressSanitized) GTEST_SKIP() << "the address sanitizer holds what is freed for a while";
  // The state changes all the while, so that answers of many versions come and go.
  DemoProcess demo({"--workspaces", "20000", "--agents", "0", "--churn", "50ms"});
  // Besides measuring one answer, this fetch makes the process build a full list, so the baseline
  // taken next already includes that cost.
  const long answerKiB = static_cast<long>(listSize(demo.url()) / 1024);
  const long first = demo.status("VmRSS");
  // One connection each, as one tarn run after another, then kept-alive
  // connections at once, as a parallel audit.
  for (int i = 0; i < 200; ++i) listSize(demo.url());
  constexpr int atOnce = 16;
  std::vector<std::thread> clients;
  for (int c = 0; c < atOnce; ++c) {
    clients.emplace_back([&] {
      httplib::Client client(demo.url());
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(client.Get("/workspaces"));
    });
  }
  for (std::thread& t : clients) t.join();
  // VmHWM is the peak, so it may also hold one answer per client in flight. With a baseline of
  // 40000 KiB and answers of 3000 KiB, the limit is 80000 + 48000 = 128000 KiB.
  EXPECT_LE(demo.status("VmHWM"), 2 * first + atOnce * answerKiB);
  // What the answers took is given back once they are sent.
  EXPECT_LE(demo.status("VmRSS"), 2 * first);
}

TEST(DemoPlatform, WorkersAreAsManyAsTheConnectionsOpen) {
  DemoProcess demo({});
  listSize(demo.url());  // the workers start with the first connection
  const long idle = demo.status("Threads");
  EXPECT_LE(idle, 6);
  // Owns the clients until the test ends, so that their connections are still open when the
  // threads are counted.
  std::vector<std::unique_ptr<httplib::Client>> open;
  for (int c = 0; c < 24; ++c) {
    open.push_back(std::make_unique<httplib::Client>(demo.url()));
    open.back()->set_keep_alive(true);
    EXPECT_TRUE(open.back()->Get("/health"));
  }
  // Each kept-alive connection holds a worker; none of them waits for another.
  EXPECT_GE(demo.status("Threads"), idle + 22);
}

TEST(DemoPlatform, WithTokensEveryRouteWantsOne) {
  DemoPlatform demo({}, {"first-token", "second-token"});
  const std::string url = demo.url();
  expectErr(
      tarnAt(demo, {"workspace", "list"}), 1,
      "workspace list: GET " + url +
          "/workspaces: HTTP 401 — {\"error\":\"authentication required\"} (no token was sent; see tarn "
          "auth login)\n");
  expectErr(
      tarnAt(demo, {"agent", "inspect", "ag-0001"}, {.env = {{"TARNELLE_TOKEN", "third-token"}}}), 1,
      "agent inspect: GET " + url +
          "/agents/ag-0001: HTTP 401 — {\"error\":\"invalid token\"} (sent the token from TARNELLE_TOKEN)\n");
  // Both tokens are tried, as accepting just the first in the list would otherwise go unnoticed.
  for (const char* token : {"first-token", "second-token"}) {
    RunResult r = tarnAt(demo, {"workspace", "list", "-o", "json"}, {.env = {{"TARNELLE_TOKEN", token}}});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(DemoPlatform, ServesItsSeed) {
  DemoPlatform demo;
  expectOut(tarnAt(demo, {"workspace", "list"}),
            "ID       NAME             STATUS        ROLE         RUNTIME      CREATED AT\n"
            "ws-0001  orchestrator     running       coordinator  claude-code  2026-12-19T08:59:00Z\n"
            "ws-0002  market-research  running       researcher   deepagents   2026-12-19T09:59:00Z\n"
            "ws-0003  code-review      running       reviewer     claude-code  2026-12-19T10:59:00Z\n"
            "ws-0004  docs-writer      stopped       writer       claude-code  2026-12-19T13:59:00Z\n"
            "ws-0005  data-pipeline    provisioning  engineer     deepagents   2026-12-19T23:29:00Z\n");
  expectOut(
      tarnAt(demo, {"workspace", "inspect", "ws-0002", "-o", "json"}),
      R"({"id":"ws-0002","name":"market-research","status":"running","role":"researcher",)"
      R"("parent_id":"ws-0001","runtime":"deepagents","workspace_dir":"/srv/tarnelle/workspaces/market-research",)"
      R"("created_at":"2026-12-19T09:59:00Z","tier":2,"canvas":{"x":160,"y":260}})"
      "\n");
  // The agents add up to the heading's count: 1 + 2 + 2 + 1 + 2 = 8. The seed's three delegations
  // are why the next one made in another test is del-0004.
  expectOut(tarnAt(demo, {"platform", "audit"}),
            "=== Platform Audit (5 workspaces, 8 agents) ===\n"
            "\n"
            "WORKSPACE        STATUS        ROLE         AGENTS  DELEGATIONS\n"
            "orchestrator     running       coordinator  1       2\n"
            "market-research  running       researcher   2       0\n"
            "code-review      running       reviewer     2       1\n"
            "docs-writer      stopped       writer       1       0\n"
            "data-pipeline    provisioning  engineer     2       0\n");
  // Four of the eight agents are listed: the workspace's own two and the two of data-pipeline are
  // left out.
  expectOut(tarnAt(demo, {"agent", "peers", "ws-0002"}),
            "ID       NAME      WORKSPACE  STATUS   MODEL\n"
            "ag-0001  planner   ws-0001    busy     claude-opus-4.1\n"
            "ag-0004  reviewer  ws-0003    idle     claude-sonnet-4.5\n"
            "ag-0005  linter    ws-0003    idle     claude-haiku-4.5\n"
            "ag-0006  scribe    ws-0004    offline  claude-haiku-4.5\n");
  RunResult health = tarnAt(demo, {"platform", "health"});
  EXPECT_EQ(health.status, 0) << health.err;
  // The uptime differs from run to run, so a pattern stands in for it; regex_match still holds the
  // whole output to the expected form.
  EXPECT_TRUE(std::regex_match(health.out, std::regex("Status:    ok\nVersion:   1\\.0\\.0-demo\n"
                                                      "Uptime:    [0-9]+s\nDatabase:  ok\n")))
      << health.out;
}

TEST(DemoPlatform, ChangesAsCommandsAsk) {
  DemoPlatform demo;
  // The seed ends at ws-0005, so the new workspace gets the next id, which the steps below rely
  // on.
  expectOut(tarnAt(demo, {"workspace", "create", "--name", "demo", "--role", "researcher", "--tier", "2"}),
            "Workspace created: demo (ws-0006)\n");
  RunResult created = tarnAt(demo, {"workspace", "inspect", "ws-0006"});
  EXPECT_NE(created.out.find("Name:          demo\nStatus:        provisioning\nRole:          researcher\n"),
            std::string::npos)
      << created.out;
  expectOut(tarnAt(demo, {"workspace", "restart", "ws-0004"}),
            "Restart triggered for workspace \"ws-0004\".\n");
  expectOut(tarnAt(demo, {"workspace", "delete", "ws-0005"}), "Workspace \"ws-0005\" deleted.\n");
  // Changes take their time: a second or more, by default.
  RunResult list = tarnAt(demo, {"workspace", "list"});
  // The space after the status makes sure the whole word is matched. This look has to come soon
  // after the requests, while both changes are still under way on the real clock.
  EXPECT_NE(list.out.find("ws-0004  docs-writer      restarting "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("ws-0005  data-pipeline    deleting "), std::string::npos) << list.out;
  // Holds the test until the deletion is complete; the 404 expected at the end depends on it.
  expectOut(tarnAt(demo, {"workspace", "wait", "ws-0005", "--gone", "--interval", "100ms"}),
            "Workspace \"ws-0005\" is gone.\n");
  expectOut(tarnAt(demo, {"workspace", "delegate", "ws-0001", "ws-0004", "write the docs"}),
            "Delegation queued: del-0004 (status: queued)\n");
  // With no agent options set, the answer simply echoes the message.
  expectOut(tarnAt(demo, {"agent", "send", "ag-0002", "hello there"}), "scout: received \"hello there\"\n");
  RunResult gone = tarnAt(demo, {"workspace", "inspect", "ws-0005"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find(R"(HTTP 404 — {"error":"workspace not found"})"), std::string::npos) << gone.err;
}

TEST(DemoPlatform, WorkspacesTakeTimeToChangeAndSomeFail) {
  using std::chrono::milliseconds;
  DemoPlatform demo({}, {},
                    {.provisioning = milliseconds(300),
                     .restarting = milliseconds(300),
                     .deleting = milliseconds(300),
                     .failEvery = 2});
  const std::vector<std::string> wait = {"--wait", "--timeout", "20s"};
  // Takes the arguments by value, so the shared wait flags are appended to a copy for each
  // command.
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  expectOut(tarnAt(demo, with({"workspace", "create", "--name", "first"}, wait)),
            "Workspace created: first (ws-0006)\nWorkspace \"ws-0006\" is running.\n");
  // With failEvery at 2 the first creation succeeds and the second fails. The creation itself is
  // still reported on standard output; the failed wait shows in the exit status and on standard
  // error.
  RunResult second = tarnAt(demo, with({"workspace", "create", "--name", "second"}, wait));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "Workspace created: second (ws-0007)\n");
  EXPECT_EQ(second.err, "workspace create: ws-0007 reached failed\n");
  // A failed workspace can be restarted, and this restart is not counted as another creation due
  // to fail.
  expectOut(tarnAt(demo, with({"workspace", "restart", "ws-0007"}, wait)),
            "Restart triggered for workspace \"ws-0007\".\nWorkspace \"ws-0007\" is running.\n");
  expectOut(tarnAt(demo, with({"workspace", "delete", "ws-0006"}, wait)),
            "Workspace \"ws-0006\" deleted.\nWorkspace \"ws-0006\" is gone.\n");
}

TEST(DemoPlatform, LatencyHoldsEveryAnswerBack) {
  DemoPlatform near;
  DemoPlatform far({200, 50});
  RunResult quick = tarnAt(near, {"platform", "health", "-o", "json"});
  // Taken right before the run, so tarn's own starting time can add to the measured span but never
  // shorten it.
  auto start = std::chrono::steady_clock::now();
  RunResult late = tarnAt(far, {"platform", "health", "-o", "json"});
  // Never sooner than the latency less the jitter; the answer itself unchanged
  // but for the uptime.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(late.status, 0) << late.err;
  std::regex uptime(R"("uptime":"[^"]*")");
  EXPECT_EQ(std::regex_replace(late.out, uptime, ""), std::regex_replace(quick.out, uptime, ""));
}

// One line per workspace: "<id> <status>".
std::string statuses(const DemoPlatform& demo) {
  // Read as JSON through a filter, so that tests compare ids and statuses without depending on the
  // table's column widths.
  RunResult r = tarnAt(demo, {"workspace", "list", "-o", "json", "--jq", R"(.[] | .id + " " + .status)"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(DemoPlatform, RestartLagKeepsTheOldStatusForAWhile) {
  using std::chrono::milliseconds;
  TestClock clock;
  DemoPlatform demo({.timeline = {.restarting = milliseconds(2000), .restartLag = milliseconds(5000)},
                     .clock = clock.clock()});
  expectOut(tarnAt(demo, {"workspace", "restart", "ws-0004"}),
            "Restart triggered for workspace \"ws-0004\".\n");
  // Acknowledged, not begun: a look at once sees the workspace as it was.
  const std::string before = statuses(demo);
  EXPECT_NE(before.find("ws-0004 stopped\n"), std::string::npos) << before;
  // The restart was asked for at 1000000 ms, so it begins at 1005000 and ends at 1007000. This
  // stops one millisecond short of the beginning, and the next step lands exactly on it.
  clock.advance(milliseconds(4999));
  EXPECT_EQ(statuses(demo), before);
  clock.advance(milliseconds(1));
  EXPECT_NE(statuses(demo).find("ws-0004 restarting\n"), std::string::npos);
  clock.advance(milliseconds(2000));
  // A zero timeout leaves no room for waiting: the workspace must already be running at this
  // moment.
  expectOut(tarnAt(demo, {"workspace", "wait", "ws-0004", "--timeout", "0s"}),
            "Workspace \"ws-0004\" is running.\n");
}

TEST(DemoPlatform, RateLimitAnswers429AndAWaitRidesThrough) {
  TestClock clock;
  DemoPlatform demo({.routes = {.trouble = {.perSecond = 2}}, .clock = clock.clock()});
  httplib::Client client(demo.url());
  // The clock stands still, so these requests all fall in the same second: two use up the limit
  // and the third is refused.
  EXPECT_EQ(client.Get("/health")->status, 200);
  EXPECT_EQ(client.Get("/health")->status, 200);
  httplib::Result limited = client.Get("/health");
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->get_header_value("Retry-After"), "1");
  // A wait takes 429 for patience and looks again, until the next second lets it in.
  std::thread later([&] {
    // Real time, long enough for the wait to meet some refusals at its 100 ms interval. The clock
    // is moved from a second thread because the test's own is blocked in tarn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.advance(std::chrono::seconds(1));
  });
  RunResult waited = tarnAt(demo,
                            {"workspace", "wait", "ws-0001", "--interval", "100ms", "--timeout", "30s"});
  later.join();
  expectOut(waited, "Workspace \"ws-0001\" is running.\n");
}

TEST(DemoPlatform, FlakyAnswersFailInTurnAs502AndAReset) {
  DemoPlatform half({.routes = {.trouble = {.flaky = 0.5}}});
  httplib::Client client(half.url());
  std::vector<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    // An empty result means that the connection broke before an answer came, unlike a 502, which
    // is a proper response.
    httplib::Result r = client.Get("/health");
    seen.push_back(r ? std::to_string(r->status) : "reset");
  }
  // At 0.5 every second request fails, and the failures alternate in kind, so the pattern repeats
  // after four requests.
  EXPECT_EQ(seen, (std::vector<std::string>{"200", "502", "200", "reset", "200", "502", "200", "reset"}));
  // tarn fails on either, with a message and nothing on standard output.
  DemoPlatform always({.routes = {.trouble = {.flaky = 1}}});
  // Two runs, since failures take turns between the two kinds.
  for (int i = 0; i < 2; ++i) {
    RunResult r = tarnAt(always, {"workspace", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Just the start is checked, as the rest of the message depends on which failure was met.
    EXPECT_EQ(r.err.rfind("workspace list: ", 0), 0u) << r.err;
  }
}

TEST(DemoPlatform, ChurnChangesThePlatformOnItsOwnAndTheSameWayEachRun) {
  TestClock clock;
  auto churning = [&] {
    return DemoSetup{.timeline = {.churn = std::chrono::seconds(1)}, .clock = clock.clock()};
  };
  // Both share one clock and one setup, so any difference between them could come only from the
  // platforms themselves.
  DemoPlatform first(churning()), second(churning());
  const std::string seeded = statuses(first);
  clock.advance(std::chrono::seconds(60));
  const std::string churned = statuses(first);
  EXPECT_NE(churned, seeded);
  // The second platform was not asked for anything before the clock moved, while the first was.
  // Equal lists show that the changes follow from the time passed, not from how often anyone
  // looks.
  EXPECT_EQ(statuses(second), churned);
  // Workspaces came (and some went): the list is longer, with gaps in its ids.
  EXPECT_GT(std::count(churned.begin(), churned.end(), '\n'), 5) << churned;
  RunResult agents = tarnAt(first, {"agent", "list", "-o", "json", "--jq", ".[].status"});
  // A fresh platform without churn gives the seed's agent statuses to compare with; the temporary
  // lives until the end of this statement.
  EXPECT_NE(agents.out, tarnAt(DemoPlatform(), {"agent", "list", "-o", "json", "--jq", ".[].status"}).out);
  // Nothing changes while the clock stands still.
  EXPECT_EQ(statuses(first), churned);
}

TEST(DemoPlatform, AgentsThinkAnswerAtLengthAndSomeFail) {
  DemoPlatform demo(
      {.routes = {
           .agents = {.thinking = std::chrono::milliseconds(200), .words = 60, .failing = {"ag-0003"}}}});
  const auto start = std::chrono::steady_clock::now();
  RunResult answer = tarnAt(demo, {"agent", "send", "ag-0002", "what changed?"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(answer.status, 0) << answer.err;
  EXPECT_EQ(answer.out.rfind("About \"what changed?\": ", 0), 0u) << answer.out;
  EXPECT_NE(answer.out.find(".\n\n"), std::string::npos) << "paragraphs: " << answer.out;
  EXPECT_EQ(answer.out.substr(answer.out.size() - 2), ".\n");
  // At least the words asked for, in whole sentences, after "About "what changed?":".
  std::istringstream words(answer.out);
  // The opening, About "what changed?":, is three words when split at blanks, so three are taken
  // off.
  const auto count = std::distance(std::istream_iterator<std::string>(words), {}) - 3;
  EXPECT_GE(count, 60);
  // The last sentence is finished even when the count is reached in the middle of it, so up to 14
  // extra words are allowed.
  EXPECT_LT(count, 60 + 15);
  // The same message, the same answer.
  EXPECT_EQ(tarnAt(demo, {"agent", "send", "ag-0002", "what changed?"}).out, answer.out);
  // Other agents still answer; the failing one turns the same command into exit status 1, with the
  // error naming the agent rather than its id.
  expectErr(tarnAt(demo, {"agent", "send", "ag-0003", "hello"}), 1,
            "agent send: platform error: analyst could not answer: its model did not respond in time\n");
}

}  // namespace
}  // namespace tarn::testing
