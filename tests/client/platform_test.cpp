// The platform client end to end against the fake platform: paths, the
// wording of every failure, and the status boundary.

#include "client/platform.h"

#include <gtest/gtest.h>

#include <new>

#include "support/fake_platform.h"

namespace tarn::client {
namespace {

using testing::FakePlatform;
using testing::Reply;

// Runs Platform's operations against a FakePlatform and checks the decoded records, the recorded
// requests and the failure texts. A reply must be registered with on() before the operation that
// asks for it, since other targets get a 404. The Platform works on the fixture's session, which
// also keeps the bodies that decoded text points into, so it has to outlive the records. The last
// tests pass sinks to ListWorkspaces(), which receive elements while the list is being read, and
// use the session's settings and counts to tell whether threads took part.
class PlatformClient : public ::testing::Test {
 protected:
  // Each call makes a new Platform on the same session, so connections, settings and kept bodies
  // carry over from one to the next.
  Platform platform() { return Platform(session, fake.url()); }

  Session session;
  FakePlatform fake;
};

// A Status says whether it failed, a Result whether it succeeded. The two overloads hide that
// difference: an empty string means success for both.
std::string failureText(const Status& s) { return s.failed() ? s->message() : ""; }
template <class T>
std::string failureText(const Result<T>& r) {
  return r ? "" : r.error().message();
}

TEST_F(PlatformClient, EveryOperationUsesItsPath) {
  const std::string ws = R"({"id":"w1","name":"n","status":"online"})";
  const std::string agent = R"({"id":"a1","name":"n","status":"idle"})";
  fake.on("GET", "/workspaces", Reply{200, "[" + ws + "]"});
  fake.on("GET", "/workspaces/w 1", Reply{200, ws});
  fake.on("GET", "/workspaces/w1", Reply{200, ws});
  fake.on("POST", "/workspaces", Reply{201, ws});
  fake.on("DELETE", "/workspaces/w1?confirm=true", Reply{200, "gone"});
  fake.on("POST", "/workspaces/w1/restart", Reply{200, "restarting"});
  fake.on("GET", "/agents", Reply{200, "[" + agent + "]"});
  fake.on("GET", "/workspaces/w1/agents", Reply{200, "[" + agent + "]"});
  fake.on("GET", "/agents/a1", Reply{200, agent});
  fake.on("GET", "/health", Reply{200, R"({"status":"ok"})"});
  fake.on("GET", "/registry/w1/peers", Reply{200, "null"});
  fake.on("GET", "/workspaces/w1/delegations", Reply{200, R"([{"x":1},null])"});
  Platform p = platform();

  auto list = p.ListWorkspaces();
  ASSERT_TRUE(list) << failureText(list);
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0].ID, "w1");
  EXPECT_EQ(p.GetWorkspace("w1").value().Status, "online");
  CreateWorkspaceRequest req;
  req.Name = "n<1>";
  req.Tier = 2;
  auto created = p.CreateWorkspace(req);
  ASSERT_TRUE(created) << failureText(created);
  EXPECT_EQ(created->ID, "w1");
  EXPECT_EQ(failureText(p.DeleteWorkspace("w1")), "");
  EXPECT_EQ(failureText(p.RestartWorkspace("w1")), "");
  EXPECT_EQ(p.ListAgents().value().items.at(0).ID, "a1");
  EXPECT_EQ(p.ListWorkspaceAgents("w1").value().items.size(), 1u);
  EXPECT_EQ(p.GetAgent("a1").value().Status, "idle");
  EXPECT_EQ(p.Health().value().Status, "ok");
  auto peers = p.GetPeers("w1");
  ASSERT_TRUE(peers) << failureText(peers);
  // A JSON null in place of a list is a success marked absent, so a caller can tell it from an
  // empty array.
  EXPECT_TRUE(peers->absent);
  const std::string_view ids[] = {"w1"};
  std::optional<Result<DelegationCount>> delegations;
  // The optional stays empty unless the callback runs, so the assertion below checks that the
  // result was handed over before the call returned, and that it is a success.
  p.GetDelegationsEach(ids, 1, [&](size_t, Result<DelegationCount> d) { delegations = std::move(d); });
  ASSERT_TRUE(delegations && *delegations);
  // Elements are counted whatever they hold: an object and a null make 2.
  EXPECT_EQ((*delegations)->count, 2);
  auto audit = p.AuditWorkspaces();
  ASSERT_TRUE(audit) << failureText(audit);
  EXPECT_EQ(audit->workspaces.items.size(), 1u);
  EXPECT_EQ(audit->agents.items.size(), 1u);

