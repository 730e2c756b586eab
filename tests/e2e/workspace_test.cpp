// The workspace commands against the fake platform: what they print, what they send.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// Each test scripts answers on a FakePlatform with on(), runs the command line against it through
// tarnAt, and compares exit status, output and error text byte for byte or by a fixed part. The
// platform keeps the requests of all runs made against it, so checks on targets or counts depend
// on the runs before them. Calling on() again for the same method and path changes the answer for
// later runs. Where a table of cases expects one request per run, each case gets a platform of its
// own.
const char* const kTwoWorkspaces =
    R"([{"id":"ws-1","name":"alpha","status":"running","role":"pm","runtime":"claude-code","created_at":"2026-01-02T03:04:05Z","tier":2},)"
    R"({"id":"ws-22","name":"β-long-name","status":"stopped","unknown":{"x":[1,2]}}])";

TEST(WorkspaceList, TableAndJson) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = kTwoWorkspaces});
  // Columns are as wide as their longest cell plus two spaces, counted in characters: β-long-name
  // has 11, though β takes two bytes, so NAME is padded to 13. The last column is not padded. That
  // leaves 21 spaces after "stopped": 2, then 4+2 for the empty ROLE, then 11+2 for RUNTIME.
  expectOut(tarnAt(p, {"workspace", "list", "extra", "words", "ignored"}),
            "ID     NAME         STATUS   ROLE  RUNTIME      CREATED AT\n"
            "ws-1   alpha        running  pm    claude-code  2026-01-02T03:04:05Z\n"
            "ws-22  β-long-name  stopped                     \n");
  // The unknown key is gone, and the fields the second record lacks are left out rather than
  // written as empty strings.
  const std::string json =
      R"([{"id":"ws-1","name":"alpha","status":"running","role":"pm","runtime":"claude-code","created_at":"2026-01-02T03:04:05Z","tier":2},)"
      R"({"id":"ws-22","name":"β-long-name","status":"stopped"}])"
      "\n";
  expectOut(tarnAt(p, {"workspace", "list", "-o", "json"}), json);
  // yaml writes the same JSON bytes, and the option may stand before the command words.
  expectOut(tarnAt(p, {"-oyaml", "workspace", "list"}), json);
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces", "GET /workspaces", "GET /workspaces"}));
}

