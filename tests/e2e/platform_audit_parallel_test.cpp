// `platform audit --parallel N` against the fake platform: the same bytes as the
// one-by-one run for every N, never more than N requests in flight, the agent
// list among them, the option's limits, a trace line per request, and the
// progress line on a terminal only, with a hint when it goes one by one.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

using Strings = std::vector<std::string>;

Strings sorted(Strings v) {
  std::sort(v.begin(), v.end());
  return v;
}

Reply slow(std::string body, int ms) {
  Reply r{200, std::move(body)};
  r.headDelayMs = ms;
  return r;
}

// A list of workspaces with the given IDs, each named after its place.
std::string workspaceList(const Strings& ids) {
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i)
    list += std::string(i ? "," : "") + R"({"id":")" + ids[i] + R"(","name":"n)" + std::to_string(i) +
            R"(","status":")" + (i % 3 ? "running" : "stopped") + R"("})";
  return list + "]";
}

TEST(PlatformAuditParallel, SameBytesAsOneByOneForEveryN) {
  struct Fixture {
    const char* name;
    std::string workspaces;
    std::string agents;
    bool unread;  // some delegation requests fail
  };
  // Slow answers early in the list, fast ones after them, failures of every
  // kind in between, and IDs that come more than once.
  const Strings ids = {"slow", "w1", "fail", "w2", "slow", "junk", "w1", "none", "gone", "w3", "null", "w2"};
  const Fixture fixtures[] = {
      {"mixed", workspaceList(ids),
       R"([{"id":"a1","workspace_id":"w1"},{"id":"a2","workspace_id":"slow"},{"id":"a3"}])", true},
      {"empty list, null agents", "[]", "null", false},
      {"null agents", workspaceList({"w1", "w2", "w1"}), "null", false},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    FakePlatform p;
    p.on("GET", "/workspaces", {.body = f.workspaces});
    p.on("GET", "/agents", {.body = f.agents});
    p.on("GET", "/workspaces/slow/delegations", slow("[{},{},{}]", 300));
    p.on("GET", "/workspaces/w1/delegations", {.body = "[{}]"});
    p.on("GET", "/workspaces/w2/delegations", slow("[{},{}]", 60));
    p.on("GET", "/workspaces/w3/delegations", {.body = "[]"});
    p.on("GET", "/workspaces/null/delegations", {.body = "null"});
    p.on("GET", "/workspaces/fail/delegations", {.status = 500, .body = "boom"});
    p.on("GET", "/workspaces/junk/delegations", {.body = "{\"not\":\"a list\"}"});
    p.on("GET", "/workspaces/gone/delegations", slow("[{}", 100));  // cut short: does not decode
    for (const char* format : {"table", "json"}) {
      SCOPED_TRACE(format);
      size_t before = p.requests().size();
      RunResult one = tarnAt(p, {"platform", "audit", "-o", format});
      ASSERT_EQ(one.status, 0) << one.err;
      // The first failure in list order, whichever settled first.
      EXPECT_EQ(one.err, f.unread ? "warning: 4 of 12 delegation requests failed (first: GET " + p.url() +
                                        "/workspaces/fail/delegations: HTTP 500 — boom); those workspaces "
                                        "show 0 delegations\n"
                                  : "");
      const Strings all = targets(p);
      const Strings oneByOne(all.begin() + static_cast<long>(before), all.end());
      for (const char* n : {"2", "7", "64"}) {
        SCOPED_TRACE(n);
        before = p.requests().size();
        expectOut(tarnAt(p, {"platform", "audit", "-o", format, "--parallel", n}), one.out, one.err);
        const Strings now = targets(p);
        const Strings these(now.begin() + static_cast<long>(before), now.end());
        // The workspace list first, then the same requests in any order: the
        // agent list travels with the delegations.
        ASSERT_GE(these.size(), 2u);
        EXPECT_EQ(these[0], "GET /workspaces");
        EXPECT_EQ(sorted(these), sorted(oneByOne));
      }
    }
  }
}

TEST(PlatformAuditParallel, TheMapKeepsListOrderForRepeatedIDs) {
  // The first request for "d" is answered late, the second at once: taken as
  // they come, the earlier answer would win.
  struct Case {
    const char* name;
    Reply second;
    const char* map;
  };
  const Case cases[] = {
      {"later success wins", {.body = "[{}]"}, R"({"d":1,"f":0})"},
      {"later failure is ignored", {.status = 503}, R"({"d":3,"f":0})"},
  };
  for (const Case& c : cases) {
    for (const char* n : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", --parallel " + n);
      FakePlatform p;
      p.on("GET", "/workspaces", {.body = workspaceList({"d", "f", "d"})});
      p.on("GET", "/agents", {.body = "[]"});
      // With two places, the second "d" waits for "f", so it arrives second.
      p.onEach("GET", "/workspaces/d/delegations", {slow("[{},{},{}]", 600), c.second});
      p.on("GET", "/workspaces/f/delegations", slow("[]", 200));
      RunResult r = tarnAt(p, {"platform", "audit", "-o", "json", "--parallel", n});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(std::string(R"("delegations_by_workspace":)") + c.map), std::string::npos)
          << r.out;
    }
  }
}

