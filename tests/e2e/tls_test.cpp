// A platform whose certificate comes from a private CA, trusted without root.

#include <regex>
#include <string>

#include "e2e/e2e.h"
#include "support/test_ca.h"
#include "support/tls_server.h"

namespace tarn::testing {
namespace {

TEST(PrivatePlatform, TrustedThroughSslCertFile) {
  TestCA ca(CertFields{"Example Internal CA", {}, -3600, 86400});
  TlsServer server(ca.issue({"platform.internal", {"DNS:platform.internal", "IP:127.0.0.1"}}),
                   TlsServer::Alpn::h2, "[]");
  TempDir dir;
  const std::string bundle = dir.path() + "/internal-ca.pem";
  writeFile(bundle, ca.pem());
  const std::string url = server.url() + "/workspaces";

  RunOptions untrusted{{{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}}};
  expectErr(tarnAt(server, {"workspace", "list"}, untrusted), 1,
            "workspace list: GET " + url + ": Get \"" + url +
                "\": tls: certificate problem: unable to get local issuer certificate (server certificate "
                "CN=platform.internal, issued by CN=Example Internal CA; set SSL_CERT_FILE to trust a "
                "private CA)\n");

  RunOptions trusted{{{"SSL_CERT_FILE", bundle}, {"SSL_CERT_DIR", std::nullopt}}};
  expectOut(tarnAt(server, {"workspace", "list"}, trusted), "No workspaces found.\n");

  RunResult r = tarnAt(server, {"workspace", "list", "--verbose"}, trusted);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No workspaces found.\n");
  const std::string host = "127\\.0\\.0\\.1:" + std::to_string(server.port());
  // After what start-up traces: the connection's two lines, then the request's.
  std::regex lines("DEBUG TLS " + host + ": TLSv1\\.3, h2\n" + "DEBUG TLS " + host +
                   ": server certificate CN=platform\\.internal, issued by CN=Example Internal CA, expires "
                   "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n" +
                   "DEBUG GET https://" + host + "/workspaces: HTTP 200, 2 bytes, \\d+ ms\n$");
  EXPECT_TRUE(std::regex_search(r.err, lines)) << r.err;
}

}  // namespace
}  // namespace tarn::testing
