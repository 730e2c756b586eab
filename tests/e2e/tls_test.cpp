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

// A platform that requires a client certificate from its own CA, and a
// context that trusts the platform's CA through ca_file.
class MutualTls : public ::testing::Test {
 protected:
  MutualTls()
      : server(platformCA.issue({"platform.internal", {"IP:127.0.0.1"}}), TlsServer::Alpn::http11, "[]",
               clientCA) {
    writeFile(dir.path() + "/platform-ca.pem", platformCA.pem());
    Identity ops = clientCA.issue({"tarn-ops"});
    Identity other = clientCA.issue({"someone-else"});
    Identity stranger = TestCA({"Stranger CA", {}, -3600, 86400}).issue({"tarn-ops"});
    writeFile(path("ops.pem"), pemOf(ops.cert.get()));
    writeFile(path("ops.key"), pemOf(ops.key.get()));
    writeFile(path("ops-both.pem"), pemOf(ops.cert.get()) + pemOf(ops.key.get()));
    writeFile(path("ops-locked.key"), pemOf(ops.key.get(), "passphrase"));
    writeFile(path("other.key"), pemOf(other.key.get()));
    writeFile(path("stranger.pem"), pemOf(stranger.cert.get()));
    writeFile(path("stranger.key"), pemOf(stranger.key.get()));
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // `workspace list` in a context of the platform with these extra keys.
  RunResult listWith(const std::string& keys, RunOptions options = {}, std::vector<std::string> args = {}) {
    writeFile(dir.path() + "/tarn.yaml", "contexts:\n  secure:\n    api_url: " + server.url() +
                                             "\n    ca_file: platform-ca.pem\n" + keys);
    args.insert(args.begin(),
                {"--config", dir.path() + "/tarn.yaml", "--context", "secure", "workspace", "list"});
    options.env.insert({{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}});
    return runTarn(args, options);
  }

  TestCA platformCA{{"Platform CA", {}, -3600, 86400}};
  TestCA clientCA{{"Client CA", {}, -3600, 86400}};
  TlsServer server;
  TempDir dir;
};

TEST_F(MutualTls, GoodPairsArePresented) {
  const std::string pairs[] = {
      "    client_cert: ops.pem\n    client_key: ops.key\n",
      "    client_cert: " + path("ops-both.pem") + "\n",
  };
  for (const std::string& keys : pairs) {
    SCOPED_TRACE(keys);
    expectOut(listWith(keys), "No workspaces found.\n");
    EXPECT_EQ(server.clientSubject(), "/CN=tarn-ops");
  }
  // The variables name the files from the working folder, ahead of the file's keys.
  RunOptions fromVariables{{{"TARN_CLIENT_CERT", "ops.pem"}, {"TARN_CLIENT_KEY", "ops.key"}}, dir.path()};
  expectOut(listWith("    client_cert: missing.pem\n", fromVariables), "No workspaces found.\n");

  RunResult traced = listWith(pairs[0], {}, {"-v"});
  EXPECT_NE(traced.err.find(": client certificate presented: CN=tarn-ops, issued by CN=Client CA\n"),
            std::string::npos)
      << traced.err;
}

TEST_F(MutualTls, BadPairsFailBeforeAnyRequest) {
  struct Case {
    std::string keys;
    std::string err;
  };
  const Case cases[] = {
      {"    client_cert: missing.pem\n    client_key: ops.key\n",
       "client certificate " + path("missing.pem") + ": no such file or directory"},
      {"    client_cert: ops.pem\n    client_key: other.key\n",
       "client key " + path("other.key") + ": does not belong to the client certificate " + path("ops.pem")},
      {"    client_cert: ops.pem\n    client_key: ops-locked.key\n",
       "client key " + path("ops-locked.key") + ": encrypted with a passphrase; tarn needs it unencrypted"},
      {"    client_cert: ops.key\n", "client certificate " + path("ops.key") + ": no PEM certificate in it"},
      {"    client_cert: ops.pem\n", "client key " + path("ops.pem") + ": no PEM private key in it"},
      {"    client_key: ops.key\n",
       "client key " + path("ops.key") + ": no client_cert (or TARN_CLIENT_CERT) goes with it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    expectErr(listWith(c.keys, {}, {"-v"}), 1, "workspace list: " + c.err + "\n");
  }
}

TEST_F(MutualTls, PlatformRefusesAMissingOrForeignCertificate) {
  for (const std::string keys : {"", "    client_cert: stranger.pem\n    client_key: stranger.key\n"}) {
    SCOPED_TRACE(keys);
    RunResult r = listWith(keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("workspace list: GET " + server.url() + "/workspaces: Get \""), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tarn::testing