  std::vector<std::string> seen;
  for (const auto& r : fake.requests()) seen.push_back(r.method + " " + r.target);
  const std::vector<std::string> want = {
      "GET /workspaces",
      "GET /workspaces/w1",
      "POST /workspaces",
      "DELETE /workspaces/w1?confirm=true",
      "POST /workspaces/w1/restart",
      "GET /agents",
      "GET /workspaces/w1/agents",
      "GET /agents/a1",
      "GET /health",
      "GET /registry/w1/peers",
      "GET /workspaces/w1/delegations",
      "GET /workspaces",
      "GET /agents",
  };
  // The order counts as well: eleven requests in the order of the calls above, then the audit's
  // two, workspaces before agents.
  EXPECT_EQ(seen, want);

  auto reqs = fake.requests();
  EXPECT_EQ(reqs[2].body, R"({"name":"n\u003c1\u003e","tier":2})");
  EXPECT_EQ(reqs[2].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[4].header("Content-Length"), "0");
  EXPECT_EQ(reqs[4].header("Content-Type"), std::nullopt);
  EXPECT_EQ(reqs[3].header("Content-Length"), std::nullopt);
  // Thirteen requests, one connection: answers whose body is not decoded must still be read off
  // the wire.
  EXPECT_EQ(fake.connections(), 1);
}

