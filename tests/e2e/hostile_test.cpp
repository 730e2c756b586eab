// tarn against hostile input: IDs that look like URL syntax, base URLs with
// odd paths or passwords, and a platform that sends more than it should.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

TEST(HostilePlatform, ResponseCeilingIsSetThroughTheEnvironment) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[" + std::string(2000, ' ') + "]", .gzip = true});
  const std::string url = p.url() + "/workspaces";
  expectErr(tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "1K"}}}), 1,
            "workspace list: GET " + url + ": Get \"" + url + "\": response body larger than 1 KiB\n");
  expectOut(tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "2K"}}}),
            "No workspaces found.\n");
  expectErr(
      tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "big"}}}), 1,
      "workspace list: GET " + url + ": Get \"" + url +
          "\": TARN_MAX_RESPONSE_BODY \"big\" is not a size (a byte count such as 1500000, or 512M, 4G)\n");
}

// `count` copies of `element` as a JSON array.
std::string listOf(size_t count, const std::string& element) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + element;
  return out + "]";
}

TEST(HostilePlatform, MemoryRunsOutAsAFailureNeverAnAbort) {
  if (sanitized) GTEST_SKIP() << "a sanitizer cannot run in a small address space";
  // Under a small address space, so that exhausting it is quick and safe.
  const RunOptions tight{.addressSpace = size_t{128} << 20};
  FakePlatform p;
  // Tiny elements would make records many times the body: refused while decoding.
  const std::string flood = listOf(300'000, "{}");
  p.on("GET", "/workspaces", {.body = flood, .gzip = true});
  RunResult r = tarnAt(p, {"workspace", "list"}, tight);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("workspace list: decode GET /workspaces: too many array elements: more than ", 0), 0u)
      << r.err;
  // Real records that simply do not fit: the allocation failure is reported.
  p.on("GET", "/workspaces", {.body = listOf(2'000'000, R"({"id":"a"})"), .gzip = true});
  expectErr(tarnAt(p, {"workspace", "list"}, tight), 1, "tarn: out of memory\n");
}

TEST(HostileIDs, EachIsOnePathSegment) {
  struct Case {
    std::vector<std::string> args;
    std::string request;  // as the platform receives it
    std::string out;
  };
  const Case cases[] = {
      {{"workspace", "delete", "ws-1#"},
       "DELETE /workspaces/ws-1%23?confirm=true",
       "Workspace \"ws-1#\" deleted.\n"},
      {{"workspace", "delete", "ws-1?confirm=false&"},
       "DELETE /workspaces/ws-1%3Fconfirm%3Dfalse%26?confirm=true",
       "Workspace \"ws-1?confirm=false&\" deleted.\n"},
      {{"workspace", "restart", ".."},
       "POST /workspaces/%2E%2E/restart",
       "Restart triggered for workspace \"..\".\n"},
      {{"workspace", "inspect", "../agents/ag-1"},
       "GET /workspaces/..%2Fagents%2Fag-1",
       "ID:    w\nTier:  0\n"},
      {{"workspace", "inspect", "."}, "GET /workspaces/%2E", "ID:    w\nTier:  0\n"},
      {{"agent", "inspect", "a b=%41~_.-é"},
       "GET /agents/a%20b%3D%2541~_.-%C3%A9",
       "ID:      w\nStatus:  s\n"},
      {{"agent", "list", "x/y"}, "GET /workspaces/x%2Fy/agents", "No agents found.\n"},
      {{"agent", "peers", "p?q"}, "GET /registry/p%3Fq/peers", "No peers found.\n"},
      {{"workspace", "delegate", "w#1", "t/2", "task"},
       "POST /workspaces/w%231/delegate",
       "Delegation sent to \"t/2\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    FakePlatform p;
    const size_t sp = c.request.find(' ');
    const std::string method = c.request.substr(0, sp), target = c.request.substr(sp + 1);
    const bool list = target.ends_with("/agents") || target.ends_with("/peers");
    p.on(method, target, {.body = list ? "[]" : R"({"id":"w","status":"s"})"});
    if (c.args[0] == "workspace" && c.args[1] == "inspect") p.on(method, target, {.body = R"({"id":"w"})"});
    if (c.args[1] == "delegate") p.on(method, target, {.body = "{}"});
    expectOut(tarnAt(p, c.args), c.out);
    EXPECT_EQ(targets(p), std::vector<std::string>{c.request});
  }
}

TEST(HostileIDs, IDsFromThePlatformAreEncodedToo) {
  FakePlatform p;
  p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"../ws"})"});
  p.on("POST", "/workspaces/..%2Fws/a2a", {.body = R"({"result":"hi"})"});
  expectOut(tarnAt(p, {"agent", "send", "ag-1", "hello"}), "hi\n");
  p.on("GET", "/workspaces", {.body = R"([{"id":"w?x","name":"n"},{"id":"","name":"empty"}])"});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("GET", "/workspaces/w%3Fx/delegations", {.body = "[{}]"});
  RunResult r = tarnAt(p, {"platform", "audit", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("delegations_by_workspace":{"w?x":1})"), std::string::npos) << r.out;
  // The workspace without an ID gets no request: it would name the collection.
  EXPECT_EQ(targets(p),
            (std::vector<std::string>{"GET /agents/ag-1", "POST /workspaces/..%2Fws/a2a", "GET /workspaces",
                                      "GET /agents", "GET /workspaces/w%3Fx/delegations"}));
}

TEST(HostileIDs, EmptyIDsAreRefusedBeforeAnyRequest) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"workspace", "delete", ""}, "workspace delete: workspace-id must not be empty\n"},
      {{"workspace", "restart", ""}, "workspace restart: workspace-id must not be empty\n"},
      {{"workspace", "inspect", ""}, "workspace inspect: workspace-id must not be empty\n"},
      {{"workspace", "delegate", "", "t", "x"}, "workspace delegate: workspace-id must not be empty\n"},
      {{"agent", "inspect", ""}, "agent inspect: agent-id must not be empty\n"},
      {{"agent", "send", "", "hi"}, "agent send: agent-id must not be empty\n"},
      {{"agent", "list", ""}, "agent list: workspace-id must not be empty\n"},
      {{"agent", "peers", ""}, "agent peers: workspace-id must not be empty\n"},
  };
  FakePlatform p;
  for (const auto& [args, err] : cases) expectErr(tarnAt(p, args), 1, err);
  EXPECT_TRUE(p.requests().empty());
}

