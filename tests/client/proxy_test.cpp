// Choosing a proxy: the rules as a table, then the session's proxy settings
// end to end through a recording proxy.

#include "client/proxy.h"

#include <gtest/gtest.h>

#include "client/http.h"
#include "support/fake_platform.h"

namespace tarn::client {
namespace {

TEST(ChooseProxy, Rules) {
  struct Case {
    const char* name;
    ProxyEnv env;
    const char* scheme;
    const char* host;
    long port;
    const char* want;
  };
  const ProxyEnv both{"http://hp:3128", "http://sp:3129", ""};
  auto with = [&](const char* noProxy) { return ProxyEnv{both.httpProxy, both.httpsProxy, noProxy}; };
  const Case cases[] = {
      {"none set", {}, "http", "example.com", 80, ""},
      {"http", both, "http", "example.com", 80, "http://hp:3128"},
      {"https", both, "https", "example.com", 443, "http://sp:3129"},
      {"https only", {"", "http://sp:3129", ""}, "http", "example.com", 80, ""},
      {"no scheme given", {"hp:3128", "", ""}, "http", "example.com", 80, "http://hp:3128"},
      {"socks kept", {"socks5://s:1080", "", ""}, "http", "example.com", 80, "socks5://s:1080"},
      {"credentials kept", {"http://u:p@hp:1", "", ""}, "http", "example.com", 80, "http://u:p@hp:1"},
      {"localhost", both, "http", "localhost", 8080, ""},
      {"LOCALHOST", both, "http", "LOCALHOST", 8080, ""},
      {"loopback v4", both, "http", "127.0.0.1", 8080, ""},
      {"loopback v4 range", both, "http", "127.3.4.5", 80, ""},
      {"loopback v6", both, "http", "::1", 80, ""},
      {"own host name", both, "http", "myhost", 80, ""},
      {"not loopback", both, "http", "10.0.0.1", 80, "http://hp:3128"},
      {"star", with("*"), "http", "example.com", 80, ""},
      {"exact host", with("example.com"), "http", "example.com", 80, ""},
      {"host covers subdomains", with("example.com"), "http", "api.example.com", 80, ""},
      {"host is not a suffix of text", with("example.com"), "http", "badexample.com", 80, "http://hp:3128"},
      {"leading dot: subdomains", with(".example.com"), "http", "api.example.com", 80, ""},
      {"leading dot: not the domain", with(".example.com"), "http", "example.com", 80, "http://hp:3128"},
      {"star dot", with("*.example.com"), "http", "a.b.example.com", 80, ""},
      {"list with blanks", with(" other.org , EXAMPLE.com "), "http", "example.com", 80, ""},
      {"list, no match", with("other.org,foo.net"), "http", "example.com", 80, "http://hp:3128"},
      {"host:port match", with("example.com:8080"), "http", "example.com", 8080, ""},
      {"host:port other port", with("example.com:8080"), "http", "example.com", 80, "http://hp:3128"},
      {"ip literal", with("10.1.2.3"), "http", "10.1.2.3", 80, ""},
      {"ip literal other", with("10.1.2.3"), "http", "10.1.2.4", 80, "http://hp:3128"},
      {"ip with port", with("10.1.2.3:80"), "http", "10.1.2.3", 80, ""},
      {"cidr v4", with("10.0.0.0/8"), "http", "10.200.1.1", 80, ""},
      {"cidr v4 outside", with("10.0.0.0/8"), "http", "11.0.0.1", 80, "http://hp:3128"},
      {"cidr not for names", with("10.0.0.0/8"), "http", "example.com", 80, "http://hp:3128"},
      {"cidr v6", with("fd00::/8"), "http", "fd12::1", 80, ""},
      {"v6 literal", with("[2001:db8::1]"), "http", "2001:db8::1", 80, ""},
      {"v6 literal with port", with("[2001:db8::1]:80"), "https", "2001:db8::1", 443, "http://sp:3129"},
      {"bare v6 literal", with("2001:db8::1"), "http", "2001:db8::1", 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseProxy(c.env, c.scheme, c.host, c.port, "myhost"), c.want);
  }
}

// Requests for a name that does not resolve here: only a proxy can carry them.
class ThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override { fake.on("GET", "/health", testing::Reply{200, "{\"status\":\"ok\"}"}); }
  std::string remote() const { return "http://tarn-origin.invalid:" + std::to_string(fake.port()); }
  Result<HttpResponse> get(const std::string& url) {
    return exchange(session, {}, {"GET", url, std::nullopt});
  }

  Session session;
  testing::FakePlatform fake;
  testing::RecordingProxy proxy;
};

TEST_F(ThroughProxy, HttpProxyCarriesTheRequest) {
  session.settings.proxies.httpProxy = proxy.url();
  Result<HttpResponse> o = get(remote() + "/health");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->body, "{\"status\":\"ok\"}");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, remote() + "/health");
  EXPECT_EQ(proxy.requests()[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(ThroughProxy, DirectWhenExcludedOrLocal) {
  session.settings.proxies.httpProxy = proxy.url();
  // Loopback goes direct.
  Result<HttpResponse> local = get(fake.url() + "/health");
  ASSERT_TRUE(local) << local.error().message();
  Result<HttpResponse> byName = get("http://localhost:" + std::to_string(fake.port()) + "/health");
  ASSERT_TRUE(byName) << byName.error().message();
  // NO_PROXY sends the request direct, where the name does not resolve.
  session.settings.proxies.noProxy = "other.example, .invalid";
  Result<HttpResponse> excluded = get(remote() + "/health");
  ASSERT_FALSE(excluded);
  EXPECT_EQ(excluded.error().message(), "Get \"" + remote() + "/health\": no such host");
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(ThroughProxy, HttpsGoesThroughATunnel) {
  session.settings.proxies.httpsProxy = proxy.url();
  session.settings.proxies.httpProxy = "http://127.0.0.1:" + std::to_string(testing::refusedPort());
  Result<HttpResponse> o = get("https://tarn-origin.invalid/health");
  ASSERT_FALSE(o);
  // The recording proxy refuses tunnels; what matters is that it was asked.
  EXPECT_EQ(o.error().message(),
            "Get \"https://tarn-origin.invalid/health\": proxy: CONNECT tunnel failed, response 502");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "tarn-origin.invalid:443");
}

TEST_F(ThroughProxy, HttpsProxyIsNotForHttp) {
  session.settings.proxies.httpsProxy = proxy.url();
  Result<HttpResponse> o = get(remote() + "/health");
  ASSERT_FALSE(o);
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(ThroughProxy, CredentialsNeverShow) {
  session.settings.proxies.httpProxy = "http://user:s3cret@127.0.0.1:" +
                                       std::to_string(testing::refusedPort());
  Result<HttpResponse> o = get(remote() + "/health");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message(), "Get \"" + remote() + "/health\": proxy: connection refused");
  EXPECT_EQ(o.error().message().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace tarn::client