// A caller that waits needs to tell "not there", "ask later" and real failures
// apart; each keeps GetWorkspace's wording.
TEST_F(PlatformClient, LookAtWorkspaceTellsTheKindOfAnswer) {
  using enum WorkspaceLook::Answer;
  struct Case {
    Reply reply;
    WorkspaceLook::Answer answer;
    // Holds {url} where the fake's address belongs, as that is known only at run time.
    std::string failure;
  };
  // Worth asking again are 429, 502, 503, 504 and a connection that broke during the answer. A 404
  // and a null each have a kind of their own. What remains is failed: 500, 410 and a 200 that does
  // not decode.
  const Case cases[] = {
      {{200, R"({"id":"w1","status":"provisioning"})"}, record, ""},
      {{404, "no such workspace"}, notFound, "GET {url}/workspaces/w1: HTTP 404 — no such workspace"},
      {{429, "slow down"}, busy, "GET {url}/workspaces/w1: HTTP 429 — slow down"},
      {{503, ""}, busy, "GET {url}/workspaces/w1: HTTP 503 — "},
      {{502, "bad gateway"}, busy, "GET {url}/workspaces/w1: HTTP 502 — bad gateway"},
      {{504, ""}, busy, "GET {url}/workspaces/w1: HTTP 504 — "},
      {{.body = R"({"id":"w1"})", .closeMidBody = true},
       busy,
       "GET {url}/workspaces/w1: read body: connection closed before the end"},
      {{.reset = true}, busy, ""},
      {{200, "null"}, null, "GET {url}/workspaces/w1: answered null, not a workspace record"},
      {{500, "boom"}, failed, "GET {url}/workspaces/w1: HTTP 500 — boom"},
      {{410, "gone"}, failed, "GET {url}/workspaces/w1: HTTP 410 — gone"},
      // A 200 that is no record is not "not found", whatever it says.
      {{200, "not found"},
       failed,
       "decode GET /workspaces/w1: invalid character 'o' in literal null (expecting 'u')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    // Each row replaces the reply of the one before, as the target stays the same.
    fake.on("GET", "/workspaces/w1", c.reply);
    WorkspaceLook look = platform().LookAtWorkspace("w1");
    EXPECT_EQ(look.answer, c.answer);
    std::string want = c.failure;
    // The placeholder is five characters long. Rows without one, such as the decoding failure, are
    // compared as they stand.
    if (size_t at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, fake.url());
    // A reset is worded by the transport.
    if (!c.reply.reset) {
      EXPECT_EQ(failureText(look.failure), want);
    }
    // This line and the next check both directions: a reason is given for busy and for nothing
    // else, and a workspace for record and for nothing else.
    EXPECT_EQ(look.busyReason.empty(), c.answer != busy);
    EXPECT_EQ(look.workspace.has_value(), c.answer == record);
  }
  // How long a busy platform asks to be left alone, in seconds or as a date.
  fake.on("GET", "/workspaces/w1", {503, "", {{"Retry-After", "7"}}});
  EXPECT_EQ(platform().LookAtWorkspace("w1").retryAfter, std::chrono::seconds(7));
  fake.on("GET", "/workspaces/w1", {429, "", {{"retry-after", "Thu, 01 Jan 1970 00:00:00 GMT"}}});
  // The date lies in the past, so the wait is zero and not a negative time. The header's name is
  // written in lower case here, as names match in either case.
  EXPECT_EQ(platform().LookAtWorkspace("w1").retryAfter, std::chrono::seconds(0));
  fake.on("GET", "/workspaces/w1", {503, "", {{"Retry-After", "soon"}}});
  // Neither a number nor a date. No advice is nullopt, which a caller can tell from a wait of
  // zero.
  EXPECT_EQ(platform().LookAtWorkspace("w1").retryAfter, std::nullopt);
  // An empty identifier counts as a failure, not as a workspace that was not found.
  EXPECT_EQ(platform().LookAtWorkspace("").answer, failed);
  // A refused connection is failed, while the reset in the table is busy: here there was no
  // platform to talk to at all.
  WorkspaceLook dead = Platform(session, "http://127.0.0.1:1").LookAtWorkspace("w1");
  EXPECT_EQ(dead.answer, failed);
  EXPECT_EQ(
      failureText(dead.failure),
      "GET http://127.0.0.1:1/workspaces/w1: Get \"http://127.0.0.1:1/workspaces/w1\": connection refused");
}

TEST_F(PlatformClient, StatusBoundary) {
  Platform p = platform();
  // 399 is the last status taken as success, so its body is decoded; 400 below is the first that
  // fails.
  fake.on("GET", "/health", Reply{399, R"({"status":"odd"})"});
  auto ok = p.Health();
  ASSERT_TRUE(ok) << failureText(ok);
  EXPECT_EQ(ok->Status, "odd");

  fake.on("GET", "/health", Reply{400, "bad\nrequest\n"});
  // The body goes into the message byte for byte, with its inner and final line breaks.
  EXPECT_EQ(failureText(p.Health()), "GET " + fake.url() + "/health: HTTP 400 — bad\nrequest\n");

  // This body would decode as a health record, but the status decides first and the body serves
  // only as text.
  fake.on("GET", "/health", Reply{503, R"({"status":"down"})"});
  EXPECT_EQ(failureText(p.Health()), "GET " + fake.url() + R"(/health: HTTP 503 — {"status":"down"})");
}

TEST_F(PlatformClient, ErrorStatusOfEveryMethod) {
  Platform p = platform();
  fake.on("DELETE", "/workspaces/w1?confirm=true", Reply{404, ""});
  fake.on("POST", "/workspaces/w1/restart", Reply{500, "boom"});
  fake.on("POST", "/workspaces", Reply{409, "exists"});
  // The URL is given in full with its query. With an empty body the text ends right after the dash
  // and its space.
  EXPECT_EQ(failureText(p.DeleteWorkspace("w1")),
            "DELETE " + fake.url() + "/workspaces/w1?confirm=true: HTTP 404 — ");
  EXPECT_EQ(failureText(p.RestartWorkspace("w1")),
            "POST " + fake.url() + "/workspaces/w1/restart: HTTP 500 — boom");
  EXPECT_EQ(failureText(p.CreateWorkspace({})), "POST " + fake.url() + "/workspaces: HTTP 409 — exists");
  // Nothing is registered for /agents, so the text is the fake's own 404 answer.
  EXPECT_EQ(failureText(p.ListAgents()), "GET " + fake.url() + "/agents: HTTP 404 — 404 page not found\n");
}

// A reference into a temporary result does not compile; the value itself can
// be taken out of one.
template <class R>
constexpr bool arrowOnATemporary = requires(R r) {
  // Nothing runs here: the expression only asks whether the call would compile. R is not a
  // reference, so std::move(r) stands for a temporary.
  std::move(r).operator->();
};
// The const form needs its own check, because a const temporary could still bind to an overload
// meant for const objects.
static_assert(!arrowOnATemporary<Result<Workspace>> && !arrowOnATemporary<const Result<List<Workspace>>>);

TEST_F(PlatformClient, RecordsOutliveTheirResults) {
  // Each way a record or its text could leave its result, with more answers
  // decoded after it: the text stays, as the session keeps every body.
  fake.on("GET", "/workspaces", Reply{200, R"([{"id":"w1","name":"caf\u00e9"},{"id":"w2","name":"b"}])"});
  // The escapes make the decoded name differ from the bytes in the body, so the storage of
  // unescaped text has to last as well.
  fake.on("GET", "/workspaces/w1", Reply{200, R"({"id":"w1","name":"one \"1\""})"});
  Platform p = platform();
  Workspace copied = p.GetWorkspace("w1").value();
  // The Result is gone at the end of this statement. The view stays valid only because its bytes
  // do not belong to the Result.
  std::string_view id = p.GetWorkspace("w1").value().ID;
  Result<List<Workspace>> list = p.ListWorkspaces();
  ASSERT_TRUE(list) << failureText(list);
  Workspace first = list->items[0];
  // Assigning an error destroys the list that first was copied from; first.Name must not depend on
  // it.
  list = Error("gone");
  std::vector<std::string_view> names;
  for (const Workspace& w : p.ListWorkspaces().value().items) names.push_back(w.Name);
  // Twenty more answers would overwrite the earlier text if the session used one buffer again and
  // again.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.ListWorkspaces());
  EXPECT_EQ(copied.Name, "one \"1\"");
  EXPECT_EQ(id, "w1");
  EXPECT_EQ(first.Name, "caf\xC3\xA9");
  // The views are compared after the list they came from is gone, and include a name whose escape
  // became the bytes C3 A9.
  EXPECT_EQ(names, (std::vector<std::string_view>{"caf\xC3\xA9", "b"}));
}

// An empty body fails the operations that owe the caller a record, Health and CreateWorkspace, and
// is fine for those that report only success.
TEST_F(PlatformClient, EmptySuccessBodies) {
  Platform p = platform();
  fake.on("GET", "/health", Reply{200, ""});
  fake.on("POST", "/workspaces", Reply{201, ""});
  fake.on("DELETE", "/workspaces/w1?confirm=true", Reply{204, ""});
  fake.on("POST", "/workspaces/w1/restart", Reply{200, ""});
  std::string health = failureText(p.Health());
  // rfind() with position 0 tests whether the text starts that way; what the parser says after it
  // is left open.
  EXPECT_EQ(health.rfind("decode GET /health: ", 0), 0u) << health;
  std::string create = failureText(p.CreateWorkspace({}));
  EXPECT_EQ(create.rfind("decode POST /workspaces response: ", 0), 0u) << create;
  EXPECT_EQ(failureText(p.DeleteWorkspace("w1")), "");
  EXPECT_EQ(failureText(p.RestartWorkspace("w1")), "");
  // Answers that only matter for their status are not read at all.
  fake.on("DELETE", "/workspaces/w1?confirm=true", Reply{200, "not json"});
  fake.on("POST", "/workspaces/w1/restart", Reply{200, "not json"});
  EXPECT_EQ(failureText(p.DeleteWorkspace("w1")), "");
  EXPECT_EQ(failureText(p.RestartWorkspace("w1")), "");
}

TEST_F(PlatformClient, RawBodiesComeBackWhole) {
  Platform p = platform();
  // The answer is gzipped and has a newline after the JSON; the decoded result must come out
  // complete in spite of both.
  fake.on("POST", "/workspaces/w1/a2a", Reply{200, "{\"result\":\"whole\"}\n", {}, true});
  Result<A2AReply> r = p.SendA2A("w1", "a1", "m");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Result, "whole");
}

