// The exchange against the fake platform: what reaches the wire, redirects,
// time-outs, cut bodies, connection reuse and the wording of failures.

#include "client/http.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/tls_server.h"

namespace tarn::client {
namespace {

using std::chrono::milliseconds;
using testing::FakePlatform;
using testing::Recorded;
using testing::Reply;

// Sends requests through exchange() to a FakePlatform and checks both ends: the Result the caller
// gets, and the requests and connections the fake recorded. Replies are registered first with on()
// or redirect(); send() then puts the fake's URL before the target and uses the fixture's session.
// Session and fake are new for each test but shared by its sends, so reuse of a connection can be
// counted. A failure before the response head is an error in the Result, while a body that breaks
// off still gives a success that carries a readFailure.
class Exchange : public ::testing::Test {
 protected:
  // The target is appended to the fake's URL as it stands, so it must bring its own leading slash.
  // A body of nullopt and an empty body are different requests, which is why the parameter is
  // optional.
  Result<HttpResponse> send(std::string method, const std::string& target,
                            std::optional<std::string> body = std::nullopt, HttpClient client = {}) {
    return exchange(session, client, {std::move(method), fake.url() + target, std::move(body)});
  }

  // Kept for the whole test, so a connection opened by one send() can serve the next.
  Session session;
  FakePlatform fake;
};

// Gives an empty string for success, so ASSERT_EQ(failure(o), "") both prints the message when an
// exchange fails and ends the test before o-> is used on an error.
std::string failure(const Result<HttpResponse>& o) { return o ? "" : o.error().message(); }

// A POST with no body still announces a length of 0 but no content type; a POST with an empty body
// sends both. GET and DELETE without a body send neither header.
TEST_F(Exchange, HeadersOnTheWire) {
  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string> body;
    // In this field and the next, nullopt means the header must be absent, which is not the same
    // as present and empty.
    std::optional<std::string> contentType;
    std::optional<std::string> contentLength;
  };
  const std::string big(1536 * 1024, 'x');  // above the size where libcurl would send Expect
  const Case cases[] = {
      {"get", "GET", std::nullopt, std::nullopt, std::nullopt},
      {"delete", "DELETE", std::nullopt, std::nullopt, std::nullopt},
      {"post without body", "POST", std::nullopt, std::nullopt, "0"},
      {"post with empty body", "POST", "", "application/json", "0"},
      {"post with body", "POST", R"({"name":"a"})", "application/json", "12"},
      {"post with large body", "POST", big, "application/json", std::to_string(big.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fake for each row starts with an empty log, so the single entry in reqs belongs to this
    // row.
    FakePlatform f;
    f.on(c.method, "/x", Reply{200, "ok"});
    Result<HttpResponse> o = exchange(session, {}, {c.method, f.url() + "/x", c.body});
    ASSERT_EQ(failure(o), "");
    EXPECT_EQ(o->status, 200);
    EXPECT_EQ(o->body, "ok");
    const std::vector<Recorded> reqs = f.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const Recorded& r = reqs[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/x");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Content-Type"), c.contentType);
    EXPECT_EQ(r.header("Content-Length"), c.contentLength);
    // No body and an empty body look the same here; the two headers checked above tell them apart.
    EXPECT_EQ(r.body, c.body.value_or(""));
    // libcurl adds an Accept header by default, so its absence has to be arranged and is worth
    // checking.
    EXPECT_EQ(r.header("Accept"), std::nullopt);
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    // The body's length is known beforehand, so even the large one goes out with a Content-Length
    // and not in chunks.
    EXPECT_EQ(r.header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(r.header("User-Agent"), "tarn/dev");
    EXPECT_EQ(r.header("Cookie"), std::nullopt);
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
  }
}

// The name comes from the session; one that leaves it alone sends tarn/dev, as the test above
// expects.
TEST_F(Exchange, UserAgentNamesTheVersion) {
  session.userAgent = "tarn/1.2.3";
  Result<HttpResponse> o = send("GET", "/x");
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(fake.requests().at(0).header("User-Agent"), "tarn/1.2.3");
}

// libcurl by default removes dot segments before sending, so "/a/../b/./c" would arrive as "/b/c".
// None of these targets has a registered reply: the fake answers 404, which is still a successful
// exchange.
TEST_F(Exchange, PathIsSentAsGiven) {
  for (std::string target : {"//health", "/a/../b/./c", "/workspaces/x%2Fy?confirm=true", "/a?b=c&d"}) {
    ASSERT_EQ(failure(send("GET", target)), "");
    EXPECT_EQ(fake.requests().back().target, target);
  }
  // Bytes that cannot stand in a request line travel percent-encoded.
  ASSERT_EQ(failure(send("GET", "/a b/\xc3\xa9")), "");
  // The space becomes %20 and the two UTF-8 bytes of the accented letter become %C3%A9, one escape
  // for each byte.
  EXPECT_EQ(fake.requests().back().target, "/a%20b/%C3%A9");
}

// A status of 503 or 404 is no failure at this level: the exchange hands it over with its body and
// leaves the judgement to the caller.
TEST_F(Exchange, StatusAndBodyComeBackUnchanged) {
  fake.on("GET", "/e", Reply{503, "line one\nline two\n"});
  fake.on("GET", "/empty", Reply{204, ""});
  Result<HttpResponse> e = send("GET", "/e");
  EXPECT_EQ(e->status, 503);
  EXPECT_EQ(e->body, "line one\nline two\n");
  Result<HttpResponse> empty = send("GET", "/empty");
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(empty->body, "");
  // A body that is empty by right must not be taken for one that was cut short.
  EXPECT_FALSE(empty->readFailure.failed());
  Result<HttpResponse> missing = send("GET", "/nothing");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
}

TEST_F(Exchange, BodyKeepsPaddingForTheParser) {
  // The spare room is capacity beyond size(), so it must hold for each length: a string of 0 or 1
  // bytes and one grown to 1 MiB get their capacity in different ways.
  for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{1} << 20}) {
    fake.on("GET", "/b", Reply{200, std::string(size, 'a')});
    Result<HttpResponse> o = send("GET", "/b");
    ASSERT_EQ(o->body.size(), size);
    EXPECT_GE(o->body.capacity() - o->body.size(), responsePadding);
  }
}

TEST_F(Exchange, GzipBodyArrivesDecoded) {
  // 10,013 bytes that compress to very little. Room reserved by the size on the wire would be far
  // too small, so the padding check below must hold for the decoded length.
  std::string json = "[" + std::string(10000, ' ') + "{\"id\":\"w1\"}]";
  fake.on("GET", "/workspaces", Reply{200, json, {}, true});
  Result<HttpResponse> o = send("GET", "/workspaces");
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(o->body, json);
  EXPECT_FALSE(o->readFailure.failed());
  EXPECT_GE(o->body.capacity() - o->body.size(), responsePadding);
}

// 301, 302 and 303 turn POST and DELETE into GET and drop the body; 307 and 308 repeat the method
// and any body. bodyKept is false for DELETE under 307 and 308 because that request had no body to
// begin with.
TEST_F(Exchange, RedirectsByStatusAndMethod) {
  struct Case {
    int status;
    const char* method;
    const char* thenMethod;
    bool bodyKept;
  };
  const Case cases[] = {
      {301, "GET", "GET", false},    {302, "GET", "GET", false},       {303, "GET", "GET", false},
      {307, "GET", "GET", false},    {308, "GET", "GET", false},       {301, "POST", "GET", false},
      {302, "POST", "GET", false},   {303, "POST", "GET", false},      {307, "POST", "POST", true},
      {308, "POST", "POST", true},   {301, "DELETE", "GET", false},    {302, "DELETE", "GET", false},
      {303, "DELETE", "GET", false}, {307, "DELETE", "DELETE", false}, {308, "DELETE", "DELETE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    FakePlatform f;
    f.redirect(c.method, "/from", c.status, "/to");
    // Only the expected method is registered for /to, so a second request with the wrong one gets
    // a 404 and fails the status check.
    f.on(c.thenMethod, "/to", Reply{200, "there"});
    std::optional<std::string> body;
    if (std::string(c.method) == "POST") body = R"({"a":1})";
    Result<HttpResponse> o = exchange(session, {}, {c.method, f.url() + "/from", body});
    ASSERT_EQ(failure(o), "");
    EXPECT_EQ(o->status, 200);
    EXPECT_EQ(o->body, "there");
    auto reqs = f.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, c.thenMethod);
    EXPECT_EQ(reqs[1].target, "/to");
    if (c.bodyKept) {
      EXPECT_EQ(reqs[1].body, R"({"a":1})");
      EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
      EXPECT_EQ(reqs[1].header("Content-Length"), "7");
    } else {
      // The content headers must go with the body: a GET that still announced 7 bytes would leave
      // the server waiting for them.
      EXPECT_EQ(reqs[1].body, "");
      EXPECT_EQ(reqs[1].header("Content-Type"), std::nullopt);
      EXPECT_EQ(reqs[1].header("Content-Length"), std::nullopt);
    }
    // The redirect's answer must be finished with properly, or the second request would need a
    // connection of its own.
    EXPECT_EQ(f.connections(), 1);
  }
}

// Repeating a POST that had no body must repeat its explicit zero length too, without making up a
// content type.
TEST_F(Exchange, BodilessPostKeepsItsZeroLengthOn307) {
  fake.redirect("POST", "/restart", 307, "/restart2");
  fake.on("POST", "/restart2", Reply{200, ""});
  ASSERT_EQ(failure(send("POST", "/restart")), "");
  auto second = fake.requests().at(1);
  EXPECT_EQ(second.method, "POST");
  EXPECT_EQ(second.header("Content-Length"), "0");
  EXPECT_EQ(second.header("Content-Type"), std::nullopt);
}

// A Location header alone does not cause a redirect: 304 and 300 come back as answers. Nor does
// the status alone: a 302 without a Location comes back with its body.
TEST_F(Exchange, OtherRedirectAnswersAreNotFollowed) {
  fake.on("GET", "/304", Reply{304, "", {{"Location", "/elsewhere"}}});
  fake.on("GET", "/300", Reply{300, "choices", {{"Location", "/elsewhere"}}});
  fake.on("GET", "/302bare", Reply{302, "moved"});
  EXPECT_EQ(send("GET", "/304").value().status, 304);
  Result<HttpResponse> o300 = send("GET", "/300");
  EXPECT_EQ(o300->status, 300);
  EXPECT_EQ(o300->body, "choices");
  Result<HttpResponse> bare = send("GET", "/302bare");
  EXPECT_EQ(bare->status, 302);
  EXPECT_EQ(bare->body, "moved");
  // One request for each send, so /elsewhere was never asked for.
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(Exchange, RedirectToAnotherServerAndAbsoluteLocation) {
  FakePlatform other;
  other.on("GET", "/health", Reply{200, "other"});
  fake.redirect("GET", "/health", 302, other.url() + "/health");
  Result<HttpResponse> o = send("GET", "/health");
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(o->body, "other");
  // The first fake gives only a relative or absolute Location; the count here shows that the
  // absolute one led to the other server.
  EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(Exchange, TenRequestsInARowAtMost) {
  // The last turn registers /r9 to /r10, and the reply below replaces it: the latest registration
  // for a method and target wins. The limit counts requests, so /r0 to /r9 makes ten with nine
  // redirects between them.
  for (int i = 0; i < 10; ++i)
    fake.redirect("GET", "/r" + std::to_string(i), 302, "/r" + std::to_string(i + 1));
  fake.on("GET", "/r9", Reply{200, "nine"});
  // Nine redirects: the tenth request gets the answer.
  Result<HttpResponse> nine = send("GET", "/r0");
  ASSERT_EQ(failure(nine), "");
  EXPECT_EQ(nine->body, "nine");
  EXPECT_EQ(fake.requests().size(), 10u);

  // The tenth request answered with a redirect fails, naming the last location.
  fake.redirect("GET", "/r9", 302, "/r10");
  Result<HttpResponse> ten = send("GET", "/r0");
  EXPECT_EQ(failure(ten), "Get \"" + fake.url() + "/r10\": stopped after 10 redirects");
  // Ten from the first walk and ten from this one: /r10 is named in the failure but never
  // requested.
  EXPECT_EQ(fake.requests().size(), 20u);

  // A target that points to itself is stopped by the same count. Since 307 keeps the method, the
  // wording says Post.
  fake.redirect("POST", "/loop", 307, "/loop");
  EXPECT_EQ(failure(send("POST", "/loop", "{}")),
            "Post \"" + fake.url() + "/loop\": stopped after 10 redirects");
  // Neither of the two stopped walks cost the connection.
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(Exchange, RedirectToAnotherSchemeIsRefused) {
  // libcurl can read file URLs itself, so the scheme has to be checked on each redirect and not
  // just on the first URL. The failure names the redirect's target, not the URL first asked for.
  fake.redirect("GET", "/f", 302, "file:///etc/passwd");
  EXPECT_EQ(failure(send("GET", "/f")), "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
}

TEST_F(Exchange, ManyRequestsShareOneConnection) {
  // The mix matters: a connection can be used again only when the answer on it was read to its
  // end, be it empty, gzipped or an error status.
  fake.on("GET", "/g", Reply{200, "[]"});
  fake.on("POST", "/p", Reply{201, "{}"});
  fake.on("DELETE", "/d", Reply{200, ""});
  fake.on("GET", "/gz", Reply{200, "{\"a\":1}", {}, true});
  fake.on("GET", "/err", Reply{500, "boom"});
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(failure(send("GET", "/g")), "");
    ASSERT_EQ(failure(send("POST", "/p", "{}")), "");
    ASSERT_EQ(failure(send("POST", "/p")), "");
    ASSERT_EQ(failure(send("DELETE", "/d")), "");
    ASSERT_EQ(failure(send("GET", "/gz")), "");
    ASSERT_EQ(failure(send("GET", "/err")), "");
  }
  // Six requests in each of 25 rounds.
  EXPECT_EQ(fake.requests().size(), 150u);
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(Exchange, TimeOutBeforeTheHeadFails) {
  // The last field holds back the head for 1000 ms, well past the client's 200 ms. No head means
  // no status to return, so this is an error and not a cut body.
  fake.on("GET", "/slow", Reply{200, "late", {}, false, 0, 1000});
  Result<HttpResponse> o = send("GET", "/slow", std::nullopt, HttpClient{milliseconds(200)});
  EXPECT_EQ(failure(o), "Get \"" + fake.url() + "/slow\": timeout awaiting response headers");
}

TEST_F(Exchange, GivenUpWhileWaitingAndTheNextOneGoesAhead) {
  fake.on("GET", "/slow", Reply{200, "late", {}, false, 0, 1000});
  fake.on("GET", "/quick", Reply{200, "here"});
  int asked = 0;
  // True means keep waiting. The first call makes asked 1 and goes on; the second makes it 2 and
  // gives up, so a count of exactly 2 also shows that nobody asks again after a refusal.
  session.whileWaiting = [&] { return ++asked < 2; };
  EXPECT_EQ(failure(send("GET", "/slow")), "Get \"" + fake.url() + "/slow\": abandoned");
  EXPECT_EQ(asked, 2);
  // Left in place, the callback would count on to 3 and refuse at once if the next request had to
  // wait.
  session.whileWaiting = nullptr;
  Result<HttpResponse> o = send("GET", "/quick");
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(o->body, "here");
}

TEST_F(Exchange, TlsHandshakeHasItsOwnLimit) {
  testing::SilentListener silent;
  // The first limit covers the whole exchange, the second the TLS handshake alone. The listener
  // never answers, so the shorter one has to end the wait.
  HttpClient client{milliseconds(5000), milliseconds(300)};
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/health";
  auto start = std::chrono::steady_clock::now();
  Result<HttpResponse> o = exchange(session, client, {"GET", url, std::nullopt});
  EXPECT_EQ(failure(o),
            "Get \"" + url +
                "\": tls: handshake timeout (the server did not finish the TLS handshake: if it speaks "
                "plain HTTP, use http:// instead of https://)");
  // Four seconds lie below the overall limit of five, so only the 300 ms limit can have ended the
  // exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Plain http waits for the head under the overall limit alone.
  const std::string plain = "http://127.0.0.1:" + std::to_string(silent.port()) + "/health";
  // Here the handshake limit is the shorter one, 100 ms against 400, so its wording would appear
  // if it were applied to plain http.
  EXPECT_EQ(failure(exchange(session, {milliseconds(400), milliseconds(100)}, {"GET", plain, std::nullopt})),
            "Get \"" + plain + "\": timeout awaiting response headers");
}

TEST_F(Exchange, TlsVerifiesTheServerAndOffersHttp2) {
  testing::TlsServer tls;
  const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/health";
  EXPECT_EQ(failure(exchange(session, {}, {"GET", url, std::nullopt})),
            "Get \"" + url +
                "\": tls: certificate problem: self-signed certificate (server "
                "certificate CN=127.0.0.1, issued by CN=127.0.0.1; set SSL_CERT_FILE to trust a private CA)");
  // The client names its protocols at the opening of the handshake, before it judges the
  // certificate, so the server has seen them although the exchange failed.
  EXPECT_EQ(tls.offeredProtocols(), (std::vector<std::string>{"h2", "http/1.1"}));
}

// Each hop takes 150 ms, within the 400 ms limit on its own. Together they reach 300 ms after two
// and would need 450 for the third, so a limit that started afresh at each hop would let all of
// them pass.
TEST_F(Exchange, TimeOutCoversEveryHop) {
  for (int i = 0; i < 5; ++i) {
    Reply hop{302, "", {{"Location", "/h" + std::to_string(i + 1)}}};
    hop.headDelayMs = 150;
    fake.on("GET", "/h" + std::to_string(i), hop);
  }
  fake.on("GET", "/h5", Reply{200, "done"});
  Result<HttpResponse> o = send("GET", "/h0", std::nullopt, HttpClient{milliseconds(400)});
  // Which hop is under way when time runs out depends on the machine, so the URL in the message is
  // not compared.
  EXPECT_NE(failure(o).find("timeout awaiting response headers"), std::string::npos) << failure(o);
  EXPECT_LT(fake.requests().size(), 5u);
}

TEST_F(Exchange, TimeOutDuringTheBodyCutsItShort) {
  // The head comes at once and the fifth field holds back the body. With the status already known,
  // the exchange succeeds and the time-out is reported in readFailure instead.
  fake.on("GET", "/slowbody", Reply{200, "{\"status\":\"ok\"}", {}, false, 1000});
  Result<HttpResponse> o = send("GET", "/slowbody", std::nullopt, HttpClient{milliseconds(200)});
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(o->status, 200);
  EXPECT_EQ(o->body, "");
  ASSERT_TRUE(o->readFailure.failed());
  EXPECT_EQ(o->readFailure->message(), "read body: timeout");
}

TEST_F(Exchange, ConnectionClosedMidBody) {
  Reply cut{200, "0123456789"};
  // The fake closes after half the body, 5 of 10 bytes here. Those bytes stay in the result beside
  // the failure.
  cut.closeMidBody = true;
  fake.on("GET", "/cut", cut);
  Result<HttpResponse> o = send("GET", "/cut");
  ASSERT_EQ(failure(o), "");
  EXPECT_EQ(o->body, "01234");
  ASSERT_TRUE(o->readFailure.failed());
  EXPECT_EQ(o->readFailure->message(), "read body: connection closed before the end");
  // The next request opens a new connection and succeeds.
  fake.on("GET", "/ok", Reply{200, "fine"});
  EXPECT_EQ(send("GET", "/ok").value().body, "fine");
}

TEST_F(Exchange, UrlsThatCannotBeBuiltOrSent) {
  // A port where nothing listens, so connecting fails at once and does not wait for a time-out.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort());
  struct Case {
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"", "Get \"\": unsupported protocol scheme \"\""},
      {"/health", "Get \"/health\": unsupported protocol scheme \"\""},
      {"127.0.0.1:8080/health", "Get \"127.0.0.1:8080/health\": unsupported protocol scheme \"\""},
      {"localhost:8080/health", "Get \"localhost:8080/health\": unsupported protocol scheme \"localhost\""},
      {"ftp://127.0.0.1/health", "Get \"ftp://127.0.0.1/health\": unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {refused + "/health", "Get \"" + refused + "/health\": connection refused"},
      {"http://tarn-no-such-host.invalid/health",
       "Get \"http://tarn-no-such-host.invalid/health\": no such host"},
      {"http://h\n/health", "parse \"http://h\\n/health\": invalid control character in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(failure(exchange(session, {}, {"GET", c.url, std::nullopt})), c.want);
  }
  // An unclosed bracket, a port above 65535 and a space in the host. Only the start of the message
  // is compared, which leaves the wording of the reason open.
  for (const char* bad : {"http://[::1/health", "http://127.0.0.1:99999/health", "http://a b/x"}) {
    SCOPED_TRACE(bad);
    std::string got = failure(exchange(session, {}, {"GET", bad, std::nullopt}));
    EXPECT_EQ(got.rfind("parse \"" + std::string(bad) + "\": ", 0), 0u) << got;
  }
  // The verb in the wording follows the request's method.
  EXPECT_EQ(failure(exchange(session, {}, {"DELETE", refused, std::nullopt})),
            "Delete \"" + refused + "\": connection refused");
}

}  // namespace
}  // namespace tarn::client
