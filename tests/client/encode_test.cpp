/*
 * Checks JSON encoding of client records in two ways: by comparing exact output text, and by
 * decoding that output and comparing fields. The exact checks pair a filled record with a default
 * one, which fixes both member order and which members vanish when unset. The round trips cover
 * text and numbers that are easy to damage, where equality after decoding matters more than the
 * spelling in between. Records decoded here point into the shared `bodies` store, so it has to
 * outlive them.
 */
#include "client/encode.h"

#include <gtest/gtest.h>

#include <string>

#include "client/decode.h"

namespace tarn::client {
namespace {

template <class T>
std::string json(const T& value) {
  // The sink is declared before the writer that holds it. finish() is checked with EXPECT, so a
  // failed write is reported while the partial text still reaches the caller's comparison.
  StringSink sink;
  text::JsonWriter w(sink);
  encode(w, value);
  EXPECT_FALSE(w.finish().failed());
  return sink.data;
}

TEST(EncodeWorkspace, AllAndNoOptionalMembers) {
  Workspace w{"ws-1", "Alpha",          "running", "researcher",
              "ws-0", "claude-code",    "/srv/a",  "2026-01-02T03:04:05Z",
              2,      Canvas{1.5, -200}};
  EXPECT_EQ(
      json(w),
      R"({"id":"ws-1","name":"Alpha","status":"running","role":"researcher","parent_id":"ws-0",)"
      R"("runtime":"claude-code","workspace_dir":"/srv/a","created_at":"2026-01-02T03:04:05Z","tier":2,)"
      R"("canvas":{"x":1.5,"y":-200}})");
  // id, name and status are written even when blank; the other members disappear when unset.
  EXPECT_EQ(json(Workspace{}), R"({"id":"","name":"","status":""})");
  // A canvas at the origin is still a canvas; a negative tier is still set.
  Workspace v;
  v.Tier = -1;
  v.Canvas = Canvas{};
  EXPECT_EQ(json(v), R"({"id":"","name":"","status":"","tier":-1,"canvas":{"x":0,"y":0}})");
}

TEST(EncodeAgent, AllAndNoOptionalMembers) {
  Agent a{"ag-1", "scout", "ws-1", "idle", "model-x", "deepagents", "2026-01-02"};
  EXPECT_EQ(json(a), R"({"id":"ag-1","name":"scout","workspace_id":"ws-1","status":"idle","model":"model-x",)"
                     R"("runtime":"deepagents","created_at":"2026-01-02"})");
  EXPECT_EQ(json(Agent{}), R"({"id":"","name":"","status":""})");
}

TEST(EncodeHealth, AllAndNoOptionalMembers) {
  EXPECT_EQ(json(PlatformHealth{"ok", "1.4.2", "3h2m", "ok"}),
            R"({"status":"ok","version":"1.4.2","uptime":"3h2m","database":"ok"})");
  EXPECT_EQ(json(PlatformHealth{}), R"({"status":""})");
}

TEST(EncodeCreateRequest, AllAndNoOptionalMembers) {
  CreateWorkspaceRequest r{"demo", "researcher", "starter", 3, "ws-0", "claude-code", "/srv/demo"};
  EXPECT_EQ(json(r), R"({"name":"demo","role":"researcher","template":"starter","tier":3,"parent_id":"ws-0",)"
                     R"("runtime":"claude-code","workspace_dir":"/srv/demo"})");
  EXPECT_EQ(json(CreateWorkspaceRequest{}), R"({"name":""})");
  CreateWorkspaceRequest html;
  html.Name = "<b>&</b>";
  EXPECT_EQ(json(html), R"({"name":"\u003cb\u003e\u0026\u003c/b\u003e"})");
}

TEST(EncodeList, AbsentIsNullEmptyIsArray) {
  List<Agent> absent;
  // The flag, not an empty `items`, selects null.
  absent.absent = true;
  EXPECT_EQ(json(absent), "null");
  EXPECT_EQ(json(List<Agent>{}), "[]");
  List<Agent> two;
  two.items = {Agent{"a", "", "", "", "", "", ""}, Agent{"b", "", "", "", "", "", ""}};
  EXPECT_EQ(json(two), R"([{"id":"a","name":"","status":""},{"id":"b","name":"","status":""}])");
}

// The bodies the decoded records of these tests point into.
BodyStore bodies;

TEST(EncodeRoundTrip, AwkwardTextComesBackAsItWas) {
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NUL; a plain literal would end the string there.
  const std::string texts[] = {
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t \x01\x1f and NUL \0 end"s,
      "html <script>&amp;</script>",
      "separators \xE2\x80\xA8 \xE2\x80\xA9",
      "non-ASCII \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
      "",
  };
  for (const std::string& t : texts) {
    Workspace w;
    w.ID = t;
    w.Name = t;
    Workspace back;
    ASSERT_FALSE(decode(json(w), bodies, back).failed()) << json(w);
    EXPECT_EQ(back.ID, t);
    EXPECT_EQ(back.Name, t);
  }
  // Invalid UTF-8 is written as U+FFFD, so it comes back as that.
  Workspace bad;
  // The literal is split because `\xFFb` would be read as one longer hex escape.
  bad.ID =
      "a\xFF"
      "b";
  Workspace back;
  ASSERT_FALSE(decode(json(bad), bodies, back).failed());
  EXPECT_EQ(back.ID,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(EncodeRoundTrip, NumbersComeBackExactly) {
  Workspace w;
  // The lowest int64 has no positive counterpart, so reading its digits first and negating
  // afterwards would overflow.
  w.Tier = INT64_MIN;
  // 0.1 has no exact binary form; it compares equal only if enough digits were written.
  w.Canvas = Canvas{0.1, 1e300};
  Workspace back;
  ASSERT_FALSE(decode(json(w), bodies, back).failed());
  EXPECT_EQ(back.Tier, INT64_MIN);
  ASSERT_TRUE(back.Canvas);
  EXPECT_EQ(back.Canvas->X, 0.1);
  EXPECT_EQ(back.Canvas->Y, 1e300);
}

}  // namespace
}  // namespace tarn::client
