// `tarn api` against the fake platform: the request each command line sends,
// what reaches the streams, and where it refuses to send at all.

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kDelegations = R"([{"delegation_id":"del-1","task":"<sum>","n":12345678901234567890}])";

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    p.on("GET", "/workspaces/ws-1/delegations", {.body = kDelegations});
    p.on("GET", "/workspaces/ws-1/delegations?state=open&x=%41", {.body = "[]"});
    p.on("POST", "/workspaces", {.status = 201, .body = R"({"id":"ws-9"})"});
    p.on("PATCH", "/workspaces/ws-1", {.body = "{}"});
    p.on("DELETE", "/workspaces/ws-1?confirm=true", {.body = R"({"status":"deleted"})"});
    p.on("GET", "/plain", {.body = "not json\x1b[2J\n"});
    p.on("GET", "/gone", {.status = 410, .body = R"({"error":"gone"})"});
  }
  RunResult api(Strings args, RunOptions options = {}) {
    args.insert(args.begin(), "api");
    return tarnAt(p, args, options);
  }
  FakePlatform p;
};

TEST_F(Api, SendsWhatTheCommandLineSays) {
  TempDir dir;
  std::ofstream(dir.path() + "/task.txt") << "line one\nline \"two\"\n";
  std::ofstream(dir.path() + "/body.json") << R"({"name":"raw"} )";
  struct Case {
    Strings args;
    std::string input;                // standard input
    std::string request;              // method and target
    std::optional<std::string> body;  // as sent; none: no body and no content type
    std::string out;
  };
  const Case cases[] = {
      {{"/workspaces/ws-1/delegations"}, "", "GET /workspaces/ws-1/delegations", std::nullopt, kDelegations},
      {{"workspaces/ws-1/delegations?state=open&x=%41"},
       "",
       "GET /workspaces/ws-1/delegations?state=open&x=%41",
       std::nullopt,
       "[]"},
      {{p.url() + "/workspaces/ws-1/delegations"},
       "",
       "GET /workspaces/ws-1/delegations",
       std::nullopt,
       kDelegations},
      // Fields: text with -f, typed with -F, in their order; a repeated key keeps its place.
      {{"/workspaces",
        "-f",
        "name=a<b>",
        "-F",
        "tier=2",
        "-F",
        "on=true",
        "-F",
        "x=null",
        "-f",
        "n=7",
        "-F",
        "big=12345678901234567890",
        "-F",
        "neg=-1.5e3",
        "-F",
        "word=01",
        "-F",
        "name=last",
        "-f",
        "empty="},
       "",
       "POST /workspaces",
       R"({"name":"last","tier":2,"on":true,"x":null,"n":"7","big":12345678901234567890,"neg":-1.5e3,"word":"01","empty":""})",
       R"({"id":"ws-9"})"},
      {{"/workspaces", "-F", "task=@" + dir.path() + "/task.txt", "-F", "note=@-"},
       "from\tstdin",
       "POST /workspaces",
       R"({"task":"line one\nline \"two\"\n","note":"from\tstdin"})",
       R"({"id":"ws-9"})"},
      {{"/workspaces", "--input", dir.path() + "/body.json"},
       "",
       "POST /workspaces",
       R"({"name":"raw"} )",
       R"({"id":"ws-9"})"},
      {{"/workspaces", "--input", "-"},
       "bytes\x01 as they are",
       "POST /workspaces",
       "bytes\x01 as they are",
       R"({"id":"ws-9"})"},
      {{"/workspaces/ws-1", "--method", "patch", "-F", "tier=3"},
       "",
       "PATCH /workspaces/ws-1",
       R"({"tier":3})",
       "{}"},
      {{"/workspaces/ws-1?confirm=true", "-X", "DELETE"},
       "",
       "DELETE /workspaces/ws-1?confirm=true",
       std::nullopt,
       R"({"status":"deleted"})"},
      {{"/workspaces/ws-1/delegations", "--jq", ".[0].task"},
       "",
       "GET /workspaces/ws-1/delegations",
       std::nullopt,
       "<sum>\n"},
      {{"/workspaces", "-f", "name=x", "--silent"}, "", "POST /workspaces", R"({"name":"x"})", ""},
  };
  for (const Case& c : cases) {
    size_t before = p.requests().size();
    expectOut(api(c.args, {.input = c.input}), c.out);
    std::vector<Recorded> sent = p.requests();
    ASSERT_EQ(sent.size(), before + 1) << c.request;
    const Recorded& last = sent.back();
    EXPECT_EQ(last.method + " " + last.target, c.request);
    EXPECT_EQ(last.body, c.body.value_or(""));
    EXPECT_EQ(last.header("Content-Type"),
              c.body ? std::optional<std::string>("application/json") : std::nullopt)
        << c.request;
  }
}

