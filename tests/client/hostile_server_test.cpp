// A platform that misbehaves on purpose: codings nobody asked for, bodies that
// expand without end, heads that contradict themselves. Each answer has one
// expected outcome; none may cost more memory or time than the program allows.

#include <gtest/gtest.h>

#include "client/http.h"
#include "client/http_body.h"
#include "support/fake_platform.h"
#include "support/test_server.h"

namespace tarn::client {
namespace {

using testing::gzipped;
using testing::RawReply;

// Folds the three ways an exchange can end into one string. An error without a response gives
// "send: ", a response whose body broke off gives "cut: ", and anything else gives "ok". The table
// test depends on the six characters of "send: " when it inserts the URL.
std::string outcome(const Result<HttpResponse>& o) {
  if (!o) return "send: " + o.error().message();
  if (o->readFailure.failed()) return "cut: " + o->readFailure->message();
  return "ok";
}

// `headers` is appended straight to the status line, so each field must begin with its own \r\n.
// The real body length is added last, even if `headers` already names one: passing
// "Content-Length: 3" with body "{}" sends both 3 and 2.
RawReply answer(std::string headers, std::string body, bool announceLength = true) {
  RawReply r;
  r.head = "HTTP/1.1 200 OK" + headers;
  if (announceLength) r.head += "\r\nContent-Length: " + std::to_string(body.size());
  // Without a length the body ends where the connection does.
  r.closeAfter = !announceLength;
  r.body = std::move(body);
  return r;
}

TEST(HostileServer, AnswersAndTheirOutcomes) {
  Session session;
  // 64 << 10 is 65536 bytes, so the cases with 65536 and 65537 bytes sit on either side of the
  // limit.
  session.settings.bodyCeiling = size_t{64} << 10;
  const std::string json = R"({"id":"w1"})";
  const std::string twice = gzipped(gzipped(json));
  // 8 MiB of zeros is 128 times the ceiling once inflated, yet small on the wire. It shows that
  // the ceiling counts inflated bytes.
  const std::string bomb = gzipped(std::string(size_t{8} << 20, '0'));
  const std::string gz = gzipped(json);
  // The explicit length is needed because the bytes include NULs.
  const std::string deflated("x\x9c\x03\0\0\0\0\x01", 8);
  struct Case {
    const char* name;
    RawReply reply;
    std::string want;      // "ok", or the failure; see outcome()
    std::string wantBody;  // when the body matters
  };
  // A body is inflated only when the head names exactly one gzip coding; stacked or unrequested
  // codings pass through as sent and still count as ok. Size limits and contradictory heads give
  // no response at all, whereas broken gzip gives a response with a read failure. Text inflated
  // before the fault is kept, as the "bytes after the gzip stream" case shows.
  const Case cases[] = {
      {"one gzip layer is undone", answer("\r\nContent-Encoding: gzip", gz), "ok", json},
      {"coding names ignore case", answer("\r\nContent-Encoding: GZip", gz), "ok", json},
      {"stacked gzip stays as sent", answer("\r\nContent-Encoding: gzip, gzip", twice), "ok", twice},
      {"stacked over two lines", answer("\r\nContent-Encoding: gzip\r\nContent-Encoding: gzip", twice), "ok",
       twice},
      {"deflate was not asked for", answer("\r\nContent-Encoding: deflate", deflated), "ok", deflated},
      {"br was not asked for", answer("\r\nContent-Encoding: br", "\x0b\x02\x80"), "ok", "\x0b\x02\x80"},
      {"zstd was not asked for", answer("\r\nContent-Encoding: zstd", gz), "ok", gz},
      {"body at the ceiling", answer("", std::string(65536, 'a'), false), "ok", std::string(65536, 'a')},
      {"body past the ceiling", answer("", std::string(65537, 'a'), false),
       "send: response body larger than 64 KiB", ""},
      {"length past the ceiling", answer("", std::string(65537, 'a')),
       "send: response body larger than 64 KiB", ""},
      {"gzip expanding past the ceiling", answer("\r\nContent-Encoding: gzip", bomb),
       "send: response body larger than 64 KiB", ""},
      {"invalid gzip", answer("\r\nContent-Encoding: gzip", "not gzip"), "cut: read body: invalid gzip data",
       ""},
      {"gzip stream cut short", answer("\r\nContent-Encoding: gzip", gz.substr(0, gz.size() - 4)),
       "cut: read body: invalid gzip data", ""},
      {"bytes after the gzip stream", answer("\r\nContent-Encoding: gzip", gz + "junk"),
       "cut: read body: invalid gzip data", json},
      {"unsolicited 101",
       RawReply{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade", json},
       "send: unsolicited 101 Switching Protocols", ""},
      {"two different lengths", answer("\r\nContent-Length: 3", "{}"), "send: malformed HTTP response", ""},
      {"a list of two lengths", answer("\r\nContent-Length: 2, 3", "{}", false),
       "send: malformed HTTP response", ""},
      {"the same length twice", answer("\r\nContent-Length: 2", "{}"), "ok", "{}"},
      {"a header line of 200 KB", answer("\r\nX-Big: " + std::string(200'000, 'a'), "{}"),
       "send: response head too large", ""},
  };
  // Each case gets a fresh server but shares the session, so a bad answer must not spoil the
  // exchange after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestServer server([&](const testing::Recorded&) { return c.reply; });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    Result<HttpResponse> o = exchange(session, {}, {"GET", url, std::nullopt});
    std::string want = c.want;
    if (want.starts_with("send: ")) want.insert(6, "Get \"" + url + "\": ");
    EXPECT_EQ(outcome(o), want);
    if (o && !c.wantBody.empty()) {
      EXPECT_EQ(o->body, c.wantBody);
    }
    // Exactly one request shows that a bad answer is not retried.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "gzip");
  }
}

// The body follows the fields of the final head alone: not those of an interim
// answer before it or of trailers after it, nor those of an earlier redirect
// hop or an earlier answer on the same connection.
TEST(HostileServer, OnlyTheFinalHeadsOwnFieldsCount) {
  Session session;
  const std::string json = R"({"id":"w1"})";
  const std::string gz = gzipped(json);
  const std::string twice = gzipped(gz);
  struct Case {
    const char* name;
    RawReply reply;
    std::string want;  // "ok", or the failure; see outcome()
    std::string wantBody;
  };
  // The interim answer carries lengths "1, 2", which would be malformed in a final head. `json` is
  // 11 bytes, hence the length 11 and the chunk size b in hex. In the folded case, missing the
  // continuation would undo one layer and yield `gz` instead of `twice`.
  const Case cases[] = {
      {"an interim answer's fields",
       RawReply{"HTTP/1.1 103 Early Hints\r\nContent-Encoding: gzip\r\nContent-Length: 1, 2\r\n\r\n"
                "HTTP/1.1 200 OK\r\nContent-Length: 11",
                json},
       "ok", json},
      {"the final coding after an interim answer",
       RawReply{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(gz.size()),
                gz},
       "ok", json},
      {"trailers",
       RawReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked",
                "b\r\n" + json + "\r\n0\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n"},
       "ok", json},
      // A folded line continues the field it follows: two codings here.
      {"a folded coding", answer("\r\nContent-Encoding: gzip\r\n , gzip", twice), "ok", twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestServer server([&](const testing::Recorded&) { return c.reply; });
    Result<HttpResponse> o = exchange(
        session, {}, {"GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/x", std::nullopt});
    EXPECT_EQ(outcome(o), c.want);
    EXPECT_EQ(o->body, c.wantBody);
  }

  testing::TestServer server([&](const testing::Recorded& r) {
    if (r.target == "/hop")
      return RawReply{"HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Encoding: gzip\r\nContent-Length: 0",
                      ""};
    return r.target == "/gzip" ? answer("\r\nContent-Encoding: gzip", gz) : answer("", json);
  });
  // The order matters. /plain after /gzip fails if the coding is remembered, since plain JSON is
  // not gzip; /hop fails if the redirect's coding leaks into the answer it leads to. The last
  // /gzip shows that a coding is picked up again afterwards.
  for (const char* path : {"/gzip", "/plain", "/hop", "/gzip"}) {
    SCOPED_TRACE(path);
    Result<HttpResponse> o = exchange(
        session, {}, {"GET", "http://127.0.0.1:" + std::to_string(server.port()) + path, std::nullopt});
    EXPECT_EQ(outcome(o), "ok");
    EXPECT_EQ(o->body, json);
  }
}

TEST(HostileServer, CeilingSetting) {
  struct Case {
    const char* set;
    std::optional<size_t> want;
  };
  // Units are powers of 1024, so "10k" is 10 * 1024 = 10240; letter case and surrounding blanks do
  // not matter. Zero, negatives, fractions and unknown units are rejected, as is a number too
  // large for 64 bits.
  const Case cases[] = {
      {"", defaultBodyCeiling},
      {"1500000", 1500000},
      {"512M", size_t{512} << 20},
      {"4GiB", size_t{4} << 30},
      {" 2 g ", size_t{2} << 30},
      {"10k", 10240},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"1.5G", std::nullopt},
      {"12 parsecs", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Result<size_t> got = parseBodyCeiling(c.set);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      // rfind with position 0 tests for a prefix, leaving the rest of the message free to change.
      EXPECT_EQ(got.error().message().rfind(
                    std::string(bodyCeilingVariable) + " \"" + c.set + "\" is not a size", 0),
                0u);
    }
  }
  // A setting that is not a size stops the request before anything is sent.
  Session session;
  // The setting holds the parse failure itself, which surfaces only when an exchange is attempted.
  session.settings.bodyCeiling = parseBodyCeiling("lots");
  testing::FakePlatform fake;
  Result<HttpResponse> o = exchange(session, {}, {"GET", fake.url() + "/x", std::nullopt});
  ASSERT_FALSE(o);
  EXPECT_TRUE(fake.requests().empty());
}

// Bodies of exchanges in flight at once share the ceiling: many lanes of
// inflating answers cost no more than one may.
TEST(HostileServer, BodiesInFlightTogetherStayUnderTheCeiling) {
  // Every body given this pointer adds to the one counter, so it is declared first and outlives
  // them.
  size_t inFlight = 0;
  const auto never = ResponseBody::Clock::time_point::max();
  ResponseBody first(1000, 16, never, &inFlight), second(1000, 16, never, &inFlight);
  ASSERT_TRUE(first.headEnd(200, "", "") && second.headEnd(200, "", ""));
  EXPECT_TRUE(first.append(std::string(600, 'a')));
  EXPECT_TRUE(second.append(std::string(400, 'b')));
  EXPECT_EQ(inFlight, 1000u);
  // 600 + 400 has filled the shared 1000, so one more byte is refused although `second` alone
  // holds only 400. The refused byte is not counted: finishing `first` leaves exactly 400.
  EXPECT_FALSE(second.append("b"));
  EXPECT_EQ(second.refusal, "response bodies in flight together larger than 1000 bytes");
  // A finished body no longer counts, nor one that is dropped.
  first.finish(true);
  EXPECT_EQ(inFlight, 400u);
  {
    ResponseBody third(1000, 16, never, &inFlight);
    ASSERT_TRUE(third.headEnd(200, "gzip", ""));
    EXPECT_TRUE(third.append(gzipped(std::string(600, 'c'))));
    // Moving carries the 600 inflated bytes' share along without counting them twice. Both objects
    // die at the brace, and the return to 400 shows the share is given back once.
    ResponseBody moved = std::move(third);
    EXPECT_EQ(inFlight, 1000u);
  }
  EXPECT_EQ(inFlight, 400u);
  // Alone, a body still has the whole ceiling and its own message.
  ResponseBody alone(1000, 16, never);
  ASSERT_TRUE(alone.headEnd(200, "", ""));
  EXPECT_FALSE(alone.append(std::string(1001, 'd')));
  EXPECT_EQ(alone.refusal, "response body larger than 1000 bytes");
}

TEST(HostileServer, SizesAreWrittenInTheirLargestWholeUnit) {
  EXPECT_EQ(sizeText(size_t{1} << 30), "1 GiB");
  // 3 << 29 is 1.5 GiB, not a whole number, so it drops to 1536 MiB. Likewise 1500000 is not a
  // multiple of 1024 and stays in bytes.
  EXPECT_EQ(sizeText(size_t{3} << 29), "1536 MiB");
  EXPECT_EQ(sizeText(10240), "10 KiB");
  EXPECT_EQ(sizeText(1500000), "1500000 bytes");
}

TEST(HostileServer, InflatingStopsAtTheDeadline) {
  // The deadline is the moment of construction, so it has passed before any data arrives. The
  // timeout is recorded in `cut`, unlike the size limits above, which fill `refusal`, and no
  // inflated bytes are kept.
  ResponseBody body(defaultBodyCeiling, responsePadding, ResponseBody::Clock::now());
  ASSERT_TRUE(body.headEnd(200, "gzip", ""));
  EXPECT_FALSE(body.append(gzipped(std::string(1 << 20, '0'))));
  EXPECT_EQ(body.cut, "read body: timeout");
  EXPECT_EQ(body.bytes, "");
}

}  // namespace
}  // namespace tarn::client
