// Failures of the transport as an operator meets them, each against a small
// stand-in: the message keeps the request's own words and adds what to do.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "support/test_ca.h"
#include "support/test_server.h"
#include "support/tls_server.h"

namespace tarn::testing {
namespace {

// A plain HTTP server that answers whatever arrives, a TLS hello included,
// with a 400 at once, as most do.
class AnswersAnything {
 public:
  AnswersAnything() {
    fd_ = listenLoopback(16, port_, "plain server");
    thread_ = std::thread([this] {
      while (!stopping_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)!::read(c, buf, sizeof buf);
        const std::string answer =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(c, answer.data(), answer.size());
        ::close(c);
      }
    });
  }
  ~AnswersAnything() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  AnswersAnything(const AnswersAnything&) = delete;
  AnswersAnything& operator=(const AnswersAnything&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST(TransportFailures, NameACauseAndAFix) {
  TempDir dir;
  TestCA platformCA{{"Platform CA", {}, -3600, 86400}};
  TestCA clientCA{{"Client CA", {}, -3600, 86400}};
  TlsServer mutual(platformCA.issue({"platform.internal", {"IP:127.0.0.1"}}), TlsServer::Alpn::http11, "[]",
                   clientCA);
  TlsServer tls(platformCA.issue({"platform.internal", {"IP:127.0.0.1"}}), TlsServer::Alpn::http11, "[]");
  writeFile(dir.path() + "/ca.pem", platformCA.pem());
  Identity stranger = TestCA({"Stranger CA", {}, -3600, 86400}).issue({"tarn-ops"});
  writeFile(dir.path() + "/stranger.pem", pemOf(stranger.cert.get()));
  writeFile(dir.path() + "/stranger.key", pemOf(stranger.key.get()));
  FakePlatform plain;
  AnswersAnything eager;
  SilentListener silent;
  FullListener full;

  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> options;
    std::string err;  // after "workspace list: GET <url>/workspaces: "; "*" stands for any text
    std::map<std::string, std::optional<std::string>> env = {};
  };
  const std::string budget = "the request time-out of 300ms";
  const std::vector<Case> cases = {
      {"a client certificate the server requires is missing",
       mutual.url(),
       {},
       // The alert, or the connection reset under the request already on its way.
       "Get \"" + mutual.url() +
           "/workspaces\": * (the server requires a client certificate: set client_cert and client_key of "
           "the "
           "context, or TARN_CLIENT_CERT and TARN_CLIENT_KEY)"},
      {"the server refuses the client certificate",
       mutual.url(),
       {},
       // The alert, or the socket already gone when the client looks at it.
       "Get \"" + mutual.url() +
           "/workspaces\": * (the server did not accept the client certificate CN=tarn-ops, issued by "
           "CN=Stranger CA)",
       {{"TARN_CLIENT_CERT", dir.path() + "/stranger.pem"},
        {"TARN_CLIENT_KEY", dir.path() + "/stranger.key"}}},
      {"http:// to a TLS port",
       "http://" + local(tls.port()),
       {},
       "Get \"http://" + local(tls.port()) +
           "/workspaces\": recv failure: Connection reset by peer (a server that speaks only TLS answers "
           "plain "
           "HTTP so: if it does, use https:// instead of http://)"},
      {"https:// to a plain HTTP port that answers at once",
       "https://" + local(eager.port()),
       {},
       "Get \"https://" + local(eager.port()) +
           "/workspaces\": tls: wrong version number (the server does not speak TLS: use http:// instead of "
           "https://)"},
      {"https:// to a plain HTTP port that waits for a request",
       "https://" + local(silent.port()),
       {"--request-timeout", "300ms"},
       "Get \"https://" + local(silent.port()) +
           "/workspaces\": tls: handshake timeout (the server did not finish the TLS handshake within " +
           budget + ": if it speaks plain HTTP, use http:// instead of https://)"},
      {"the time-out spent connecting",
       "http://" + local(full.port()),
       {"--request-timeout", "300ms"},
       "Get \"http://" + local(full.port()) + "/workspaces\": timeout connecting (" + budget +
           " ran out; --request-timeout sets it)"},
      {"a base URL without its scheme goes nowhere",
       "localhost:8080",
       {},
       "Get \"localhost:8080/workspaces\": unsupported protocol scheme \"localhost\" (the base URL "
       "\"localhost:8080\" names no scheme: did you mean http://localhost:8080?)"},
      {"a 404 for a base URL that ends in /",
       plain.url() + "/",
       {},
       "HTTP 404 — 404 page not found\n(the base URL \"" + plain.url() +
           "/\" ends with \"/\", so the paths asked for begin with \"//\": leave the \"/\" off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--api-url", c.url};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"workspace", "list"});
    RunOptions options{.env = c.env};
    options.env["SSL_CERT_FILE"] = dir.path() + "/ca.pem";
    const RunResult r = runTarn(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string want = "workspace list: GET " + c.url + "/workspaces: " + c.err + "\n";
    const size_t any = want.find(" * ");
    if (any == std::string::npos) {
      EXPECT_EQ(r.err, want);
    } else {
      EXPECT_TRUE(r.err.starts_with(want.substr(0, any + 1)) && r.err.ends_with(want.substr(any + 2)))
          << r.err;
    }
  }
}

// With nothing configured, a refused connection to the built-in base URL says
// how to name a platform; one named on purpose is only refused.
TEST(TransportFailures, NothingConfiguredSaysHowToNameAPlatform) {
  const int probe = connectLoopback(8080);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "something listens on the built-in 127.0.0.1:8080";
  }
  TempDir home;
  expectErr(
      runTarn({"workspace", "list"}, {.env = {{"HOME", home.path()}}}), 1,
      "workspace list: GET http://127.0.0.1:8080/workspaces: Get \"http://127.0.0.1:8080/workspaces\": "
      "connection refused (no platform is configured and none answers at the built-in "
      "http://127.0.0.1:8080: name one with --api-url, TARNELLE_API_URL or a context, such as tarn config "
      "set-context NAME --api-url URL)\n");
  expectErr(
      runTarn({"--api-url", "http://127.0.0.1:8080", "workspace", "list"}, {.env = {{"HOME", home.path()}}}),
      1,
      "workspace list: GET http://127.0.0.1:8080/workspaces: Get \"http://127.0.0.1:8080/workspaces\": "
      "connection refused\n");
}

// A run that may open only five descriptors, three of them its standard
// streams, still has room for its connection.
TEST(TransportFailures, FiveDescriptorsAreEnough) {
  // The sanitizers' runtime opens descriptors of its own (a pipe to see whether
  // memory can be read), and takes them for faults where there are none.
  if (sanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[]"});
  expectOut(tarnAt(p, {"workspace", "list"}, {.openFiles = 5}), "No workspaces found.\n");
}

}  // namespace
}  // namespace tarn::testing
