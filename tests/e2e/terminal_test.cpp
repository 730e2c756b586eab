// Output made for a person at a terminal: colour and its switches, indented
// JSON, columns by terminal cells and the pager, all through a
// pseudo-terminal; the same commands through a pipe keep their bytes.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e.h"

namespace tarn::testing {
namespace {

const std::string bold = "\x1b[1m", green = "\x1b[32m", yellow = "\x1b[33m", red = "\x1b[31m",
                  dim = "\x1b[2m", end = "\x1b[0m";

// `text` without the escape sequences of colours.
std::string uncoloured(std::string text) {
  for (size_t at; (at = text.find("\x1b[")) != std::string::npos;) {
    size_t final = text.find_first_of("mK", at);
    text.erase(at, final - at + 1);
  }
  return text;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on("GET", "/workspaces",
         {.body = R"([{"id":"w1","name":"alpha","status":"running"},)"
                  R"({"id":"w2","name":"beta","status":"provisioning"},)"
                  R"({"id":"w3","name":"gamma","status":"failed"},)"
                  R"({"id":"w4","name":"delta","status":"stopped"},)"
                  R"({"id":"w5","name":"eps","status":"paused"}])"});
  }

  RunResult tty(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    return tarnAt(p, std::move(args), {.env = std::move(env), .terminal = true});
  }

  FakePlatform p;
};

// The list as a pipe gets it: the bytes of today.
const std::string plainList =
    "ID  NAME   STATUS        ROLE  RUNTIME  CREATED AT\n"
    "w1  alpha  running                      \n"
    "w2  beta   provisioning                 \n"
    "w3  gamma  failed                       \n"
    "w4  delta  stopped                      \n"
    "w5  eps    paused                       \n";

// The same list in colour: headers bold, statuses by meaning, widths unchanged.
const std::string colouredList = bold + "ID" + end + "  " + bold + "NAME" + end + "   " + bold + "STATUS" +
                                 end + "        " + bold + "ROLE" + end + "  " + bold + "RUNTIME" + end +
                                 "  " + bold + "CREATED AT" + end + "\n" +                                //
                                 "w1  alpha  " + green + "running" + end + "                      \n" +   //
                                 "w2  beta   " + yellow + "provisioning" + end + "                 \n" +  //
                                 "w3  gamma  " + red + "failed" + end + "                       \n" +     //
                                 "w4  delta  " + dim + "stopped" + end + "                      \n" +     //
                                 "w5  eps    paused                       \n";

TEST_F(Terminal, ColourFollowsItsSwitches) {
  TempDir dir;
  const std::string never = dir.path() + "/never.yaml", always = dir.path() + "/always.yaml";
  std::ofstream(never) << "color: never\n";
  std::ofstream(always) << "color: always\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    bool terminal;
    bool coloured;
  };
  const Case cases[] = {
      {"terminal", {}, {}, true, true},
      {"pipe", {}, {}, false, false},
      {"NO_COLOR", {}, {{"NO_COLOR", "1"}}, true, false},
      {"empty NO_COLOR", {}, {{"NO_COLOR", ""}}, true, true},
      {"TERM=dumb", {}, {{"TERM", "dumb"}}, true, false},
      {"CLICOLOR_FORCE in a pipe", {}, {{"CLICOLOR_FORCE", "1"}}, false, true},
      {"CLICOLOR_FORCE=0", {}, {{"CLICOLOR_FORCE", "0"}}, false, false},
      {"TARN_COLOR=never", {}, {{"TARN_COLOR", "never"}}, true, false},
      {"TARN_COLOR=always in a pipe", {}, {{"TARN_COLOR", "always"}}, false, true},
      {"TARN_COLOR=always over NO_COLOR", {}, {{"TARN_COLOR", "always"}, {"NO_COLOR", "1"}}, true, true},
      {"TARN_COLOR=auto", {}, {{"TARN_COLOR", "auto"}, {"NO_COLOR", "1"}}, true, false},
      {"color: never", {"--config", never}, {}, true, false},
      {"color: always in a pipe", {"--config", always}, {}, false, true},
      {"TARN_COLOR over color", {"--config", always}, {{"TARN_COLOR", "never"}}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"workspace", "list"});
    RunResult r = tarnAt(p, args, {.env = c.env, .terminal = c.terminal});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.coloured ? colouredList : plainList) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(Terminal, AMalformedColourSettingIsAYellowWarning) {
  RunResult r = tty({"workspace", "list"}, {{"TARN_COLOR", "sometimes"}});
  EXPECT_EQ(r.out, colouredList);
  EXPECT_EQ(r.err,
            yellow + "warning: TARN_COLOR is \"sometimes\", not auto, always or never; ignored" + end + "\n");
  RunResult piped = tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_COLOR", "sometimes"}}});
  EXPECT_EQ(piped.out, plainList);
  EXPECT_EQ(piped.err, "warning: TARN_COLOR is \"sometimes\", not auto, always or never; ignored\n");
}