TEST_F(Api, FailuresSayWhyAndSendNothingTheyNeedNot) {
  TempDir dir;
  struct Case {
    Strings args;
    int status;
    std::string err;
  };
  const std::string url = p.url();
  const Case cases[] = {
      // Credentials meant for the platform never go to another origin.
      {{"https://elsewhere.example/workspaces"},
       1,
       "api: refusing https://elsewhere.example/workspaces: not the origin of the base URL " + url + "\n"},
      {{"https://127.0.0.1:" + std::to_string(p.port()) + "/x"},
       1,
       "api: refusing https://127.0.0.1:" + std::to_string(p.port()) + "/x: not the origin of the base URL " +
           url + "\n"},
      {{"http://127.0.0.1:" + std::to_string(p.port() + 1) + "/x"},
       1,
       "api: refusing http://127.0.0.1:" + std::to_string(p.port() + 1) +
           "/x: not the origin of the base URL " + url + "\n"},
      {{"http://user:secret@other.example/x"},
       1,
       "api: refusing http://user:xxxxx@other.example/x: not the origin of the base URL " + url + "\n"},
      {{"ftp://127.0.0.1/x"},
       1,
       "api: refusing ftp://127.0.0.1/x: not the origin of the base URL " + url + "\n"},
      {{"/x", "-f", "novalue"}, 1, "api: --raw-field: expected key=value, got \"novalue\"\n"},
      {{"/x", "-F", "novalue"}, 1, "api: --field: expected key=value, got \"novalue\"\n"},
      {{"/x", "-f", "a=1", "--input", "-"}, 1, "api: --input and fields (-f, -F) cannot be sent together\n"},
      {{"/x", "--input", dir.path() + "/missing"},
       1,
       "api: --input: open " + dir.path() + "/missing: no such file or directory\n"},
      // Only a regular file or a pipe is read: a device could give bytes without end.
      {{"/x", "--input", dir.path()}, 1, "api: --input: " + dir.path() + ": not a regular file or a pipe\n"},
      {{"/x", "--input", "/dev/zero"}, 1, "api: --input: /dev/zero: not a regular file or a pipe\n"},
      {{"/x", "-F", "a=@/dev/zero"}, 1, "api: a: /dev/zero: not a regular file or a pipe\n"},
      {{"/x", "-F", "a=@" + dir.path() + "/missing"},
       1,
       "api: a: open " + dir.path() + "/missing: no such file or directory\n"},
      {{"/x", "-F", "a=@-", "-F", "b=@-"}, 1, "api: b: standard input can be read only once\n"},
      {{"/x", "--method", "GET /y HTTP/1.1"}, 1, "api: invalid method \"GET /y HTTP/1.1\"\n"},
      {{"/x", "--method", "head", "-f", "a=b"}, 1, "api: a HEAD request sends no body\n"},
      {{}, 1, "accepts 1 arg(s), received 0\n"},
      {{"/x", "--jq", ".["}, 2, ""},
  };
  for (const Case& c : cases) {
    RunResult r = api(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(targets(p), Strings{});
}

TEST_F(Api, RequestBodiesHaveACeiling) {
  TempDir dir;
  auto file = [&](const std::string& name, size_t bytes) {
    std::ofstream(dir.path() + "/" + name) << std::string(bytes, 'x');
    return dir.path() + "/" + name;
  };
  const std::string over =
      ": the request body would be larger than 1 KiB, the most TARN_MAX_REQUEST_BODY allows\n";
  const std::string half = file("half", 600);
  struct Case {
    Strings args;
    std::string input;
    std::string err;  // "" when the body is sent
  };
  const Case cases[] = {
      {{"--input", "-"}, std::string(1024, 'x'), ""},
      {{"--input", file("whole", 1024)}, "", ""},
      {{"--input", "-"}, std::string(1025, 'x'), "api: --input: standard input" + over},
      {{"--input", file("more", 1025)}, "", "api: --input: " + dir.path() + "/more" + over},
      // Together, the files of the fields and the object they make.
      {{"-F", "a=@" + half, "-F", "b=@-"}, std::string(600, 'x'), "api: b: standard input" + over},
      {{"-f", "a=" + std::string(1020, 'x')}, "", "api: the fields' JSON object" + over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Strings args = {"/workspaces"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const size_t before = p.requests().size();
    RunResult r = api(args, {.env = {{"TARN_MAX_REQUEST_BODY", "1K"}}, .input = c.input});
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(p.requests().size(), before + 1);
      EXPECT_EQ(p.requests().back().body.size(), 1024u);
    } else {
      expectErr(r, 1, c.err);
      EXPECT_EQ(p.requests().size(), before);
    }
  }
  expectErr(
      api({"/workspaces", "--input", "-"}, {.env = {{"TARN_MAX_REQUEST_BODY", "lots"}}}), 1,
      "api: TARN_MAX_REQUEST_BODY \"lots\" is not a size (a byte count such as 1500000, or 512M, 4G)\n");
  // A pipe's body of many reads arrives whole, in order.
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i) + ",";
  expectOut(api({"/workspaces", "--input", "-", "--silent"}, {.input = large}), "");
  EXPECT_EQ(p.requests().back().body, large);
  // A named pipe is read as standard input is.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << R"({"name":"piped"})"; });
  RunResult piped = api({"/workspaces", "--input", fifo});
  writer.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(p.requests().back().body, R"({"name":"piped"})");
}

TEST_F(Api, AStatusOfFourHundredOrAboveWritesTheBodyAndFails) {
  const std::string failure = "api: GET " + p.url() + "/gone: HTTP 410\n";
  for (const Strings& args :
       {Strings{"/gone"}, Strings{"/gone", "--jq", ".x"}, Strings{"/gone", "--silent"}}) {
    RunResult r = api(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, R"({"error":"gone"})");
    EXPECT_EQ(r.err, failure);
  }
  RunResult missing = api({"nowhere", "-X", "POST"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "404 page not found\n");
  EXPECT_EQ(missing.err, "api: POST " + p.url() + "/nowhere: HTTP 404\n");
}

TEST_F(Api, IncludeWritesTheHeadFirst) {
  p.on("GET", "/h",
       {.body = "{}",
        .headers = {{"X-Trace",
                     "a\x1b]0;t\x07"
                     "b"}}});
  RunResult r = api({"/h", "-i"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("HTTP/1.1 200 OK\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nX-Trace: a\x1b]0;t\x07"
                       "b\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\n\n{}")) << r.out;
  RunResult tty = api({"/h", "-i"}, {.terminal = true});
  EXPECT_NE(tty.out.find("X-Trace: a\\x1b]0;t\\x07b"), std::string::npos) << tty.out;
  EXPECT_EQ(api({"/h", "-i", "--silent"}).out, "");
}

TEST_F(Api, ATerminalGetsIndentedEscapedTextAPipeTheBytes) {
  struct Case {
    std::string path;
    std::string pipe;
    std::string terminal;
  };
  const Case cases[] = {
      {"/workspaces/ws-1/delegations", kDelegations,
       "[\n  {\n    \"delegation_id\": \"del-1\",\n    \"task\": \"<sum>\",\n"
       "    \"n\": 12345678901234567890\n  }\n]\n"},
      {"/plain", "not json\x1b[2J\n", "not json\\x1b[2J\n"},
      // An override inside a string stays visible, and the text stays JSON.
      {"/bidi", "{\"a\":\"x\xe2\x80\xaey\"}", "{\n  \"a\": \"x\\u202ey\"\n}\n"},
      // A text that does not end its last line gets an end, so no prompt or message follows on it.
      {"/unended", "not json", "not json\n"},
      {"/deep", std::string(100, '[') + std::string(100, ']'),
       std::string(100, '[') + std::string(100, ']') + "\n"},
      // JSON laid out whatever its white space; text that is not UTF-8 is no JSON, and shown escaped.
      {"/crlf", "{\"a\":\r\n\"\xf3\xa0\x81\x81\"}\r\n", "{\n  \"a\": \"\\udb40\\udc41\"\n}\n"},
      {"/latin1", "{\"a\":\"caf\xe9\"}\r\n", "{\"a\":\"caf\\xe9\"}\\x0d\n"},
  };
  for (size_t i = 2; i < std::size(cases); ++i) p.on("GET", cases[i].path, {.body = cases[i].pipe});
  for (const Case& c : cases) {
    expectOut(api({c.path}), c.pipe);
    RunResult tty = api({c.path}, {.env = {{"NO_COLOR", "1"}}, .terminal = true});
    EXPECT_EQ(tty.status, 0) << tty.err;
    EXPECT_EQ(tty.out, c.terminal);
  }
  // In colour, as the JSON of every command is, the escape inside the string's colour.
  RunResult colored = api({"/bidi"}, {.terminal = true});
  EXPECT_NE(colored.out.find("\x1b[0;32m\"x\\u202ey\"\x1b[0m"), std::string::npos) << colored.out;
}

TEST_F(Api, TakesTheSameStepsOnTheWireAsEveryCommand) {
  p.on("GET", "/zipped", {.body = R"({"a":1})", .gzip = true});
  p.redirect("GET", "/old", 301, "/zipped");
  expectOut(api({"/old"}), R"({"a":1})");
  RunResult traced = api({"/zipped", "-v"});
  EXPECT_EQ(traced.out, R"({"a":1})");
  EXPECT_NE(traced.err.find("DEBUG GET " + p.url() + "/zipped: HTTP 200, 7 bytes, "), std::string::npos)
      << traced.err;
  RunResult ceiling = api({"/zipped"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "3"}}});
  EXPECT_EQ(ceiling.status, 1);
  EXPECT_EQ(ceiling.out, "");
  EXPECT_EQ(ceiling.err, "api: GET " + p.url() + "/zipped: Get \"" + p.url() +
                             "/zipped\": response body larger than 3 bytes\n");
  std::vector<Recorded> sent = p.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("Accept-Encoding"), "gzip");
  EXPECT_EQ(sent.back().header("User-Agent")->rfind("tarn/", 0), 0u);
}

}  // namespace
}  // namespace tarn::testing
