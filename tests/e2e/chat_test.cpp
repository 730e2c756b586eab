// A conversation with an agent through `agent chat`: from a pipe here, each
// line a message; on a terminal further down.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The messages the platform was sent, in order.
Strings messagesSent(const FakePlatform& p) {
  Strings out;
  for (const Recorded& r : p.requests()) {
    if (r.method == "POST") out.push_back(r.body);
  }
  return out;
}

class ChatFromPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"ws-1"})"});
    p.onEach("POST", "/workspaces/ws-1/a2a",
             {{.body = R"({"result":"one\ntwo"})"},
              {.body = R"({"error":"quota exceeded"})"},
              {.status = 503, .body = "busy"},
              {.body = R"({"result":"four"})"}});
  }
  FakePlatform p;
};

TEST_F(ChatFromPipe, EachLineIsAMessageAndEveryOneIsSentThoughSomeFail) {
  RunResult r = tarnAt(p, {"agent", "chat", "ag-1"}, {.input = "first\nsecond <&>\r\nthird\nfourth"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "one\ntwo\n\nfour\n");
  EXPECT_EQ(r.err,
            "agent chat: message 2: platform error: quota exceeded\n"
            "agent chat: message 3: HTTP 503 — busy\n"
            "agent chat: 2 of 4 messages failed\n");
  EXPECT_EQ(messagesSent(p), (Strings{R"({"agent_id":"ag-1","message":"first"})",
                                      R"({"agent_id":"ag-1","message":"second \u003c\u0026\u003e"})",
                                      R"({"agent_id":"ag-1","message":"third"})",
                                      R"({"agent_id":"ag-1","message":"fourth"})"}));
  // The agent was looked up once, before the first message.
  EXPECT_EQ(p.requests().front().target, "/agents/ag-1");
  EXPECT_EQ(p.requests().size(), 5u);
}

TEST_F(ChatFromPipe, JSONGivesOneDocumentAMessage) {
  RunResult r = tarnAt(p, {"agent", "chat", "ag-1", "-o", "json"}, {.input = "a\nb\nc\nd\n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\"message\":\"a\",\"result\":\"one\\ntwo\",\"error\":null}\n"
            "{\"message\":\"b\",\"result\":null,\"error\":\"platform error: quota exceeded\"}\n"
            "{\"message\":\"c\",\"result\":null,\"error\":\"HTTP 503 — busy\"}\n"
            "{\"message\":\"d\",\"result\":\"four\",\"error\":null}\n");
  EXPECT_NE(r.err.find("agent chat: 2 of 4 messages failed\n"), std::string::npos) << r.err;
}

TEST_F(ChatFromPipe, WholeSendsAllOfTheInputAsOneMessage) {
  expectOut(tarnAt(p, {"agent", "chat", "ag-1", "--whole"}, {.input = "line one\nline two\n"}), "one\ntwo\n");
  EXPECT_EQ(messagesSent(p), (Strings{R"({"agent_id":"ag-1","message":"line one\nline two\n"})"}));
}

TEST_F(ChatFromPipe, NoInputSendsNothing) {
  expectOut(tarnAt(p, {"agent", "chat", "ag-1"}), "");
  EXPECT_EQ(messagesSent(p), Strings{});
}

TEST(Chat, AMessageIsTheRequestAgentSendMakes) {
  FakePlatform p;
  p.on("GET", "/agents/ag-1", {.body = R"({"workspace_id":"ws 1"})"});
  p.on("POST", "/workspaces/ws%201/a2a", {.body = R"({"result":"ok"})"});
  RunOptions token{.env = {{"TARNELLE_TOKEN", "s3cret"}}};
  expectOut(tarnAt(p, {"agent", "send", "ag-1", "hi <you>"}, token), "ok\n");
  token.input = "hi <you>\n";
  expectOut(tarnAt(p, {"agent", "chat", "ag-1"}, token), "ok\n");
  auto r = p.requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3].method + " " + r[3].target, r[1].method + " " + r[1].target);
  EXPECT_EQ(r[3].headers, r[1].headers);
  EXPECT_EQ(r[3].body, r[1].body);
}

