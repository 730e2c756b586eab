// `platform health` and `platform audit` against the fake platform.

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

// Five runs against one fake platform. The labels are padded to the longest one shown, so
// "Status:" gets three spaces beside "Version:", and the extra word after the command changes
// nothing.
TEST(PlatformHealth, ListingAndJson) {
  FakePlatform p;
  p.on("GET", "/health", {.body = R"({"status":"ok","version":"1.2.3"})"});
  expectOut(tarnAt(p, {"platform", "health", "ignored"}), "Status:   ok\nVersion:  1.2.3\n");
  expectOut(tarnAt(p, {"platform", "health", "-o", "json"}), R"({"status":"ok","version":"1.2.3"})"
                                                             "\n");
  // For this command yaml gives the same single JSON line as json does.
  expectOut(tarnAt(p, {"platform", "health", "-o", "yaml"}), R"({"status":"ok","version":"1.2.3"})"
                                                             "\n");
  // A second on() for a route replaces its reply for the runs that follow. Text output leaves out
  // both empty fields and so prints nothing, while JSON keeps an empty status and drops only the
  // version.
  p.on("GET", "/health", {.body = "{}"});
  expectOut(tarnAt(p, {"platform", "health"}), "");
  expectOut(tarnAt(p, {"platform", "health", "-o", "json"}), R"({"status":""})"
                                                             "\n");
  // One request for each of the five runs: an answer that decodes, even an empty object, does not
  // set off the raw fallback.
  EXPECT_EQ(p.requests().size(), 5u);
}