TEST_F(Terminal, EveryStatusListingIsColouredAndOnlyColoured) {
  p.on("GET", "/workspaces/w1", {.body = R"({"id":"w1","name":"alpha","status":"running"})"});
  p.on("GET", "/agents", {.body = R"([{"id":"a1","name":"scout","workspace_id":"w1","status":"offline"}])"});
  p.on("GET", "/agents/a1", {.body = R"({"id":"a1","name":"scout","status":"Online"})"});
  p.on("GET", "/health", {.body = R"({"status":"ok","version":"1.2.3"})"});
  p.on("GET", "/workspaces/w1/delegations", {.body = "[]"});
  struct Case {
    std::vector<std::string> args;
    std::string coloured;  // a piece the coloured output holds
  };
  const Case cases[] = {
      {{"workspace", "inspect", "w1"}, "Status:  " + green + "running" + end + "\n"},
      {{"agent", "inspect", "a1"}, "Status:  " + green + "Online" + end + "\n"},
      {{"agent", "list"}, red + "offline" + end},
      {{"platform", "health"}, "Status:   " + green + "ok" + end + "\n"},
      {{"workspace", "audit"}, bold + "WORKSPACES" + end},
      {{"workspace", "audit"}, yellow + "provisioning" + end},
      {{"workspace", "audit"}, red + "offline" + end},
      {{"platform", "audit"}, bold + "WORKSPACE" + end + "  " + bold + "STATUS" + end},
      {{"platform", "audit"}, dim + "stopped" + end},
  };
  for (const Case& c : cases) {
    std::string command = c.args[0] + " " + c.args[1];
    RunResult coloured = tty(c.args);
    RunResult plain = tty(c.args, {{"NO_COLOR", "1"}});
    EXPECT_EQ(coloured.status, 0) << command << ": " << coloured.err;
    EXPECT_NE(coloured.out.find(c.coloured), std::string::npos) << command << "\n" << coloured.out;
    EXPECT_EQ(uncoloured(coloured.out), plain.out) << command;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << command;
  }
}

TEST_F(Terminal, JSONIsIndentedAndColouredLikeJq) {
  p.on("GET", "/workspaces/w1",
       {.body = R"({"id":"w1","name":"alpha","status":"running","tier":2,"canvas":{"x":1,"y":2}})"});
  const std::string indented =
      "{\n"
      "  \"id\": \"w1\",\n"
      "  \"name\": \"alpha\",\n"
      "  \"status\": \"running\",\n"
      "  \"tier\": 2,\n"
      "  \"canvas\": {\n"
      "    \"x\": 1,\n"
      "    \"y\": 2\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(tty({"workspace", "inspect", "w1", "-o", "json"}, {{"NO_COLOR", "1"}}).out, indented);
  EXPECT_EQ(tty({"workspace", "inspect", "w1", "-o", "yaml"}, {{"NO_COLOR", "1"}}).out, indented);
  RunResult coloured = tty({"workspace", "inspect", "w1", "-o", "json"});
  EXPECT_TRUE(
      coloured.out.starts_with("\x1b[1;39m{\x1b[0m\n  \x1b[34;1m\"id\"\x1b[0m\x1b[1;39m:\x1b[0m \x1b[0;32m"))
      << coloured.out;
  EXPECT_EQ(uncoloured(coloured.out), indented);
  // --jq: JSON results likewise, raw strings as they are.
  EXPECT_EQ(tty({"workspace", "inspect", "w1", "--jq", ".canvas"}, {{"NO_COLOR", "1"}}).out,
            "{\n  \"x\": 1,\n  \"y\": 2\n}\n");
  EXPECT_EQ(tty({"workspace", "inspect", "w1", "--jq", ".name, .tier"}, {{"NO_COLOR", "1"}}).out,
            "alpha\n2\n");
  RunResult jq = tty({"workspace", "list", "--jq", "[.[0].id]"});
  EXPECT_EQ(jq.out, "\x1b[1;39m[\x1b[0m\n  \x1b[0;32m\"w1\"\x1b[0m\n\x1b[1;39m]\x1b[0m\n");
  // A pipe gets the compact form; forced colour colours it and keeps it compact.
  const std::string compact =
      R"({"id":"w1","name":"alpha","status":"running","tier":2,"canvas":{"x":1,"y":2}})"
      "\n";
  expectOut(tarnAt(p, {"workspace", "inspect", "w1", "-o", "json"}), compact);
  RunResult forced = tarnAt(p, {"workspace", "inspect", "w1", "-o", "json"},
                            {.env = {{"CLICOLOR_FORCE", "1"}}});
  EXPECT_NE(forced.out, compact);
  EXPECT_EQ(uncoloured(forced.out), compact);
}