TEST_F(PlatformClient, DecodingFailureNamesThePathAlone) {
  Platform p = platform();
  // An object where a list is expected. The status is fine, so the failure comes from decoding,
  // which names only the method and path, while transport and status failures give the full URL.
  fake.on("GET", "/workspaces", Reply{200, R"({"id":"w1"})"});
  std::string text = failureText(p.ListWorkspaces());
  EXPECT_EQ(text.rfind("decode GET /workspaces: ", 0), 0u) << text;
  EXPECT_EQ(text.find(fake.url()), std::string::npos);
}

TEST_F(PlatformClient, CutBodyIsAReadFailureEvenWhenWhatArrivedDecodes) {
  Platform p = platform();
  Reply cut{200, R"({"status":"ok","version":"1.0"})"};
  // The fake closes halfway through the body. The read failure has to be reported, not the
  // decoding error that half an object would cause.
  cut.closeMidBody = true;
  fake.on("GET", "/health", cut);
  EXPECT_EQ(failureText(p.Health()),
            "GET " + fake.url() + "/health: read body: connection closed before the end");
  // Half of it is "[]" and blanks: whole JSON, but not the whole body.
  Reply looksWhole{200, "[]                  "};
  looksWhole.closeMidBody = true;
  fake.on("GET", "/workspaces", looksWhole);
  // If decoding came before the check for a read failure, this would pass as a successful, empty
  // list.
  EXPECT_EQ(failureText(p.ListWorkspaces()),
            "GET " + fake.url() + "/workspaces: read body: connection closed before the end");

  fake.on("GET", "/agents", Reply{200, "[]", {}, false, 1000});
  // The head arrives at once and the body is held back for 1000 ms, so the 200 ms limit runs out
  // while reading. The limit stays on p, which is why this case comes last.
  p.client.timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(failureText(p.ListAgents()), "GET " + fake.url() + "/agents: read body: timeout");
}