// When the first answer is an HTTP error or does not decode, a second GET /health fetches the body
// to show as it came. The run then prints the plain "reachable" line in spite of -o json.
TEST(PlatformHealth, RawFallback) {
  struct Case {
    Reply reply;
    std::string raw;
  };
  // A body that is not JSON, an error status with a well-formed record, and an error whose body
  // ends in its own newline. That newline is kept, so the last case prints two in a row.
  const Case cases[] = {
      {{.body = "OK"}, "OK"},
      {{.status = 503, .body = R"({"status":"degraded"})"}, R"({"status":"degraded"})"},
      {{.status = 500, .body = "boom\n"}, "boom\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    FakePlatform p;
    p.on("GET", "/health", c.reply);
    expectOut(tarnAt(p, {"platform", "health", "-o", "json"}),
              "Platform reachable at " + p.url() + " — raw status: " + c.raw + "\n");
    // Both entries are the same target: the attempt that decodes, then the raw one. The fake is
    // new for each case, so nothing from an earlier case is in the list.
    EXPECT_EQ(targets(p), (Strings{"GET /health", "GET /health"}));
  }
}

// No fake runs here; the test relies on nothing listening on port 1 of the loopback address. Both
// attempts fail, and the one error line carries the cause of each.
TEST(PlatformHealth, BothRequestsFail) {
  RunResult r = runTarn({"--api-url", "http://127.0.0.1:1", "platform", "health"});
  expectErr(
      r, 1,
      "platform health: GET http://127.0.0.1:1/health: Get \"http://127.0.0.1:1/health\": connection refused"
      " (and /health fallback also failed: Get \"http://127.0.0.1:1/health\": connection refused)\n");
}

// With --fail the answer itself decides: no raw fallback, and with --status
// (which implies --fail) the record's status too. "{url}" stands for the fake platform's base URL.
TEST(PlatformHealth, FailAndStatusDecideTheExitStatus) {
  const std::string okRecord = R"({"status":"ok","version":"2"})";
  const std::string degraded = R"({"status":"degraded"})";
  struct Case {
    Reply reply;
    Strings options;
    int status;
    std::string out, err;
    // How many requests the run may make: 1 when the first answer decides, 2 when the raw fallback
    // follows it. Output alone would not show an extra request.
    size_t requests;
  };
  // The --status list is split at commas and the space after one is dropped, so "healthy, ok"
  // accepts ok. A refused status is still printed as a record, with the error beside it; the error
  // says "is not one of" for several accepted values and "is not" for one. The HTTP status comes
  // first: a 503 fails even though its record says ok. The 401 has an empty body, which leaves two
  // spaces between the dash and the hint.
  const Case cases[] = {
      {{.body = okRecord}, {"--fail"}, 0, "Status:   ok\nVersion:  2\n", "", 1},
      {{.body = okRecord}, {"--fail", "--status", "healthy, ok"}, 0, "Status:   ok\nVersion:  2\n", "", 1},
      {{.body = degraded}, {"--fail"}, 0, "Status:  degraded\n", "", 1},
      {{.body = degraded},
       {"--fail", "--status=ok,healthy"},
       1,
       "Status:  degraded\n",
       "platform health: status \"degraded\" is not one of ok, healthy\n",
       1},
      {{.body = degraded},
       {"--fail", "--status", "ok", "-o", "json"},
       1,
       degraded + "\n",
       "platform health: status \"degraded\" is not ok\n",
       1},
      {{.body = "{}"}, {"--fail", "--status", "ok"}, 1, "", "platform health: status \"\" is not ok\n", 1},
      {{.status = 500, .body = "boom"},
       {"--fail"},
       1,
       "",
       "platform health: GET {url}/health: HTTP 500 — boom\n",
       1},
      {{.status = 503, .body = okRecord},
       {"--fail", "--status", "ok"},
       1,
       "",
       "platform health: GET {url}/health: HTTP 503 — " + okRecord + "\n",
       1},
      {{.status = 401, .body = ""},
       {"--fail"},
       1,
       "",
       "platform health: GET {url}/health: HTTP 401 —  (no token was sent; see tarn auth login)\n",
       1},
      {{.body = "<html>ok</html>"},
       {"--fail"},
       1,
       "",
       "platform health: decode GET /health: invalid character '<' looking for beginning of value\n",
       1},
      // Without --fail any answer means reachable, as before.
      {{.status = 404, .body = "404 page not found\n"},
       {},
       0,
       "Platform reachable at {url} — raw status: 404 page not found\n\n",
       "",
       2},
      // --status means --fail: no fallback takes the 503 for reachable.
      {{.body = degraded},
       {"--status", "ok"},
       1,
       "Status:  degraded\n",
       "platform health: status \"degraded\" is not ok\n",
       1},
      {{.body = okRecord}, {"--status", "ok"}, 0, "Status:   ok\nVersion:  2\n", "", 1},
      {{.status = 503, .body = okRecord},
       {"--status", "ok"},
       1,
       "",
       "platform health: GET {url}/health: HTTP 503 — " + okRecord + "\n",
       1},
  };
  for (const Case& c : cases) {
    // The cases have no names, so a failure is identified by its options and the reply body.
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.reply.body);
    FakePlatform p;
    p.on("GET", "/health", c.reply);
    Strings args = {"platform", "health"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tarnAt(p, args);
    // The base URL is known only once this case's fake exists, so the table holds "{url}" and the
    // text is filled in here.
    auto filled = [&](std::string text) {
      // Each pass searches again from the start and replaces the 5 characters of "{url}"; it ends
      // because the base URL does not contain that mark itself.
      for (size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, p.url());
      return text;
    };
    // Status, stdout and stderr are compared one by one because a case may fill both streams:
    // degraded with --status ok exits with 1, prints the record and reports the error.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, filled(c.out));
    EXPECT_EQ(r.err, filled(c.err));
    EXPECT_EQ(p.requests().size(), c.requests);
  }
}

// The same dead port as in BothRequestsFail, but --fail makes no second attempt, so the message
// has no "fallback also failed" part.
TEST(PlatformHealth, FailOnADeadPlatformNamesOneCause) {
  expectErr(runTarn({"--api-url", "http://127.0.0.1:1", "platform", "health", "--fail"}), 1,
            "platform health: GET http://127.0.0.1:1/health: Get \"http://127.0.0.1:1/health\": connection "
            "refused\n");
}

// The list holds w1 twice under different names, "Running" beside "running", an empty status, and
// a role on the first entry only. The tests below depend on each of these.
const char* const kAuditWorkspaces = R"([{"id":"w1","name":"alpha","status":"running","role":"pm"},)"
                                     R"({"id":"w2","name":"beta","status":"Running"},)"
                                     R"({"id":"w1","name":"alpha-again","status":""},)"
                                     R"({"id":"w3","name":"gamma","status":"running"}])";
// IDs are matched exactly: a1 and a5 count for w1, a2 with "W1" counts for no row, a3 has no
// workspace, and a4 counts for w3. The header still counts all 5.
const char* const kAuditAgents =
    R"([{"id":"a1","workspace_id":"w1"},{"id":"a2","workspace_id":"W1"},{"id":"a3"},{"id":"a4","workspace_id":"w3"},{"id":"a5","workspace_id":"w1"}])";

// The audit reads the two lists, asks for the delegations of each row in turn, and joins the
// counts itself. A failed delegation request costs a warning and a 0 in the table, not the run.
TEST(PlatformAudit, JoinsCountsLocally) {
  FakePlatform p;
  // The 500 reply has no body, so nothing stands between the dash and the closing bracket. Both
  // output formats give this same warning.
  const std::string unread =
      "warning: 1 of 4 delegation requests failed (first: GET " + p.url() +
      "/workspaces/w2/delegations: HTTP 500 — ); those workspaces show 0 delegations\n";
  p.on("GET", "/workspaces", {.body = kAuditWorkspaces});
  p.on("GET", "/agents", {.body = kAuditAgents});
  // Only the elements are counted, whatever they are: a number too large for 64 bits, a null and
  // an empty object make 3.
  p.on("GET", "/workspaces/w1/delegations", {.body = R"([{"big":123456789012345678901234567890},null,{}])"});
  p.on("GET", "/workspaces/w2/delegations", {.status = 500});
  // A null list is a successful answer with 0 delegations, unlike the failed request for w2.
  p.on("GET", "/workspaces/w3/delegations", {.body = "null"});
  expectOut(tarnAt(p, {"platform", "audit"}),
            "=== Platform Audit (4 workspaces, 5 agents) ===\n"
            "\n"
            "WORKSPACE    STATUS   ROLE  AGENTS  DELEGATIONS\n"
            "alpha        running  pm    2       3\n"
            "beta         Running        0       0\n"
            "alpha-again                 2       3\n"
            "gamma        running        1       0\n",
            unread);
  // Compared before the next run, because the fake keeps adding requests to the same list. The
  // order is that of the workspaces, and w1 is asked for twice.
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces", "GET /agents", "GET /workspaces/w1/delegations",
                                 "GET /workspaces/w2/delegations", "GET /workspaces/w1/delegations",
                                 "GET /workspaces/w3/delegations"}));
  // Only JSON tells the two zeros apart: w3 is in delegations_by_workspace with 0, while w2, whose
  // request failed, is missing there although its row shows 0. Statuses are grouped by exact text,
  // so the counts 1, 1 and 2 add up to the 4 workspaces. An agent without a workspace loses that
  // key but keeps an empty status.
  expectOut(
      tarnAt(p, {"platform", "audit", "-o", "json"}),
      R"({"workspace_count":4,"agent_count":5,"by_status":{"":1,"Running":1,"running":2},)"
      R"("delegations_by_workspace":{"w1":3,"w3":0},"workspaces":[)"
      R"({"ID":"w1","Name":"alpha","Status":"running","Role":"pm","AgentCount":2,"DelegationCount":3},)"
      R"({"ID":"w2","Name":"beta","Status":"Running","Role":"","AgentCount":0,"DelegationCount":0},)"
      R"({"ID":"w1","Name":"alpha-again","Status":"","Role":"","AgentCount":2,"DelegationCount":3},)"
      R"({"ID":"w3","Name":"gamma","Status":"running","Role":"","AgentCount":1,"DelegationCount":0}],)"
      R"("agents":[{"id":"a1","name":"","workspace_id":"w1","status":""},{"id":"a2","name":"","workspace_id":"W1","status":""},)"
      R"({"id":"a3","name":"","status":""},{"id":"a4","name":"","workspace_id":"w3","status":""},{"id":"a5","name":"","workspace_id":"w1","status":""}]})"
      "\n",
      unread);
}