TEST(Chat, TheAgentIsFoundOnceOrNoMessageIsSent) {
  FakePlatform p;
  p.on("GET", "/agents/lonely", {.body = R"({"id":"lonely"})"});
  expectErr(tarnAt(p, {"agent", "chat", "lonely"}, {.input = "hi\n"}), 1,
            "agent chat: workspace_id unknown for agent \"lonely\"\n");
  expectErr(tarnAt(p, {"agent", "chat", "x"}, {.input = "hi\n"}), 1,
            "agent chat: GET " + p.url() + "/agents/x: HTTP 404 — 404 page not found\n\n");
  EXPECT_EQ(messagesSent(p), Strings{});
}

TEST(ChatTranscript, KeepsBothSidesWithTheirTimesAndNeverTheToken) {
  FakePlatform p;
  p.on("GET", "/agents/ag-1", {.body = R"({"workspace_id":"ws-1"})"});
  p.onEach("POST", "/workspaces/ws-1/a2a", {{.body = R"({"result":"a\nb"})"}, {.body = R"({"error":"no"})"}});
  TempDir dir;
  const std::string path = dir.path() + "/talk.log";
  std::ofstream(path) << "earlier\n";
  RunResult r = tarnAt(p, {"agent", "chat", "ag-1", "--transcript", path},
                       {.env = {{"TARNELLE_TOKEN", "s3cret"}}, .input = "hi\nagain\n"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string ts = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ";
  const std::regex kept("earlier\n" + ts + "tarn: chat with ag-1 of workspace ws-1 at " + p.url() + "\n" +
                        ts + "you: hi\n" + ts + "ag-1: a\n  b\n" + ts + "you: again\n" + ts +
                        "ag-1 failed: platform error: no\n");
  std::string text = fileText(path);
  EXPECT_TRUE(std::regex_match(text, kept)) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST(ChatTranscript, AFileThatCannotBeKeptIsAFailureBeforeAnyMessage) {
  FakePlatform p;
  p.on("GET", "/agents/ag-1", {.body = R"({"workspace_id":"ws-1"})"});
  p.on("POST", "/workspaces/ws-1/a2a", {.body = R"({"result":"ok"})"});
  TempDir dir;
  const std::string fresh = dir.path() + "/new.log";
  expectOut(tarnAt(p, {"agent", "chat", "ag-1", "--transcript", fresh}, {.input = "hi\n"}), "ok\n");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  size_t before = messagesSent(p).size();
  expectErr(tarnAt(p, {"agent", "chat", "ag-1", "--transcript", "/dev/full"}, {.input = "hi\n"}), 1,
            "agent chat: transcript: write /dev/full: no space left on device\n");
  expectErr(
      tarnAt(p, {"agent", "chat", "ag-1", "--transcript", dir.path() + "/no/such.log"}, {.input = "hi\n"}), 1,
      "agent chat: transcript " + dir.path() + "/no/such.log: no such file or directory\n");
  EXPECT_EQ(messagesSent(p).size(), before);
}

}  // namespace
}  // namespace tarn::testing

namespace tarn::testing {
namespace {

using Keys = std::vector<RunOptions::Keys>;

// Keys typed at the line editor, once it reads key by key.
RunOptions::Keys atPrompt(std::string after, std::string keys) {
  return {.after = std::move(after), .keys = std::move(keys), .keyByKey = true};
}

// A conversation typed on a terminal that redraws lines, without colour so
// that the prompt is plain text.
class ChatOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"ws-1"})"});
    p.on("GET", "/agents/ag-2", {.body = R"({"id":"ag-2","name":"scout","workspace_id":"ws-2"})"});
    p.on("POST", "/workspaces/ws-2/a2a", {.body = R"({"result":"from two"})"});
  }
  RunResult chat(Keys keys, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"agent", "chat", "ag-1"};
    args.insert(args.end(), more.begin(), more.end());
    return tarnAt(p, args,
                  {.env = {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"XDG_STATE_HOME", state.path()}},
                   .terminal = true,
                   .keys = std::move(keys)});
  }
  std::string history() const { return state.path() + "/tarn/chat_history"; }

  FakePlatform p;
  TempDir state;
};