TEST(WorkspaceList, EmptyAndAbsentLists) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = " [ ] "});
  expectOut(tarnAt(p, {"workspace", "list"}), "No workspaces found.\n");
  expectOut(tarnAt(p, {"workspace", "list", "-o", "json"}), "[]\n");
  // null and [] print the same sentence as text but stay distinct in JSON, so the decoder has to
  // remember which of the two arrived.
  p.on("GET", "/workspaces", {.body = "null"});
  expectOut(tarnAt(p, {"workspace", "list"}), "No workspaces found.\n");
  expectOut(tarnAt(p, {"workspace", "list", "-o", "json"}), "null\n");
  // Only "json" and "yaml" select JSON; the rest select text, with a warning.
  expectOut(tarnAt(p, {"workspace", "list", "-o", "JSON"}), "No workspaces found.\n",
            "warning: unknown output format \"JSON\" selects the text form; use table, json or yaml\n");
  expectOut(tarnAt(p, {"workspace", "list", "-o", ""}), "No workspaces found.\n",
            "warning: unknown output format \"\" selects the text form; use table, json or yaml\n");
  // A boolean never takes the next word: "false" is an ignored argument.
  RunResult r = tarnAt(p, {"workspace", "list", "--verbose", "false"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No workspaces found.\n");
  // The leading newline in the pattern requires the DEBUG entry to start a line that is not the
  // first on stderr.
  EXPECT_NE(r.err.find("\nDEBUG GET "), std::string::npos) << r.err;
}

TEST(WorkspaceList, Failures) {
  FakePlatform p;
  // The body is quoted as it came, inner newline included. With the empty body below, the dash and
  // the space after it remain.
  p.on("GET", "/workspaces", {.status = 404, .body = "no such\nthing"});
  expectErr(tarnAt(p, {"workspace", "list"}), 1,
            "workspace list: GET " + p.url() + "/workspaces: HTTP 404 — no such\nthing\n");
  p.on("GET", "/workspaces", {.status = 500, .body = ""});
  expectErr(tarnAt(p, {"workspace", "list"}), 1,
            "workspace list: GET " + p.url() + "/workspaces: HTTP 500 — \n");
  p.on("GET", "/workspaces", {.body = R"([{"id":7}])"});
  RunResult r = tarnAt(p, {"workspace", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Only the start of the message is pinned, so the decoder's wording for a number in place of a
  // string can change without breaking this test.
  EXPECT_EQ(r.err.rfind("workspace list: decode GET /workspaces: ", 0), 0u) << r.err;
}

// Megabytes of elements, comma-separated, enough to be read and written on
// the list's threads.
std::string largeListElements() {
  std::string elements;
  for (int i = 0; i < 20'000; ++i) {
    std::string n = std::to_string(i);
    elements += (i ? "," : "") + std::string(R"({"id":"ws-)") + n + R"(","name":"caf\u00e9-)" + n +
                R"(","status":"running","tier":)" + std::to_string(i + 1) + R"(,"canvas":{"x":)" + n +
                R"(.5,"y":-0.25}})";
  }
  return elements;
}

TEST(WorkspaceList, ALargeListIsWrittenWholeOrNotAtAll) {
  // Read and written as they arrive, in JSON or as a table: a fault at the
  // end still leaves the output empty.
  const std::string elements = largeListElements();
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[" + elements + "]"});
  RunResult r = tarnAt(p, {"workspace", "list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Written back in the same form, the escape decoded.
  std::string written = "[" + elements + "]\n";
  // Each six-character escape becomes the é itself, and the loop ends when find has no more to
  // report. Nothing else may differ between input and output.
  for (size_t at; (at = written.find("\\u00e9")) != std::string::npos;) written.replace(at, 6, "\u00e9");
  // A plain EXPECT_EQ would print both strings, megabytes each, on failure. This reports the
  // offset of the first differing byte instead.
  EXPECT_TRUE(r.out == written)
      << "written differently, from byte "
      << std::mismatch(r.out.begin(), r.out.end(), written.begin(), written.end()).first - r.out.begin();
  r = tarnAt(p, {"workspace", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One header line and 20,000 rows.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20'001);
  // The 17 spaces are the two empty columns: 2 after "running", 4+2 for ROLE and 2+7 less the
  // unpadded end of the row, that is 2 after the ROLE cell's padding plus the 7 of RUNTIME.
  EXPECT_EQ(r.out.substr(r.out.rfind("ws-19999")),
            "ws-19999  caf\u00e9-19999  running" + std::string(17, ' ') + "\n");
  // Three faults that show only after the last good element: a tier of the wrong type, a bracket
  // too many and a missing closing bracket. Output started before the end was read would leave
  // partial text in r.out.
  for (const std::string& late :
       {"[" + elements + R"(,{"tier":"x"}])", "[" + elements + "]]", "[" + elements}) {
    p.on("GET", "/workspaces", {.body = late});
    for (const Strings& args : {Strings{"workspace", "list", "-o", "json"}, Strings{"workspace", "list"}}) {
      r = tarnAt(p, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("workspace list: decode GET /workspaces: ", 0), 0u) << r.err;
    }
  }
}

TEST(WorkspaceList, OneThreadWritesTheSameBytes) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[" + largeListElements() + "]"});
  for (const Strings& args : {Strings{"workspace", "list", "-o", "json"}, Strings{"workspace", "list"}}) {
    RunResult threaded = tarnAt(p, args);
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    // The run without the variable supplies the expected text, so this checks that the two agree,
    // not what they say. The contents are pinned by the test above.
    expectOut(tarnAt(p, args, {.env = {{"TARN_THREADS", "1"}}}), threaded.out);
  }
  // A count of no threads is no count tarn takes.
  expectOut(tarnAt(p, {"workspace", "list", "-o", "json"}, {.env = {{"TARN_THREADS", "0"}}}),
            tarnAt(p, {"workspace", "list", "-o", "json"}).out,
            "warning: TARN_THREADS is \"0\", not a whole number from 1 to 1024; ignored\n");
}

TEST(WorkspaceCreate, BodyFollowsTheFlags) {
  struct Case {
    Strings flags;
    std::string body;
  };
  // An empty name is sent, while an empty role and a tier of zero or below are left out. Tier
  // accepts hexadecimal, so 0x10 is sent as 16. Keys come in a fixed order whatever the order of
  // the flags, <, > and & are escaped, and the last of a repeated flag wins.
  const Case cases[] = {
      {{"--name", "a"}, R"({"name":"a"})"},
      {{"--name="}, R"({"name":""})"},
      {{"-n", "a", "--role", ""}, R"({"name":"a"})"},
      {{"-na", "--tier", "0"}, R"({"name":"a"})"},
      {{"-n", "a", "--tier=-2"}, R"({"name":"a"})"},
      {{"-n", "a", "--tier", "0x10"}, R"({"name":"a","tier":16})"},
      {{"--name", "<a&b>", "--role", "pm", "--runtime", "claude-code", "--template", "t1", "--parent-id", "p",
        "--workspace-dir", "/w", "--tier", "2"},
       R"({"name":"\u003ca\u0026b\u003e","role":"pm","template":"t1","tier":2,"parent_id":"p","runtime":"claude-code","workspace_dir":"/w"})"},
      {{"--name", "a", "--name", "b"}, R"({"name":"b"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    FakePlatform p;
    p.on("POST", "/workspaces",
         {.status = 201, .body = R"({"id":"ws-9","name":"from-server","status":"provisioning"})"});
    Strings args = {"workspace", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The name printed is the one in the platform's answer, not the one given by the flag.
    expectOut(tarnAt(p, args), "Workspace created: from-server (ws-9)\n");
    auto reqs = p.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  }
}

TEST(WorkspaceCreate, JsonFormAndFailures) {
  FakePlatform p;
  // Here id and status are written even when empty or missing, whereas the unknown template is
  // dropped.
  p.on("POST", "/workspaces", {.body = R"({"name":"n","id":"","tier":3,"template":"dropped"})"});
  expectOut(tarnAt(p, {"workspace", "create", "-n", "n"}), "Workspace created: n ()\n");
  expectOut(tarnAt(p, {"workspace", "create", "-n", "n", "-o", "json"}),
            R"({"id":"","name":"n","status":"","tier":3})"
            "\n");
  p.on("POST", "/workspaces", {.status = 400, .body = "name taken"});
  expectErr(tarnAt(p, {"workspace", "create", "-n", "n"}), 1,
            "workspace create: POST " + p.url() + "/workspaces: HTTP 400 — name taken\n");
}

TEST(WorkspaceInspect, RowsInOrder) {
  FakePlatform p;
  // The keys arrive in reverse order on purpose of the check: rows and JSON keys must follow the
  // order of the program, not of the answer. Canvas is rounded in the text form, 10.4 to 10 and
  // 20.6 to 21, and left exact in JSON.
  p.on(
      "GET", "/workspaces/ws-1",
      {.body =
           R"({"canvas":{"x":10.4,"y":20.6},"created_at":"c","workspace_dir":"/d","parent_id":"p","tier":-3,)"
           R"("runtime":"r","role":"pm","status":"running","name":"alpha","id":"ws-1"})"});
  expectOut(tarnAt(p, {"workspace", "inspect", "ws-1"}),
            "ID:            ws-1\n"
            "Name:          alpha\n"
            "Status:        running\n"
            "Role:          pm\n"
            "Runtime:       r\n"
            "Tier:          -3\n"
            "ParentID:      p\n"
            "WorkspaceDir:  /d\n"
            "CreatedAt:     c\n"
            "Canvas:        (10, 21)\n");
  expectOut(
      tarnAt(p, {"workspace", "inspect", "ws-1", "-o", "json"}),
      R"({"id":"ws-1","name":"alpha","status":"running","role":"pm","parent_id":"p","runtime":"r","workspace_dir":"/d","created_at":"c","tier":-3,"canvas":{"x":10.4,"y":20.6}})"
      "\n");
}

TEST(WorkspaceInspect, CanvasRoundingAndSparseRecords) {
  struct Case {
    std::string body;
    std::string out;
  };
  // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2, while -0.4 keeps
  // its sign as -0. An empty canvas object still gets a row, null or absence does not. The Tier
  // row stays even for a null record. Labels are padded to the longest one present, so values
  // start at column 7 without Canvas and at 9 with it.
  const Case cases[] = {
      {R"({"id":"x"})", "ID:    x\nTier:  0\n"},
      {R"({"id":"x","canvas":{}})", "ID:      x\nTier:    0\nCanvas:  (0, 0)\n"},
      {R"({"id":"x","canvas":null})", "ID:    x\nTier:  0\n"},
      {R"({"id":"x","canvas":{"x":0.5,"y":1.5}})", "ID:      x\nTier:    0\nCanvas:  (0, 2)\n"},
      {R"({"id":"x","canvas":{"x":2.5,"y":-0.4}})", "ID:      x\nTier:    0\nCanvas:  (2, -0)\n"},
      {"null", "Tier:  0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakePlatform p;
    p.on("GET", "/workspaces/x", {.body = c.body});
    expectOut(tarnAt(p, {"workspace", "inspect", "x"}), c.out);
  }
}

TEST(WorkspaceDeleteRestart, MessagesAndRequests) {
  FakePlatform p;
  p.on("DELETE", "/workspaces/ws-1?confirm=true", {.body = "whatever"});
  p.on("POST", "/workspaces/ws-2/restart", {.status = 202});
  // Delete prints its sentence even under -o json, and the answer's body is not read into the
  // output.
  expectOut(tarnAt(p, {"workspace", "delete", "ws-1", "-o", "json"}), "Workspace \"ws-1\" deleted.\n");
  expectOut(tarnAt(p, {"workspace", "restart", "ws-2"}), "Restart triggered for workspace \"ws-2\".\n");
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // A restart has no body, yet the POST states a length of zero and names no content type.
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(reqs[1].header("Content-Type"), std::nullopt);
  expectErr(tarnAt(p, {"workspace", "delete", "nope"}), 1,
            "workspace delete: DELETE " + p.url() +
                "/workspaces/nope?confirm=true: HTTP 404 — 404 page not found\n\n");
  expectErr(tarnAt(p, {"workspace", "restart", "a", "b"}), 1, "accepts 1 arg(s), received 2\n");
  // Two successes and the failed delete make three. The restart with two arguments was refused
  // before anything was sent.
  EXPECT_EQ(p.requests().size(), 3u);
}

TEST(WorkspaceAudit, TwoSectionsAlignedByTheirTitles) {
  FakePlatform p;
  p.on(
      "GET", "/workspaces",
      {.body =
           R"([{"id":"a","name":"n1","status":"running"},{"id":"b","name":"n2","status":""},{"id":"c","status":"running"}])"});
  p.on("GET", "/agents",
       {.body = R"([{"id":"ag","name":"bot","workspace_id":"a","status":"idle","model":"m"}])"});
  // Each title sits in the first column and widens it: WORKSPACES makes it 10+2 wide, AGENTS 6+2.
  // The sections are therefore aligned separately.
  expectOut(tarnAt(p, {"workspace", "audit"}),
            "WORKSPACES  \n"
            "ID          NAME  STATUS   ROLE  RUNTIME\n"
            "a           n1    running        \n"
            "b           n2                   \n"
            "c                 running        \n"
            "\n"
            "AGENTS  \n"
            "ID      NAME  WORKSPACE  STATUS  MODEL\n"
            "ag      bot   a          idle    m\n");
  // The workspace with an empty status is counted under the empty key, so the counts in by_status
  // add up to the total of 3. Record c had no name and is written with an empty one.
  expectOut(
      tarnAt(p, {"workspace", "audit", "-o", "json"}),
      R"({"workspaces":3,"agents":1,"by_status":{"":1,"running":2},)"
      R"("workspaces_list":[{"id":"a","name":"n1","status":"running"},{"id":"b","name":"n2","status":""},{"id":"c","name":"","status":"running"}],)"
      R"("agents_list":[{"id":"ag","name":"bot","workspace_id":"a","status":"idle","model":"m"}]})"
      "\n");
}

TEST(WorkspaceAudit, EmptyListsAndFailures) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  p.on("GET", "/agents", {.body = "null"});
  expectOut(tarnAt(p, {"workspace", "audit"}),
            "WORKSPACES  \nID          NAME  STATUS  ROLE  RUNTIME\n\nAGENTS  \nID      NAME  WORKSPACE  "
            "STATUS  MODEL\n");
  // Both counts are 0, but each list keeps the form it arrived in, [] or null.
  expectOut(tarnAt(p, {"workspace", "audit", "-o", "json"}),
            R"({"workspaces":0,"agents":0,"by_status":{},"workspaces_list":[],"agents_list":null})"
            "\n");
  p.on("GET", "/agents", {.status = 503, .body = "down"});
  expectErr(tarnAt(p, {"workspace", "audit"}), 1,
            "workspace audit: audit agents: GET " + p.url() + "/agents: HTTP 503 — down\n");
  FakePlatform q;
  expectErr(
      tarnAt(q, {"workspace", "audit"}), 1,
      "workspace audit: audit workspaces: GET " + q.url() + "/workspaces: HTTP 404 — 404 page not found\n\n");
  // Workspaces are fetched first, and their failure ends the command before agents are asked for.
  EXPECT_EQ(targets(q), (Strings{"GET /workspaces"}));
}

TEST(WorkspaceDelegate, OutcomesAndBody) {
  struct Case {
    std::string answer;
    int status;
    std::string out;
    std::string err;
  };
  // The delegation ID decides the sentence: without one, the target is named instead. A null
  // answer counts as an empty object, but an empty body is a parse error, even though the status
  // was 202.
  const Case cases[] = {
      {R"({"delegation_id":"d-1","status":"queued"})", 0, "Delegation queued: d-1 (status: queued)\n", ""},
      {R"({"delegation_id":"d-1"})", 0, "Delegation queued: d-1 (status: )\n", ""},
      {"{}", 0, "Delegation sent to \"ws-b\".\n", ""},
      {"null", 0, "Delegation sent to \"ws-b\".\n", ""},
      {"", 1, "", "workspace delegate: parse response: unexpected end of JSON input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakePlatform p;
    p.on("POST", "/workspaces/ws-a/delegate", {.status = 202, .body = c.answer});
    // The first ID goes into the path, the second into the body. The -o json leaves the text form
    // unchanged here.
    RunResult r = tarnAt(p, {"workspace", "delegate", "ws-a", "ws-b", "do <this> & that", "-o", "json"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    auto reqs = p.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Checked for the failing case too, since the request has gone out before the answer is
    // parsed.
    EXPECT_EQ(reqs[0].body, R"({"target_id":"ws-b","task":"do \u003cthis\u003e \u0026 that"})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  }
  FakePlatform p;
  p.on("POST", "/workspaces/a/delegate", {.status = 409, .body = "busy"});
  // Unlike the other commands' HTTP errors, this one names neither method nor URL. An empty task
  // is accepted and sent as an empty string, not left out.
  expectErr(tarnAt(p, {"workspace", "delegate", "a", "b", ""}), 1, "workspace delegate: HTTP 409 — busy\n");
  EXPECT_EQ(p.requests()[0].body, R"({"target_id":"b","task":""})");
}

}  // namespace
}  // namespace tarn::testing