// Two rows share the ID "d". Rows, workspace_count and by_status count both, while the map is
// keyed by ID and has one entry, with 1 rather than the sum 2.
TEST(PlatformAudit, DuplicateIDsGetARowAndARequestEach) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = R"([{"id":"d","name":"one"},{"id":"d","name":"two"}])"});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("GET", "/workspaces/d/delegations", {.body = "[{}]"});
  expectOut(
      tarnAt(p, {"platform", "audit", "-o", "json"}),
      R"({"workspace_count":2,"agent_count":0,"by_status":{"":2},"delegations_by_workspace":{"d":1},"workspaces":[)"
      R"({"ID":"d","Name":"one","Status":"","Role":"","AgentCount":0,"DelegationCount":1},)"
      R"({"ID":"d","Name":"two","Status":"","Role":"","AgentCount":0,"DelegationCount":1}],"agents":[]})"
      "\n");
  EXPECT_EQ(targets(p), (Strings{"GET /workspaces", "GET /agents", "GET /workspaces/d/delegations",
                                 "GET /workspaces/d/delegations"}));
}

// With no workspaces the header and column titles are still printed.
TEST(PlatformAudit, EmptyPlatformAndFailures) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  p.on("GET", "/agents", {.body = "null"});
  expectOut(
      tarnAt(p, {"platform", "audit"}),
      "=== Platform Audit (0 workspaces, 0 agents) ===\n\nWORKSPACE  STATUS  ROLE  AGENTS  DELEGATIONS\n");
  // A null agent list counts as 0 and is written back as null, whereas the empty workspace list
  // stays [].
  expectOut(
      tarnAt(p, {"platform", "audit", "-o", "json"}),
      R"({"workspace_count":0,"agent_count":0,"by_status":{},"delegations_by_workspace":{},"workspaces":[],"agents":null})"
      "\n");
  // Unlike a failed delegation request, a failed agent list ends the audit with status 1.
  p.on("GET", "/agents", {.status = 502, .body = "bad gateway"});
  expectErr(tarnAt(p, {"platform", "audit"}), 1,
            "platform audit: audit agents: GET " + p.url() + "/agents: HTTP 502 — bad gateway\n");
}

// No delegation replies are set up here, so the test looks only at the exit status, the number of
// requests and the connections, and leaves stderr unchecked.
TEST(PlatformAudit, EveryRequestReusesOneConnection) {
  FakePlatform p;
  std::string list = "[";
  // Builds w0 to w49, with a comma before each entry but the first.
  for (int i = 0; i < 50; ++i)
    list += std::string(i ? "," : "") + R"({"id":"w)" + std::to_string(i) + R"("})";
  list += "]";
  p.on("GET", "/workspaces", {.body = list});
  p.on("GET", "/agents", {.body = "[]"});
  RunResult r = tarnAt(p, {"platform", "audit"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 2 lists and 50 delegation requests.
  EXPECT_EQ(p.requests().size(), 52u);
  EXPECT_EQ(p.connections(), 1);
}

}  // namespace
}  // namespace tarn::testing
