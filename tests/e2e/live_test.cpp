// Live views on a terminal: a watch redrawn in place and `tarn top`, through
// pseudo-terminals described as xterm-256color, typed at as a user would.

#include <csignal>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// xterm-256color's own sequences, as its terminfo description gives them.
const std::string reverse = "\x1b[7m", showCursor = "\x1b[?12l\x1b[?25h", clearScreen = "\x1b[H\x1b[2J",
                  leaveAlternate = "\x1b[?1049l";
// Set for the program so that it draws with the sequences written out above, whatever terminal the
// tests themselves are started from.
const std::map<std::string, std::optional<std::string>> xterm = {{"TERM", "xterm-256color"}};

// The caller puts the commas between elements; an empty text gives [], a list with nothing in it.
Reply list(const std::string& elements) { return {.body = "[" + elements + "]"}; }
// w1 and w1Running share their id and differ only in status, which makes them two states of one
// row rather than two rows.
const std::string w1 = R"({"id":"w1","name":"alpha","status":"provisioning"})",
                  w1Running = R"({"id":"w1","name":"alpha","status":"running"})",
                  w2 = R"({"id":"w2","name":"beta","status":"stopped"})";

// Each step in `keys` pairs a text to wait for with what is then typed or signalled, so the tests
// follow the program's output instead of sleeping. Rows come before columns here.
RunResult onTerminal(const FakePlatform& p, Strings args, std::vector<RunOptions::Keys> keys,
                     unsigned short rows = 24, unsigned short columns = 80) {
  return tarnAt(p, std::move(args),
                {.env = xterm, .terminal = true, .rows = rows, .columns = columns, .keys = std::move(keys)});
}

// After the last time `text` was drawn.
std::string after(const std::string& out, const std::string& text) {
  // The result begins with `text` itself. If it was never drawn the result is empty, and the
  // searches made in it then fail.
  size_t at = out.rfind(text);
  return at == std::string::npos ? "" : out.substr(at);
}

TEST(LiveWatch, ARedrawMarksTheChangedRowAndQLeavesTheTerminalAsItWas) {
  FakePlatform p;
  // The answers are given in turn: w1 changes from provisioning to running between two looks,
  // while w2 stays the same.
  p.onEach("GET", "/workspaces", {list(w1 + "," + w2), list(w1Running + "," + w2)});
  // "running" occurs only in the second answer, so the resize cannot come before the change. The
  // full drawing it causes has whole rows to search for, where a redraw in place may send only the
  // parts that differ.
  RunResult r = onTerminal(p, {"workspace", "list", "--watch", "--interval", "10ms"},
                           // A resize draws it all again.
                           {{.after = "running", .signal = SIGWINCH}, {.after = clearScreen, .keys = "q"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.terminalLeftAsFound);
  // The changed row: marked in the gutter and in reverse video; the other not.
  const std::string shown = after(r.out, clearScreen);
  EXPECT_NE(shown.find(reverse + "*  w1  alpha"), std::string::npos) << shown;
  EXPECT_NE(shown.find("   w2  beta"), std::string::npos) << shown;
  EXPECT_NE(shown.find("last look"), std::string::npos);
  // The status line is taken away, the cursor shown again; the table stays.
  EXPECT_TRUE(r.out.ends_with("\x1b[J" + showCursor)) << r.out.substr(r.out.size() - 40);
}

TEST(LiveWatch, RowsBeyondTheHeightAreCounted) {
  FakePlatform p;
  std::string many;
  // Builds {"id":"w0"} to {"id":"w9"}, with a comma before each but the first. On a screen of 5
  // lines only w0 and w1 are shown, and the other 8 of the 10 are counted.
  for (int i = 0; i < 10; ++i)
    many += std::string(i ? "," : "") + R"({"id":"w)" + std::to_string(i) + R"("})";
  p.on("GET", "/workspaces", list(many));
  RunResult r = onTerminal(p, {"workspace", "list", "--watch"}, {{.after = "more", .keys = "q"}}, 5);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("w1"), std::string::npos);
  EXPECT_EQ(r.out.find("w2 "), std::string::npos);
  EXPECT_NE(r.out.find("… 8 more"), std::string::npos);
}

TEST(LiveWatch, ADyingPlatformIsSaidAndSIGTERMStillLeavesItClean) {
  FakePlatform p;
  p.onEach("GET", "/workspaces/w1", {{.body = w1}, {.status = 503, .body = "gone away"}});
  // The screen is 200 columns wide so that the long failure message fits on its line and can be
  // found in one piece.
  RunResult r = onTerminal(p, {"workspace", "inspect", "w1", "--watch", "--interval", "10ms"},
                           {{.after = "gone away", .signal = SIGTERM}}, 24, 200);
  // A watch has no end of its own, so being stopped by SIGTERM counts as a normal finish.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.terminalLeftAsFound);
  EXPECT_NE(r.out.find("Status:"), std::string::npos);
  // A busy platform is asked less often, and the status line says so.
  EXPECT_NE(r.out.find("Every 10ms (slowed to 260ms)"), std::string::npos);
  EXPECT_NE(r.out.find("failed: GET " + p.url() + "/workspaces/w1: HTTP 503 — gone away; looking again"),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with(showCursor));
}

// Holds the answers the tests have in common. GET /workspaces is left to each test, since the
// list, or its failure, is what varies between them.
class Top : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on("GET", "/health", {.body = R"({"status":"ok","version":"1.2"})"});
    p.on("GET", "/workspaces/w1/agents", list(R"({"id":"a1","name":"scout","status":"idle"})"));
    p.on("GET", "/workspaces/w2/agents", list(""));
  }
  FakePlatform p;
};