TEST(HostileIDs, MessagesShowTheIDAsTyped) {
  FakePlatform p;
  expectErr(tarnAt(p, {"workspace", "inspect", "a b#c"}), 1,
            "workspace inspect: GET " + p.url() + "/workspaces/a b#c: HTTP 404 — 404 page not found\n\n");
  EXPECT_EQ(targets(p), std::vector<std::string>{"GET /workspaces/a%20b%23c"});
}

TEST(HostileBaseURL, PathBytesThatCannotStandRaw) {
  FakePlatform p;
  p.on("GET", "/api%20v1/%7Bx%7D%7C%5E%60%3C%3E%22%5C/%2F%c3/%C3%A9/workspaces", {.body = "[]"});
  expectOut(runTarn({"--api-url", p.url() + "/api v1/{x}|^`<>\"\\/%2F%c3/é", "workspace", "list"}),
            "No workspaces found.\n");
  // A "%" that starts no escape: the three bytes from it are named.
  for (const auto& [bad, escape] : {std::pair{"/a%zz", "%zz"}, {"/a%4", "%4/"}, {"/a%", "%/w"}}) {
    SCOPED_TRACE(bad);
    const std::string url = p.url() + bad;
    expectErr(runTarn({"--api-url", url, "workspace", "list"}), 1,
              "workspace list: new GET request: parse \"" + url + "/workspaces\": invalid escape \"" +
                  escape + "\" in URL\n");
  }
  EXPECT_EQ(p.requests().size(), 1u);
}