TEST_F(PlatformClient, TransportFailuresKeepTheirCause) {
  const std::string base = "http://127.0.0.1:" + std::to_string(testing::refusedPort());
  Platform p = Platform(session, base);
  auto r = p.ListWorkspaces();
  ASSERT_FALSE(r);
  // Two layers show in the text: the operation puts its method and URL in front, then comes the
  // transport's own message with its verb and URL. That is why the address appears twice, and why
  // DELETE stands beside Delete below.
  EXPECT_EQ(r.error().message(),
            "GET " + base + "/workspaces: Get \"" + base + "/workspaces\": connection refused");
  EXPECT_EQ(failureText(p.DeleteWorkspace("x")), "DELETE " + base + "/workspaces/x?confirm=true: Delete \"" +
                                                     base +
                                                     "/workspaces/x?confirm=true\": connection refused");
  EXPECT_EQ(failureText(p.RestartWorkspace("x")), "POST " + base + "/workspaces/x/restart: Post \"" + base +
                                                      "/workspaces/x/restart\": connection refused");
}

TEST_F(PlatformClient, BaseURLIsUsedAsGiven) {
  fake.on("GET", "/api/health", Reply{200, R"({"status":"prefixed"})"});
  fake.on("GET", "//health", Reply{200, R"({"status":"double"})"});
  // Base and path are simply joined: a prefix such as /api is kept, and a base that ends in a
  // slash gives "//health".
  EXPECT_EQ(Platform(session, fake.url() + "/api").Health().value().Status, "prefixed");
  EXPECT_EQ(Platform(session, fake.url() + "/").Health().value().Status, "double");
  EXPECT_EQ(fake.requests().at(1).target, "//health");

  // With an empty base only the path is left, and that has no scheme.
  EXPECT_EQ(failureText(Platform(session, "").Health()),
            "GET /health: Get \"/health\": unsupported protocol scheme \"\"");
  // A base that cannot be parsed fails while the request is being built, so the text starts with
  // "new GET request" and not with method and URL. The two cases below show the same for the other
  // methods.
  std::string bad = failureText(Platform(session, "http://[::1").Health());
  EXPECT_EQ(bad.rfind("new GET request: parse \"http://[::1/health\": ", 0), 0u) << bad;
  bad = failureText(Platform(session, "http://[::1").CreateWorkspace({}));
  EXPECT_EQ(bad.rfind("new POST request: parse ", 0), 0u) << bad;
  bad = failureText(Platform(session, "http://[::1").DeleteWorkspace("x"));
  EXPECT_EQ(bad.rfind("new DELETE request: parse ", 0), 0u) << bad;
}

