// Faults of the machine tarn runs on rather than of the platform: output that
// cannot be written, closed standard descriptors. None may end as a success.

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

// Runs each command against each destination. The answers below let the commands succeed on the
// platform's side, so the failed write is the only thing left to report.
TEST(LocalFaults, EveryWriteToStandardOutputIsChecked) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"w"}])"});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("DELETE", "/workspaces/w?confirm=true", {});
  p.on("POST", "/workspaces/w/restart", {.status = 202});
  p.on("POST", "/workspaces", {.body = R"({"id":"w","name":"n"})"});
  p.on("POST", "/workspaces/w/delegate", {.status = 202, .body = "{}"});
  // Sending to an agent takes two requests: the agent's record names its workspace w, and the
  // message is then posted there.
  p.on("GET", "/agents/a", {.body = R"({"workspace_id":"w"})"});
  p.on("POST", "/workspaces/w/a2a", {.body = R"({"result":"hi"})"});
  // One directory serves all the runs, so config set stands before config get, which needs a value
  // for k to print.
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
  // With the descriptor closed, a write fails as EBADF; /dev/full opens normally and fails each
  // write with ENOSPC. The first fault is there from the start, the second shows only when output
  // is really written.
  const Destination destinations[] = {
      {"closed", {.closeStdout = true}, "write /dev/stdout: bad file descriptor\n"},
      {"full", {.stdoutFile = "/dev/full"}, "write /dev/stdout: no space left on device\n"},
  };
  for (const Destination& d : destinations) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(d.name) + " " + ::testing::PrintToString(args));
      // A copy, so that d stays as declared. The configuration directory is set to keep the config
      // commands away from the user's own files.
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
  // This run is the reference for the ones below, hence the ASSERTs: comparing with a failed run
  // would prove nothing.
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
  // Both limits leave fewer descriptors than the 64 parallel requests asked for. In the second,
  // 1007 inherited files and the 3 standard descriptors make 1010, so 14 of 1024 are free. The
  // counts must still come out the same.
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
  // w7 is named as the first failure even with 8 requests under way, so "first" follows the order
  // of the list, not that of arrival.
  const std::string unread =
      "2 of 300 delegation requests failed (first: GET " + p.url() +
      "/workspaces/w7/delegations: HTTP 500 — down); those workspaces show 0 delegations\n";
  // The expected table is the reference with two counts changed. The newline and blank around the
  // name keep w7 from matching w70. The search for the row's end starts at `at` + 1 to pass the
  // newline already matched, and one back from that end is the count's only digit, checked to be 1
  // before it becomes 0.
  std::string shown = counted.out;
  for (const char* row : {"\nw7 ", "\nw9 "}) {
    size_t at = shown.find(row);
    ASSERT_NE(at, std::string::npos);
    at = shown.find('\n', at + 1) - 1;
    ASSERT_EQ(shown[at], '1');
    shown[at] = '0';
  }
  expectOut(tarnAt(p, {"platform", "audit", "--parallel", "8"}), shown, "warning: " + unread);
  // --strict changes the status and the prefix of the message, not the table: the rows are still
  // printed in full.
  RunResult strict = tarnAt(p, {"platform", "audit", "--parallel", "8", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, shown);
  EXPECT_EQ(strict.err, "platform audit: " + unread);
}

// The audit's progress line on a terminal: taken off the screen when a signal
// ends the run, never wider than the screen, and never where TERM says the
// terminal cannot redraw a line.
TEST(LocalFaults, ProgressLineLeavesTheTerminalClean) {
  FakePlatform p;
  std::string list = "[";
  // All 250 records share the id w, so one answer serves them. At 10 ms each, one at a time, the
  // run lasts at least 2.5 seconds, long enough for the progress line to appear and be
  // interrupted.
  for (int i = 0; i < 250; ++i) list += std::string(i ? "," : "") + R"({"id":"w"})";
  p.on("GET", "/workspaces", {.body = list + "]"});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("GET", "/workspaces/w/delegations", {.status = 200, .body = "[]", .headDelayMs = 10});
  const std::vector<std::string> audit = {"platform", "audit"};
  const std::map<std::string, std::optional<std::string>> xterm = {{"TERM", "xterm"}};

  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    RunResult r = tarnAt(p, audit,
                         {.env = xterm, .stderrTerminal = true, .signal = signal, .signalAfter = " left"});
    // The shell's convention for an end by signal: 130 for SIGINT, 143 for SIGTERM, 129 for
    // SIGHUP. No partial table is printed.
    EXPECT_EQ(r.status, 128 + signal);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(" left (one at a time; --parallel 8 is faster)\x1b[K\r\x1b[K")) << r.err;
  }

  RunResult narrow = tarnAt(p, audit, {.env = xterm, .stderrTerminal = true, .columns = 24});
  EXPECT_EQ(narrow.status, 0) << narrow.err;
  // Without a progress line the loop below would have little to check.
  ASSERT_NE(narrow.err.find("\rplatform audit: "), std::string::npos) << narrow.err;
  // Each redraw runs from a carriage return to the erase sequence, and what lies between is its
  // text. The limit is 23 on 24 columns: a line that fills the last column may wrap, and the next
  // carriage return would then go to the wrong row. The closing erase has nothing between and
  // measures 0.
  for (size_t at = 0; (at = narrow.err.find('\r', at)) != std::string::npos; ++at) {
    size_t end = narrow.err.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at - 1, 23u) << narrow.err.substr(at + 1, end - at - 1);
  }
  EXPECT_TRUE(narrow.err.ends_with("\r\x1b[K"));

  // The optional without a value stands for TERM not being set at all, which is treated like a
  // dumb terminal.
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("dumb"), std::optional<std::string>()}) {
    SCOPED_TRACE(term.value_or("unset"));
    RunResult r = tarnAt(p, audit, {.env = {{"TERM", term}}, .stderrTerminal = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tarn::testing