TEST_F(Top, QLeavesTheAlternateScreenAndTheTerminalAsItWas) {
  p.on("GET", "/workspaces", list(w1 + "," + w2));
  // "scout" comes from the agents of w1, so q is typed only after both the workspaces and the
  // agents of one of them have arrived.
  RunResult r = onTerminal(p, {"top", "--interval", "10ms"}, {{.after = "scout", .keys = "q"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.terminalLeftAsFound);
  // The switch to the alternate screen must be the very first output; anything written before it
  // would land on the user's own screen and stay there.
  EXPECT_TRUE(r.out.starts_with("\x1b[?1049h")) << r.out.substr(0, 40);
  EXPECT_NE(r.out.find("\x1b[?25l"), std::string::npos);
  // Order matters at the end: back to the user's screen, the window title restored, then the
  // cursor shown. Nothing may follow.
  EXPECT_TRUE(r.out.ends_with(leaveAlternate + "\x1b[23;0;0t" + showCursor))
      << r.out.substr(r.out.size() - 40);
  for (const char* shown : {"health: ok · version 1.2", "2 workspaces", " of w1", "a1", "q ↑↓ j k s / r ?"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
}

TEST_F(Top, SIGTERMAndADyingPlatformLeaveItCleanToo) {
  p.onEach("GET", "/workspaces", {list(w1), {.status = 500, .body = "down"}});
  // The signal waits until the failure is on the screen, so the clean exit is checked in that
  // state too, with the same closing sequences as after q.
  RunResult r = onTerminal(p, {"top", "--interval", "10ms"},
                           {{.after = "HTTP 500 — down", .signal = SIGTERM}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.terminalLeftAsFound);
  EXPECT_NE(r.out.find("failed"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(leaveAlternate + "\x1b[23;0;0t" + showCursor));
}

TEST_F(Top, KeysFilterAndSortWithoutColourUnderNoColor) {
  p.on("GET", "/workspaces", list(w1 + "," + w2));
  // Calls tarnAt itself because onTerminal sets TERM alone and this run needs NO_COLOR as well.
  // Each key waits for the effect of the one before: s marks the sorted heading, the typed filter
  // appears, Enter applies it. Only then is q a command; typed sooner, it could become part of the
  // filter.
  RunResult r = tarnAt(p, {"top", "--interval", "10ms"},
                       {.env = {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
                        .terminal = true,
                        .keys = {{.after = "scout", .keys = "s"},
                                 {.after = "STATUS▾", .keys = "/zz"},
                                 {.after = "/zz", .keys = "\r"},
                                 {.after = "filter: zz", .keys = "q"}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.terminalLeftAsFound);
  EXPECT_NE(r.out.find("No workspace matches the filter."), std::string::npos);
  // Red, green and yellow text must be missing, and so must reverse video, though it is not a
  // colour.
  for (const char* colour : {"\x1b[31m", "\x1b[32m", "\x1b[33m"})
    EXPECT_EQ(r.out.find(colour), std::string::npos);
  EXPECT_EQ(r.out.find(reverse), std::string::npos);
}

TEST_F(Top, IsRefusedWhereNoFullScreenCanBeShown) {
  p.on("GET", "/workspaces", list(w1));
  expectErr(tarnAt(p, {"top"}), 1,
            "top: standard output is not a terminal; for a pipe, try workspace list --watch\n");
  RunResult dumb = tarnAt(p, {"top"}, {.env = {{"TERM", "dumb"}}, .terminal = true});
  EXPECT_EQ(dumb.status, 1);
  EXPECT_EQ(dumb.err,
            "top: the terminal (TERM=dumb) cannot show a full screen; try workspace list --watch\n");
  RunResult unknown = tarnAt(p, {"top"}, {.env = {{"TERM", "no-such-terminal"}}, .terminal = true});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "top: the terminfo database does not describe the terminal \"no-such-terminal\"\n");
  // Must stand before the last run, which is not refused and may ask the platform; here it shows
  // that the three refusals sent nothing.
  EXPECT_TRUE(p.requests().empty());
  // A small screen is no error: the program says what it needs and waits for q. The call gives 10
  // rows and 50 columns, which the message puts the other way round, as 50×10.
  RunResult small = onTerminal(p, {"top"}, {{.after = "this one is", .keys = "q"}}, 10, 50);
  EXPECT_EQ(small.status, 0);
  EXPECT_NE(small.out.find("The terminal is too small for tarn top:"), std::string::npos);
  EXPECT_NE(small.out.find("it needs 60×16 at least, this one is 50×10."), std::string::npos);
}

}  // namespace
}  // namespace tarn::testing