TEST(PlatformAuditParallel, NeverMoreThanNInFlight) {
  Strings ids;
  for (int i = 0; i < 40; ++i) ids.push_back("w" + std::to_string(i));
  for (int n : {1, 4, 16}) {
    SCOPED_TRACE(n);
    FakePlatform p;
    p.on("GET", "/workspaces", {.body = workspaceList(ids)});
    p.on("GET", "/agents", {.body = "[]"});
    for (const std::string& id : ids) p.on("GET", "/workspaces/" + id + "/delegations", slow("[]", 50));
    RunResult r = tarnAt(p, {"platform", "audit", "--parallel", std::to_string(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.requests().size(), 42u);
    EXPECT_LE(p.peakInFlight(), n);
    if (n > 1) {
      EXPECT_GT(p.peakInFlight(), 1);
    }
    // Plain HTTP/1.1: a connection per place at most, each kept for the next request.
    EXPECT_LE(p.connections(), n);
  }
}

TEST(PlatformAuditParallel, AgentListTravelsWithTheDelegations) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = workspaceList({"w1", "w2", "w3"})});
  p.on("GET", "/agents", slow(R"([{"id":"a1","workspace_id":"w2"}])", 300));
  p.on("GET", "/workspaces/w1/delegations", slow("[{}]", 300));
  p.on("GET", "/workspaces/w2/delegations", slow("[]", 300));
  p.on("GET", "/workspaces/w3/delegations", slow("[{},{}]", 300));
  RunResult one = tarnAt(p, {"platform", "audit"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(p.peakInFlight(), 1);
  RunResult four = tarnAt(p, {"platform", "audit", "--parallel", "4"});
  expectOut(four, one.out);
  EXPECT_EQ(p.peakInFlight(), 4);

  // Its failure is the audit's, whatever the delegations said; nothing is written.
  p.on("GET", "/agents", {.status = 500, .body = "boom"});
  for (const char* n : {"1", "4"}) {
    SCOPED_TRACE(n);
    expectErr(tarnAt(p, {"platform", "audit", "--parallel", n}), 1,
              "platform audit: audit agents: GET " + p.url() + "/agents: HTTP 500 — boom\n");
  }
}

TEST(PlatformAuditParallel, OptionOutsideItsRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "must be from 1 to 64"},
      {"65", "must be from 1 to 64"},
      {"-1", "must be from 1 to 64"},
      {"x", "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"1.5", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"", "strconv.ParseInt: parsing \"\": invalid syntax"},
  };
  for (const auto& [value, why] : cases) {
    SCOPED_TRACE(value);
    // No request may leave: the base URL points at a closed port.
    expectErr(runTarn({"--api-url", "http://127.0.0.1:1", "platform", "audit", "--parallel", value}), 2,
              "invalid argument \"" + std::string(value) + "\" for \"--parallel\" flag: " + why + "\n");
  }
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  p.on("GET", "/agents", {.body = "[]"});
  for (const char* edge : {"1", "64"})
    EXPECT_EQ(tarnAt(p, {"platform", "audit", "--parallel", edge}).status, 0);
}

TEST(PlatformAuditParallel, VerboseTracesEveryRequest) {
  FakePlatform p;
  const Strings ids = {"a", "b", "c", "a", "d"};
  p.on("GET", "/workspaces", {.body = workspaceList(ids)});
  p.on("GET", "/agents", {.body = "[]"});
  p.on("GET", "/workspaces/a/delegations", slow("[]", 100));
  RunResult r = tarnAt(p, {"platform", "audit", "-v", "--parallel", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  Strings lines;
  for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.err.substr(at, end - at));
  Strings traced;
  for (const std::string& line : lines) {
    const std::string start = "DEBUG GET " + p.url();
    if (line.rfind(start, 0) == 0)
      traced.push_back(line.substr(start.size(), line.find(": HTTP") - start.size()));
  }
  EXPECT_EQ(sorted(traced),
            sorted({"/workspaces", "/agents", "/workspaces/a/delegations", "/workspaces/b/delegations",
                    "/workspaces/c/delegations", "/workspaces/a/delegations", "/workspaces/d/delegations"}));
}

TEST(PlatformAuditParallel, ProgressOnATerminalOnly) {
  FakePlatform p;
  p.on("GET", "/agents", {.body = "[]"});
  p.on("GET", "/workspaces/w/delegations", slow("[]", 10));
  const std::string many = workspaceList(Strings(250, "w"));
  p.on("GET", "/workspaces", {.body = many});
  RunResult plain = tarnAt(p, {"platform", "audit", "--parallel", "2"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");

  RunResult shown = tarnAt(p, {"platform", "audit", "--parallel", "2"},
                           {.env = {{"TERM", "xterm"}}, .stderrTerminal = true});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, plain.out);
  // Redrawn in place, then erased: the terminal is left as it was.
  ASSERT_EQ(shown.err.rfind("\r", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find("platform audit: "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("/250, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" left\x1b[K"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
  // Asked for, it goes without the hint that one at a time gets.
  EXPECT_EQ(shown.err.find("--parallel"), std::string::npos) << shown.err;
  RunResult hinted = tarnAt(p, {"platform", "audit"}, {.env = {{"TERM", "xterm"}}, .stderrTerminal = true});
  ASSERT_EQ(hinted.status, 0) << hinted.err;
  EXPECT_NE(hinted.err.find(" left (one at a time; --parallel 8 is faster)\x1b[K"), std::string::npos)
      << hinted.err;

  // The trace lines of --verbose stand in for it.
  RunResult traced = tarnAt(p, {"platform", "audit", "--parallel", "8", "-v"},
                            {.env = {{"TERM", "xterm"}}, .stderrTerminal = true});
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.err.find('\r'), std::string::npos) << traced.err;
  EXPECT_NE(traced.err.find("DEBUG GET "), std::string::npos) << traced.err;

  // A list that fits on a screen goes without.
  p.on("GET", "/workspaces", {.body = workspaceList(Strings(200, "w"))});
  RunResult few = tarnAt(p, {"platform", "audit", "--parallel", "2"},
                         {.env = {{"TERM", "xterm"}}, .stderrTerminal = true});
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_EQ(few.err, "");
}

}  // namespace
}  // namespace tarn::testing