// A query or fragment in the base URL would swallow every path joined after it:
// refused before anything is sent, from the option or from a configuration file.
TEST(HostileBaseURL, AQueryOrFragmentIsRefused) {
  struct Case {
    std::string tail;
    std::string refusal;
  };
  const Case cases[] = {
      {"/base?x", "a base URL cannot have a query (\"?x\")"},
      {"/base?", "a base URL cannot have a query (\"?\")"},
      {"/base#top", "a base URL cannot have a fragment (\"#top\")"},
      {"?a#b", "a base URL cannot have a query (\"?a#b\")"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    FakePlatform p;
    p.on("DELETE", "/base", {.body = "{}"});
    const std::string base = p.url() + c.tail;
    SCOPED_TRACE(base);
    const std::string refused = "parse \"" + base + "\": " + c.refusal;
    expectErr(runTarn({"--api-url", base, "workspace", "delete", "ws-1"}), 1,
              "workspace delete: new DELETE request: " + refused + "\n");
    std::ofstream(dir.path() + "/tarn.yaml") << "api_url: \"" << base << "\"\n";
    expectErr(runTarn({"platform", "audit", "--parallel", "4"}, {.cwd = dir.path()}), 1,
              "platform audit: audit workspaces: new GET request: " + refused + "\n");
    RunResult verbose = runTarn({"-v", "workspace", "list"}, {.cwd = dir.path()});
    EXPECT_EQ(verbose.err, "workspace list: new GET request: " + refused + "\n");
    EXPECT_TRUE(p.requests().empty());
  }
}

TEST(HostileBaseURL, PasswordsAreNeverShown) {
  const std::string secret = "http://user:s3cret@127.0.0.1:99999";
  const std::string shown = "http://user:xxxxx@127.0.0.1:99999";
  RunResult list = runTarn({"--api-url", secret, "workspace", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err.rfind("workspace list: new GET request: parse \"" + shown + "/workspaces\": ", 0), 0u)
      << list.err;
  RunResult health = runTarn({"--api-url", secret + "/\x01", "platform", "health"});
  EXPECT_EQ(health.status, 1);
  EXPECT_EQ(health.err.find("s3cret"), std::string::npos) << health.err;
  EXPECT_NE(health.err.find("/health fallback also failed: parse \"" + shown), std::string::npos)
      << health.err;
  RunResult help = runTarn({"--help"}, {.env = {{"TARNELLE_API_URL", secret}}});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("s3cret"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("(default \"" + shown + "\")"), std::string::npos) << help.out;
}

TEST(HostileText, TerminalsSeeControlsEscapedPipesGetTheBytes) {
  FakePlatform p;
  const std::string name = "\x1b]0;owned\x07\xe2\x80\xae";
  p.on("GET", "/workspaces",
       {.body = R"([{"id":"a\nb","name":")" + std::string("\\u001b]0;owned\\u0007\\u202e") +
                R"(","status":"ok\r"}])"});
  p.on("GET", "/agents/ag-1", {.body = R"({"id":"ag-1","workspace_id":"w","status":"\u001b[2J"})"});
  p.on("POST", "/workspaces/w/a2a", {.body = R"({"result":"line 1\nline 2\u001b[5m"})"});
  // Without colour, so the escapes in sight are the ones the platform sent.
  const RunOptions tty{.env = {{"NO_COLOR", "1"}}, .terminal = true};

  RunResult list = tarnAt(p, {"workspace", "list"}, tty);
  EXPECT_EQ(list.out,
            "ID      NAME                    STATUS  ROLE  RUNTIME  CREATED AT\n"
            "a\\x0ab  \\x1b]0;owned\\x07\\u202e  ok\\x0d                 \n");
  RunResult piped = tarnAt(p, {"workspace", "list"});
  EXPECT_NE(piped.out.find("a\nb  " + name + "  ok\r "), std::string::npos) << piped.out;

  RunResult inspect = tarnAt(p, {"agent", "inspect", "ag-1"}, tty);
  EXPECT_EQ(inspect.out, "ID:           ag-1\nWorkspaceID:  w\nStatus:       \\x1b[2J\n");

  // An answer keeps its lines; only what would drive the terminal is escaped.
  EXPECT_EQ(tarnAt(p, {"agent", "send", "ag-1", "hi"}, tty).out, "line 1\nline 2\\x1b[5m\n");
  expectOut(tarnAt(p, {"agent", "send", "ag-1", "hi"}), "line 1\nline 2\x1b[5m\n");

  p.on("GET", "/health", {.status = 502, .body = "\x1b[2Jdown"});
  EXPECT_EQ(tarnAt(p, {"platform", "health"}, tty).out,
            "Platform reachable at " + p.url() + " — raw status: \\x1b[2Jdown\n");

  // An error body: escaped and cut on a terminal, whole through a pipe.
  RunResult err = tarnAt(p, {"agent", "inspect", "ag-2"}, tty);
  EXPECT_EQ(err.err, "agent inspect: GET " + p.url() + "/agents/ag-2: HTTP 404 — 404 page not found\\x0a\n");
  p.on("GET", "/agents/ag-3", {.status = 500, .body = "bad\x1b[2J\n" + std::string(3000, 'x')});
  err = tarnAt(p, {"agent", "inspect", "ag-3"}, tty);
  EXPECT_EQ(err.status, 1);
  EXPECT_EQ(err.err, "agent inspect: GET " + p.url() + "/agents/ag-3: HTTP 500 — bad\\x1b[2J\\x0a" +
                         std::string(1024 - 8, 'x') + "… [1984 more bytes]\n");
  expectErr(tarnAt(p, {"agent", "inspect", "ag-3"}), 1,
            "agent inspect: GET " + p.url() + "/agents/ag-3: HTTP 500 — bad\x1b[2J\n" +
                std::string(3000, 'x') + "\n");

  // The trace names a redirect's location, which the platform chose.
  p.redirect("GET", "/workspaces/w1", 302, "/next\x1b[8m");
  RunResult traced = tarnAt(p, {"--verbose", "workspace", "inspect", "w1"}, tty);
  EXPECT_EQ(traced.status, 1);
  EXPECT_NE(traced.err.find("DEBUG GET /next\\x1b[8m: parse"), std::string::npos) << traced.err;
  EXPECT_EQ(traced.err.find('\x1b'), std::string::npos) << traced.err;
}

}  // namespace
}  // namespace tarn::testing