TEST_F(ChatOnTerminal, AMessageAndItsAnswerThenCtrlDEndsWithTheTerminalAsItWas) {
  p.onEach("POST", "/workspaces/ws-1/a2a",
           {{.body = R"({"result":"hello \u001b[2J back\nsecond line"})"}, {.body = R"({"error":"quota"})"}});
  RunResult r = chat({atPrompt("ag-1> ", "hi \\\r"),  // continued on the next line
                      atPrompt("> ", "there\r"), atPrompt("ag-1> ", "again\r"), atPrompt("ag-1> ", "\x04")});
  EXPECT_EQ(r.status, 0) << r.err << "\n" << ::testing::PrintToString(r.out);
  EXPECT_NE(r.out.find("hello \\x1b[2J back\nsecond line\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "platform error: quota\n");
  EXPECT_TRUE(r.terminalLeftAsFound);
  // Pastes were marked while a line was typed, and no longer are.
  EXPECT_NE(r.out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_GT(r.out.rfind("\x1b[?2004l"), r.out.rfind("\x1b[?2004h"));
  EXPECT_EQ(messagesSent(p), (Strings{R"({"agent_id":"ag-1","message":"hi \nthere"})",
                                      R"({"agent_id":"ag-1","message":"again"})"}));
  struct stat st {};
  ASSERT_EQ(stat(history().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string kept = fileText(history());
  EXPECT_NE(kept.find("again"), std::string::npos) << kept;
}

TEST_F(ChatOnTerminal, CtrlCGivesUpTheAnswerThenEndsTheConversationAtAnEmptyPrompt) {
  p.on("POST", "/workspaces/ws-1/a2a", {.body = R"({"result":"too late"})", .headDelayMs = 60000});
  RunResult r = chat({atPrompt("ag-1> ", "slow\r"),
                      {"is answering", "\x03"},
                      atPrompt("ag-1> ", "half typed"),
                      atPrompt("half typed", "\x03"),  // drops the line, not the conversation
                      atPrompt("ag-1> ", "/agent ag-2\r"),
                      atPrompt("ag-2> ", "quick\r"),
                      {"from two", ""},
                      atPrompt("ag-2> ", "\x03")},
                     {"--no-history"});
  EXPECT_EQ(r.status, 0) << r.err << "\n" << ::testing::PrintToString(r.out);
  EXPECT_NE(r.out.find("abandoned\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("too late"), std::string::npos);
  EXPECT_TRUE(r.terminalLeftAsFound);
  // The message given up may reach the platform after the next one.
  Strings sent = messagesSent(p);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent,
            (Strings{R"({"agent_id":"ag-1","message":"slow"})", R"({"agent_id":"ag-2","message":"quick"})"}));
  EXPECT_FALSE(std::filesystem::exists(history()));
}

TEST_F(ChatOnTerminal, SlashCommands) {
  RunResult r = chat({atPrompt("ag-1> ", "/help\r"), atPrompt("ag-1> ", "/bogus\r"),
                      atPrompt("ag-1> ", "/agent nobody\r"), atPrompt("ag-1> ", "/agent ag-2\r"),
                      atPrompt("ag-2> ", "/inspect\r"), atPrompt("ag-2> ", "hello\r"),
                      atPrompt("ag-2> ", "/quit\r")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/agent <id>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Name:         scout\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("from two\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "unknown command /bogus; /help lists them\n"
            "GET " +
                p.url() + "/agents/nobody: HTTP 404 — 404 page not found\\x0a\n");
  EXPECT_EQ(messagesSent(p), (Strings{R"({"agent_id":"ag-2","message":"hello"})"}));
}

}  // namespace
}  // namespace tarn::testing