TEST_F(PlatformClient, AuditStopsAtTheFirstFailure) {
  Platform p = platform();
  fake.on("GET", "/workspaces", Reply{500, "down"});
  auto r = p.AuditWorkspaces();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "audit workspaces: GET " + fake.url() + "/workspaces: HTTP 500 — down");
  // The agents were not asked for once the workspaces had failed.
  EXPECT_EQ(fake.requests().size(), 1u);

  // Now the first half succeeds and the unregistered /agents gives the fake's 404. The prefix
  // tells which half of the audit failed.
  fake.on("GET", "/workspaces", Reply{200, "[]"});
  r = p.AuditWorkspaces();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "audit agents: GET " + fake.url() + "/agents: HTTP 404 — 404 page not found\n");
}

// A sink that runs out of memory at one of its calls. libcurl's callbacks are
// where that happens, and an exception unwinding through libcurl's frames would
// end the process: it comes out of the operation once libcurl has returned.
class ExhaustedSink final : public ElementSink<Workspace> {
 public:
  // Picks the call that throws: expect(), which is told a size, or take(), which is handed
  // elements.
  enum At { expecting, taking };
  explicit ExhaustedSink(At at) : at_(at) {}
  void expect(size_t) override {
    // Thrown by hand, so the test meets the failure at a known point without using up memory.
    if (at_ == expecting) throw std::bad_alloc();
  }
  void take(std::span<const Workspace>, std::span<const std::string_view>) override {
    if (at_ == taking) throw std::bad_alloc();
  }
  void end() override {}

 private:
  At at_;
};

// A list large enough to arrive in many pieces, read on the list reader's
// threads while the transfer goes on.
std::string manyWorkspaces() {
  // 40,000 records with the identifiers ws-0 to ws-39999, about 1.87 million bytes in all. The
  // comma goes in front of each record but the first.
  std::string body = "[";
  for (int i = 0; i < 40000; ++i)
    body += (i ? ",{\"id\":\"ws-" : "{\"id\":\"ws-") + std::to_string(i) +
            "\",\"name\":\"n\",\"status\":\"online\"}";
  return body + "]";
}

// Counts the elements and keeps none. It leaves expect() out, which ElementSink allows, while
// take() and end() are given here.
class CountingSink final : public ElementSink<Workspace> {
 public:
  void take(std::span<const Workspace> elements, std::span<const std::string_view>) override {
    // Adds up, because one list may be handed over in several calls.
    taken += elements.size();
  }
  void end() override {}
  size_t taken = 0;
};

TEST_F(PlatformClient, AListIsReadOnThreadsOfItsOwnOnlyWhenTheSessionAllows) {
  fake.on("GET", "/workspaces", Reply{200, manyWorkspaces()});
  Platform p = platform();
  for (bool threads : {true, false}) {
    // Set after the Platform was made, and still obeyed: the setting is looked up in the session
    // when the list is read.
    session.listThreads = threads;
    CountingSink sink;
    auto list = p.ListWorkspaces(&sink);
    ASSERT_TRUE(list) << failureText(list);
    EXPECT_EQ(sink.taken, 40000u);
    // Describes the latest list only, so it is looked at before the next turn reads another.
    const ListCounts& counts = session.lastList;
    // Comparing with the flag checks both turns: some pieces on a thread when allowed, none when
    // not. Exact numbers would depend on how the transfer happened to be split.
    EXPECT_EQ(counts.piecesOnThread > 0, threads) << counts.piecesOnThread;
    EXPECT_EQ(counts.partsAccepted > 0, threads) << counts.partsAccepted;
  }
}

TEST_F(PlatformClient, ASinkThatRunsOutOfMemoryFailsTheOperationAfterTheTransfer) {
  fake.on("GET", "/workspaces", Reply{200, manyWorkspaces()});
  Platform p = platform();
  // Four runs: each throwing call with threads and without, since the exception takes a different
  // way out when the list is read on another thread.
  for (bool threads : {true, false})
    for (ExhaustedSink::At at : {ExhaustedSink::expecting, ExhaustedSink::taking}) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << ", at " << at);
      session.listThreads = threads;
      ExhaustedSink sink(at);
      // The exception has to arrive as the type that was thrown, not be turned into a failed
      // Result.
      EXPECT_THROW((void)p.ListWorkspaces(&sink), std::bad_alloc);
      // The session was left as an exchange leaves it.
      auto list = p.ListWorkspaces();
      ASSERT_TRUE(list) << failureText(list);
      EXPECT_EQ(list->items.size(), 40000u);
    }
}

}  // namespace
}  // namespace tarn::client