namespace tarn::testing {
namespace {

// The terminal rule on the paths that print JSON, raw --jq strings, settings
// and trace lines: what a terminal would obey or hide is shown escaped there,
// and pipes get the bytes.
TEST(HostileText, JsonJqSettingsAndTraceFollowTheTerminalRule) {
  FakePlatform p;
  // U+202E, U+200B and U+0085 as the platform sends them, raw in its JSON.
  const std::string hidden = "\xe2\x80\xae\xe2\x80\x8b\xc2\x85";
  p.on("GET", "/workspaces", {.body = R"([{"id":"ws-1)" + hidden + R"("}])"});
  const RunOptions tty{.terminal = true};
  RunResult json = tarnAt(p, {"workspace", "list", "-o", "json"}, tty);
  EXPECT_NE(json.out.find(R"("ws-1\u202e\u200b\u0085")"), std::string::npos) << json.out;
  EXPECT_EQ(tarnAt(p, {"workspace", "list", "-o", "json"}).out,
            R"([{"id":"ws-1)" + hidden + R"(","name":"","status":""}])" + "\n");
  EXPECT_EQ(tarnAt(p, {"workspace", "list", "--jq", ".[].id"}, tty).out, "ws-1\\u202e\\u200b\\u0085\n");
  EXPECT_EQ(tarnAt(p, {"workspace", "list", "--jq", ".[].id"}).out, "ws-1" + hidden + "\n");

  TempDir dir;
  // YAML reads U+0085 as a line break: the file has the other two.
  const std::string hiddenInYAML = hidden.substr(0, 6);
  std::ofstream(dir.path() + "/tarn.yaml") << "note: \"a\\e]0;owned\\a" << hiddenInYAML << "\"\n";
  const RunOptions here{.cwd = dir.path(), .terminal = true};
  EXPECT_EQ(runTarn({"config", "get", "note"}, here).out, "a\\x1b]0;owned\\x07\\u202e\\u200b\n");
  EXPECT_EQ(runTarn({"config", "get", "note"}, {.cwd = dir.path()}).out,
            "a\x1b]0;owned\a" + hiddenInYAML + "\n");
  RunResult view = runTarn({"config", "view"}, here);
  EXPECT_NE(view.out.find("\\u202e\\u200b"), std::string::npos) << view.out;

  RunResult traced = runTarn({"--api-url", p.url() + "/\xe2\x80\xae", "-v", "workspace", "list"},
                             {.stderrTerminal = true});
  EXPECT_EQ(traced.err.rfind("DEBUG base URL " + p.url() + "/\\u202e (from --api-url)\n", 0), 0u)
      << traced.err;
}

// A trust file that is no regular file would hold every connection: refused
// with a clear error, and completion is not kept waiting.
TEST(HostileFiles, TrustFileThatIsNoRegularFileIsRefused) {
  TempDir dir;
  const std::string fifo = dir.path() + "/roots.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"ws-1"}])"});
  const RunOptions trust{.env = {{"SSL_CERT_FILE", fifo}}};
  const std::string url = p.url() + "/workspaces";
  expectErr(tarnAt(p, {"workspace", "list"}, trust), 1,
            "workspace list: GET " + url + ": Get \"" + url + "\": SSL_CERT_FILE \"" + fifo +
                "\" is not a regular file\n");
  expectOut(tarnAt(p, {"__complete", "workspace", "inspect", ""}, trust), ":nofiles\n");
}

}  // namespace
}  // namespace tarn::testing