TEST_F(Terminal, ColumnsLineUpByTerminalCells) {
  // Cells / code points: 4 / 2, 6 / 6, 1 / 3, 4 / 3, 2 / 3 (a text emoji asked for as emoji).
  p.on(
      "GET", "/workspaces",
      {.body =
           R"([{"id":"名前","name":"n","status":"running"},{"id":"abcdef","name":"n","status":"x"},)"
           R"({"id":"e\u0301\u0308","name":"n","status":"x"},{"id":"\ud83d\ude00ok","name":"n","status":"x"},)"
           R"({"id":"\u2764\ufe0f","name":"n","status":"x"}])"});
  const std::vector<std::string> onTerminal = {
      "ID      NAME  STATUS   ROLE  RUNTIME  CREATED AT",  //
      "名前    n     running                 ",            //
      "abcdef  n     x                       ",            //
      "e\u0301\u0308       n     x                       ",
      "\U0001F600ok    n     x                       ",  //
      "\u2764\uFE0F      n     x                       ",
  };
  std::string want;
  for (const std::string& line : onTerminal) want += line + "\n";
  EXPECT_EQ(tty({"workspace", "list"}, {{"NO_COLOR", "1"}}).out, want);
  // The pipe keeps counting code points.
  const std::vector<std::string> inAPipe = {
      "ID      NAME  STATUS   ROLE  RUNTIME  CREATED AT",  //
      "名前      n     running                 ",          //
      "abcdef  n     x                       ",            //
      "e\u0301\u0308     n     x                       ",
      "\U0001F600ok     n     x                       ",  //
      "\u2764\uFE0F      n     x                       ",
  };
  want.clear();
  for (const std::string& line : inAPipe) want += line + "\n";
  expectOut(tarnAt(p, {"workspace", "list"}), want);
}

class Pager : public Terminal {
 protected:
  // A pager that writes down what it was given and the options it was left.
  std::string pager() const {
    return "printf '%s|%s' \"$LESS\" \"$LV\" > " + dir.path() + "/env; cat > " + dir.path() + "/paged";
  }
  std::string paged() const { return fileText(dir.path() + "/paged"); }
  bool ran() const { return std::filesystem::exists(dir.path() + "/paged"); }

  TempDir dir;
};

TEST_F(Pager, TakesWhatIsLongerThanTheScreen) {
  // Six lines and the prompt do not fit five rows.
  RunResult r = tarnAt(p, {"workspace", "list"}, {.env = {{"PAGER", pager()}}, .terminal = true, .rows = 6});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(paged(), colouredList);
  EXPECT_EQ(fileText(dir.path() + "/env"), "FRX|-c");
  // The user's own options stay; TARN_PAGER comes first; JSON is paged too.
  r = tarnAt(p, {"workspace", "list", "-o", "json"},
             {.env = {{"PAGER", "false"}, {"TARN_PAGER", pager()}, {"LESS", "-S"}, {"NO_COLOR", "1"}},
              .terminal = true,
              .rows = 6});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(paged().starts_with("[\n  {\n    \"id\": \"w1\",\n")) << paged();
  EXPECT_EQ(fileText(dir.path() + "/env"), "-S|-c");
}

