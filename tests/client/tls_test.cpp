// TLS through the exchanges, one at a time and many at once: trust from
// SSL_CERT_FILE / SSL_CERT_DIR, what a certificate failure tells of the
// presented certificate, and the TLS trace.

#include "client/tls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "client/http.h"
#include "support/fake_platform.h"
#include "support/run.h"
#include "support/test_ca.h"
#include "support/tls_server.h"

namespace tarn::client {
namespace {

using testing::CertFields;
using testing::TlsServer;

const CertFields platformCert{"platform.internal", {"DNS:platform.internal", "IP:127.0.0.1"}};

// Test fixture in which the trust settings live on the shared session: a test changes
// session.settings.trust and the next get() runs under it. GoogleTest builds a new fixture for
// each test, so settings, folder and authority don't carry over between tests.
class Tls : public ::testing::Test {
 protected:
  // The trust settings of one case, then a GET of /health: "" or the failure.
  std::string get(const TlsServer& server) {
    Result<HttpResponse> o = exchange(session, {}, {"GET", server.url() + "/health", std::nullopt});
    // A failure returns here, before the checks on status and body, so a test that expects a
    // failure compares just its text.
    if (!o) return o.error().message();
    EXPECT_EQ(o->status, 200);
    // This body is 15 bytes long, the number the trace tests expect in their request lines.
    EXPECT_EQ(o->body, "{\"status\":\"ok\"}");
    return "";
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // A folder of hashed certificates, as `openssl rehash` makes it.
  std::string hashedFolder(const std::string& name, const testing::TestCA& authority) const {
    // The folder must not hold anything else of note: it gets one certificate, and the rehash then
    // adds the hash-named links by which OpenSSL looks up an issuer. A bare ca.pem would not be
    // found in a certificate folder.
    std::filesystem::create_directory(path(name));
    testing::writeFile(path(name) + "/ca.pem", authority.pem());
    std::string command = "openssl rehash " + path(name) + " >/dev/null 2>&1";
    // The command's own output is discarded, so a failed run reports the command line instead. The
    // openssl program has to be on the PATH for these tests.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path(name);
  }

  Session session;
  testing::TempDir dir;
  testing::TestCA ca;
};

// Runs one GET per combination of bundle and folders, with the same kind of server certificate
// throughout. The failures differ in their last part, which says either which settings were
// checked or, when none was given, which variable to set.
TEST_F(Tls, TrustComesFromTheUsualVariables) {
  // This authority signs none of the servers, so trusting it alone has to end in the unknown
  // issuer failure.
  testing::TestCA other(CertFields{"Other CA", {}, -3600, 86400});
  testing::writeFile(path("ca.pem"), ca.pem());
  testing::writeFile(path("other.pem"), other.pem());
  // The unrelated authority comes first, so success shows that reading goes on past the first
  // certificate of a bundle.
  testing::writeFile(path("both.pem"), other.pem() + ca.pem());
  const std::string hashed = hashedFolder("hashed", ca);
  const std::string otherHashed = hashedFolder("other-hashed", other);
  std::filesystem::create_directory(path("empty"));

  // Left open at the semicolon: the cases append the advice or the list of checked places, and the
  // closing bracket.
  const std::string unknownIssuer =
      "tls: certificate problem: unable to get local issuer certificate (server certificate "
      "CN=platform.internal, issued by CN=Tarn Test CA; ";
  struct Case {
    std::string name;
    std::optional<std::string> file;
    std::optional<std::string> dir;
    std::string want;  // after `Get "<url>": `, or "" for success
  };
  // Two rows show precedence. In "second of two folders" the empty folder must not end the search,
  // and in "missing bundle" the usable hashed folder must not hide that the bundle can't be
  // loaded.
  const Case cases[] = {
      {"default store", std::nullopt, std::nullopt,
       unknownIssuer + "set SSL_CERT_FILE to trust a private CA)"},
      {"empty is unset", "", "", unknownIssuer + "set SSL_CERT_FILE to trust a private CA)"},
      {"bundle with the CA", path("ca.pem"), std::nullopt, ""},
      {"bundle with the CA among others", path("both.pem"), std::nullopt, ""},
      {"bundle without the CA", path("other.pem"), std::nullopt,
       unknownIssuer + "checked against SSL_CERT_FILE=" + path("other.pem") + ")"},
      {"hashed folder", std::nullopt, hashed, ""},
      {"second of two folders", std::nullopt, path("empty") + ":" + hashed, ""},
      {"folders without the CA", std::nullopt, path("empty") + ":" + otherHashed,
       unknownIssuer + "checked against SSL_CERT_DIR=" + path("empty") + ":" + otherHashed + ")"},
      {"both without the CA", path("other.pem"), otherHashed,
       unknownIssuer + "checked against SSL_CERT_FILE=" + path("other.pem") +
           " and SSL_CERT_DIR=" + otherHashed + ")"},
      {"missing bundle", path("missing.pem"), hashed,
       "tls: error setting certificate file: " + path("missing.pem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent value and an empty one both become "" here, so the first two cases hand the
    // session identical settings and must fail with the same advice.
    session.settings.trust = TlsTrust{c.file.value_or(""), c.dir.value_or("")};
    // A new server for each case, so that the request needs a handshake under the current trust
    // rather than a connection kept from the case before.
    TlsServer server(ca.issue(platformCert), TlsServer::Alpn::none);
    std::string want = c.want.empty() ? "" : "Get \"" + server.url() + "/health\": " + c.want;
    EXPECT_EQ(get(server), want);
  }
}

// The certificates here fail for reasons other than a missing bundle, and the message must give
// the detail that fits: dates for expiry, covered names for a host mismatch, the checked bundle
// for a self-signed one.
TEST_F(Tls, FailureNamesThePresentedCertificate) {
  testing::TestCA expiredCA(CertFields{"Old CA", {}, 0, 0, "20200101000000Z", "20210101000000Z"});
  // The expired authority is in the bundle too. Otherwise its case would fail as an unknown issuer
  // and not reach the check of dates.
  testing::writeFile(path("ca.pem"), ca.pem() + expiredCA.pem());
  session.settings.trust.file = path("ca.pem");
  const std::string issuedHere = ", issued by CN=Tarn Test CA";
  // A comma and a new line in a name: escaped, and the message stays one line.
  const std::string oddName = "CN=Ops\\, Inc.\\0Aplatform";
  // Shared by two cases: in "expired" the dates belong to the server certificate, in "issuer
  // expired" to the authority, which the message then names before them.
  const std::string oldDates = "valid from 2020-01-01 00:00:00 UTC until 2021-01-01 00:00:00 UTC";
  struct Case {
    std::string name;
    testing::Identity identity;
    std::string want;
  };
  // Not const, since the loop moves each identity into its server.
  Case cases[] = {
      {"expired", ca.issue({"old.internal", {"IP:127.0.0.1"}, 0, 0, "20200101000000Z", "20210101000000Z"}),
       "certificate problem: certificate has expired (server certificate CN=old.internal" + issuedHere +
           ", " + oldDates + ")"},
      {"not yet valid",
       ca.issue({"new.internal", {"IP:127.0.0.1"}, 0, 0, "20990101000000Z", "21000101120000Z"}),
       "certificate problem: certificate is not yet valid (server certificate CN=new.internal" + issuedHere +
           ", valid from 2099-01-01 00:00:00 UTC until 2100-01-01 12:00:00 UTC)"},
      {"issuer expired", expiredCA.issue({"platform.internal", {"IP:127.0.0.1"}}),
       "certificate problem: certificate has expired (server certificate CN=platform.internal, " +
           std::string("issued by CN=Old CA; issuer CN=Old CA ") + oldDates + ")"},
      {"other host names",
       ca.issue({"platform.internal", {"DNS:platform.internal", "DNS:*.platform.internal", "IP:10.0.0.7"}}),
       "no alternative certificate subject name matches target host name '127.0.0.1' (server certificate " +
           std::string("CN=platform.internal") + issuedHere +
           ", covering platform.internal, *.platform.internal, 10.0.0.7)"},
      {"a line end and a bidi override in a covered name",
       ca.issue({"platform.internal", {"DNS:a\u202eb\nname"}}),
       "no alternative certificate subject name matches target host name '127.0.0.1' (server certificate " +
           std::string("CN=platform.internal") + issuedHere + ", covering a\\u202eb\\x0aname)"},
      {"self-signed", testing::selfSigned({"Ops, Inc.\nplatform", {"IP:127.0.0.1"}}),
       "certificate problem: self-signed certificate (server certificate " + oddName + ", issued by " +
           oddName + "; checked against SSL_CERT_FILE=" + path("ca.pem") + ")"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(std::move(c.identity), TlsServer::Alpn::none);
    EXPECT_EQ(get(server), "Get \"" + server.url() + "/health\": tls: " + c.want);
  }
}

// Makes two requests to one server and matches the whole trace: two TLS lines for the handshake,
// then one line per request.
TEST_F(Tls, TraceShowsEachNewConnection) {
  testing::writeFile(path("ca.pem"), ca.pem());
  session.settings.trust.file = path("ca.pem");
  struct Case {
    TlsServer::Alpn alpn;
    std::string http;
  };
  // The last server negotiates no protocol, and the trace is still expected to say http/1.1.
  for (const Case& c : {Case{TlsServer::Alpn::h2, "h2"}, Case{TlsServer::Alpn::http11, "http/1.1"},
                        Case{TlsServer::Alpn::none, "http/1.1"}}) {
    SCOPED_TRACE(c.http);
    // Fixed dates make the expiry predictable: 20991231235959Z must appear as 2099-12-31 23:59:59
    // UTC.
    TlsServer server(
        ca.issue({"platform.internal", {"IP:127.0.0.1"}, 0, 0, "20200101000000Z", "20991231235959Z"}),
        c.alpn);
    StringSink sink;
    session.setTrace(&sink);
    // The two initialisers run in order, left to right, so the second request finds the connection
    // the first one opened.
    std::string first = get(server), second = get(server);
    // Detached before the checks, because the sink is local to the loop body while the session
    // lives on.
    session.setTrace(nullptr);
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    // The dots are escaped because this text becomes part of a regular expression.
    const std::string host = "127\\.0\\.0\\.1:" + std::to_string(server.port());
    const std::string request = "DEBUG GET https://" + host + "/health: HTTP 200, 15 bytes, \\d+ ms\n";
    // The second request reuses the connection: no TLS lines of its own.
    std::regex want("DEBUG TLS " + host + ": TLSv1\\.3, " + c.http + "\n" + "DEBUG TLS " + host +
                    ": server certificate CN=platform\\.internal, issued by CN=Tarn "
                    "Test CA, expires 2099-12-31 23:59:59 UTC\n" +
                    request + request);
    // regex_match has to cover the entire text, so an extra line, such as a second handshake,
    // fails the test.
    EXPECT_TRUE(std::regex_match(sink.data, want)) << sink.data;
  }
}

TEST_F(Tls, RefusedConnectionsAreNotTraced) {
  // The handshake completes; the host name check after it fails.
  testing::writeFile(path("ca.pem"), ca.pem());
  session.settings.trust.file = path("ca.pem");
  TlsServer server(ca.issue({"platform.internal", {"DNS:platform.internal"}}), TlsServer::Alpn::h2);
  StringSink sink;
  session.setTrace(&sink);
  std::string failure = get(server);
  session.setTrace(nullptr);
  EXPECT_NE(failure.find("no alternative certificate subject name"), std::string::npos) << failure;
  // The pattern stands for one single line, the failed request. A TLS line before it would break
  // the full match.
  std::regex want("DEBUG GET https://127\\.0\\.0\\.1:\\d+/health: tls: no alternative [^\n]*, \\d+ ms\n");
  EXPECT_TRUE(std::regex_match(sink.data, want)) << sink.data;
}

// Sends batches through exchangeEach and expects the same failure text and the same kind of trace
// as single requests give, over both HTTP versions.
TEST_F(Tls, ManyAtOnceTakeTheSameSteps) {
  for (TlsServer::Alpn alpn : {TlsServer::Alpn::h2, TlsServer::Alpn::http11}) {
    TlsServer server(ca.issue(platformCert), alpn);
    auto each = [&] {
      // The placeholder reveals a request whose completion callback was not run: its slot would
      // still say "unsettled" and fail both checks below.
      std::vector<std::string> failures(8, "unsettled");
      // Eight requests share four places. The callback gets the request's index, so results land
      // in their own slots whatever the order of completion.
      exchangeEach(
          session, {}, failures.size(),
          [&](size_t) {
            return HttpRequest{"GET", server.url() + "/health", std::nullopt};
          },
          4, [&](size_t i, Result<HttpResponse> o, bool) { failures[i] = !o ? o.error().message() : ""; });
      return failures;
    };
    // The untrusted batch has to come first, and the clearing is needed because the second round
    // of the loop starts with the bundle set by the first.
    session.settings.trust.file.clear();
    for (const std::string& f : each())
      EXPECT_NE(f.find("(server certificate CN=platform.internal, issued by CN=Tarn Test CA; set "
                       "SSL_CERT_FILE to trust a private CA)"),
                std::string::npos)
          << f;

    testing::writeFile(path("ca.pem"), ca.pem());
    session.settings.trust.file = path("ca.pem");
    StringSink sink;
    session.setTrace(&sink);
    const std::vector<std::string> failures = each();
    session.setTrace(nullptr);
    EXPECT_EQ(failures, std::vector<std::string>(8, ""));
    // One pair of TLS lines per connection opened, and no more connections than places.
    size_t opened = 0;
    // The searched text occurs in the first line of each TLS pair, so a hit counts one connection.
    // Stepping on by one keeps the search from finding the same hit again.
    for (size_t at = 0; (at = sink.data.find(": TLSv1.3, ", at)) != std::string::npos; ++at) ++opened;
    EXPECT_GE(opened, 1u) << sink.data;
    // The count is a range because reuse depends on timing and protocol: from one connection for
    // all eight requests up to one for each of the four places.
    EXPECT_LE(opened, 4u) << sink.data;
  }
}

// A redirect may not take a request from TLS to clear text: the body would be
// sent again for anyone on the way to read.
TEST_F(Tls, RedirectsNeverLeaveTls) {
  session.settings.trust.file = path("ca.pem");
  testing::writeFile(session.settings.trust.file, ca.pem());
  testing::FakePlatform plain;
  // The clear-text server has an answer ready, so a redirect that was followed would show up as a
  // success below.
  plain.on("POST", "/a2a", {.body = "{}"});
  // Status 307 tells the client to repeat the method and body at the new address, which is the
  // case where the message would leak.
  TlsServer server(ca.issue(platformCert), TlsServer::Alpn::http11, "",
                   "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + plain.url() + "/a2a");
  Result<HttpResponse> o = exchange(session, {},
                                    {"POST", server.url() + "/a2a", std::string(R"({"message":"secret"})")});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message(), "Post \"" + plain.url() + "/a2a\": refused a redirect from https to http");
  // The error text alone would not prove that nothing was sent; the empty record of the plain
  // server does.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Tls, ProxyOverTlsTrustsTheSameRootsButIsNotDescribed) {
  // A plain-http request through an https:// proxy: only the proxy speaks TLS,
  // and a handshake could not be told to be the proxy's.
  TlsServer proxy(ca.issue(platformCert), TlsServer::Alpn::none);
  session.settings.proxies.httpProxy = proxy.url();
  const std::string url = "http://platform.internal/health";
  // No trust is set yet, so the handshake with the proxy fails. The expected text ends without the
  // bracketed certificate details that a direct https request gets.
  Result<HttpResponse> refused = exchange(session, {}, {"GET", url, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Get \"" + url + "\": tls: certificate problem: unable to get local issuer certificate");

  testing::writeFile(path("ca.pem"), ca.pem());
  session.settings.trust.file = path("ca.pem");
  StringSink sink;
  session.setTrace(&sink);
  Result<HttpResponse> o = exchange(session, {}, {"GET", url, std::nullopt});
  session.setTrace(nullptr);
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->body, "{\"status\":\"ok\"}");
  // The request went through over TLS, yet the trace must not contain a TLS line for it.
  EXPECT_EQ(sink.data.find("DEBUG TLS"), std::string::npos) << sink.data;
}

}  // namespace
}  // namespace tarn::client