TEST_F(Pager, LeavesAloneWhatFitsAndWhatIsTurnedOff) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    bool terminal;
    unsigned short rows;
  };
  const Case cases[] = {
      {"fits", {{"PAGER", pager()}}, true, 7},
      {"pipe", {{"PAGER", pager()}}, false, 6},
      {"empty TARN_PAGER", {{"PAGER", pager()}, {"TARN_PAGER", ""}}, true, 6},
      {"TARN_PAGER=cat", {{"PAGER", pager()}, {"TARN_PAGER", "cat"}}, true, 6},
      {"PAGER=cat", {{"PAGER", "cat"}}, true, 6},
      {"none", {}, true, 6},
  };
  for (const Case& c : cases) {
    RunResult r = tarnAt(p, {"workspace", "list"}, {.env = c.env, .terminal = c.terminal, .rows = c.rows});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.terminal ? colouredList : plainList) << c.name;
    EXPECT_FALSE(ran()) << c.name;
  }
}

TEST_F(Pager, NothingIsLostWhenThePagerCannotRunOrQuitsEarly) {
  for (auto [pager, status] : {std::pair{"/nonexistent/pager", 127}, std::pair{"false", 1}}) {
    SCOPED_TRACE(pager);
    RunResult failed = tarnAt(p, {"workspace", "list"},
                              {.env = {{"PAGER", pager}, {"NO_COLOR", "1"}}, .terminal = true, .rows = 6});
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_EQ(failed.out, plainList);
    EXPECT_NE(failed.err.find("warning: pager \"" + std::string(pager) + "\" could not run (exit status " +
                              std::to_string(status) + "); the output follows unpaged\n"),
              std::string::npos)
        << failed.err;
  }
  // A pager that showed the output and then failed is not run again unpaged.
  RunResult shown = tarnAt(
      p, {"workspace", "list"},
      {.env = {{"PAGER", "cat; exit 3"}, {"NO_COLOR", "1"}}, .terminal = true, .rows = 6});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, plainList);
  EXPECT_NE(
      shown.err.find("warning: pager \"cat; exit 3\" ended with exit status 3 after reading the output\n"),
      std::string::npos)
      << shown.err;
  RunResult deaf = tarnAt(p, {"workspace", "list"},
                          {.env = {{"PAGER", "true"}, {"NO_COLOR", "1"}}, .terminal = true, .rows = 6});
  EXPECT_EQ(deaf.out, plainList);
  EXPECT_NE(deaf.err.find("warning: pager \"true\" could not run (it read none of the output); the output "
                          "follows unpaged\n"),
            std::string::npos)
      << deaf.err;
  // A pager the user quits before the end: no broken pipe, no failure.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i)
    many += std::string(i ? "," : "") + R"({"id":"w)" + std::to_string(i) + R"("})";
  p.on("GET", "/workspaces", {.body = many + "]"});
  RunResult quit = tarnAt(p, {"workspace", "list"},
                          {.env = {{"PAGER", "head -c 1 >/dev/null"}}, .terminal = true});
  EXPECT_EQ(quit.status, 0) << quit.err;
  EXPECT_EQ(quit.out, "");
  EXPECT_EQ(quit.err, "");
}

TEST_F(Pager, CtrlCIsThePagersWhileItRuns) {
  // The terminal's interrupt reaches tarn too; tarn waits for the pager instead
  // of ending under it.
  const std::string interrupting = "trap '' INT; kill -INT $PPID; sleep 0.2; cat > " + dir.path() + "/paged";
  RunResult r = tarnAt(p, {"workspace", "list"},
                       {.env = {{"PAGER", interrupting}}, .terminal = true, .rows = 6});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(paged(), colouredList);

  // The pager itself is not started deaf to them: Ctrl-C still ends a pager
  // that does not handle it.
  const std::string reporting = "grep ^SigIgn /proc/$$/status > " + dir.path() + "/paged; cat >/dev/null";
  r = tarnAt(p, {"workspace", "list"}, {.env = {{"PAGER", reporting}}, .terminal = true, .rows = 6});
  EXPECT_EQ(r.status, 0) << r.err;
  const unsigned long ignored = std::stoul(paged().substr(paged().find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & ((1ul << (SIGINT - 1)) | (1ul << (SIGQUIT - 1))), 0u) << paged();
}

}  // namespace
}  // namespace tarn::testing
