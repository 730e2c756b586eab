// What start-up reads from the environment for the transport: the proxy
// variables in either spelling, the trusted roots and the body ceiling, empty
// values counting as unset.

#include "cmd/transport_env.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace tarn::cmd {
namespace {

// Works through three stages in one environment, each building on the variables left by the one
// before: nothing set, lower case set, then upper case added.
TEST(TransportFromEnvironment, UpperCaseWinsAndEmptyCountsAsUnset) {
  testing::ScopedEnv env;
  env.clearProxies();
  // Removed by hand, so that values from the machine running the test don't leak into the first
  // stage.
  for (const char* n : {"SSL_CERT_FILE", "SSL_CERT_DIR", "TARN_MAX_RESPONSE_BODY"}) env.unset(n);
  client::TransportSettings none = transportFromEnvironment();
  EXPECT_EQ(none.proxies.httpProxy, "");
  EXPECT_EQ(none.trust.file, "");
  ASSERT_TRUE(none.bodyCeiling);
  EXPECT_EQ(*none.bodyCeiling, client::defaultBodyCeiling);

  env.set("http_proxy", "http://lower:1");
  env.set("https_proxy", "http://lowers:1");
  env.set("no_proxy", "lower.example");
  env.set("SSL_CERT_FILE", "/ca.pem");
  env.set("SSL_CERT_DIR", "");
  env.set("TARN_MAX_RESPONSE_BODY", "64K");
  client::TransportSettings lower = transportFromEnvironment();
  EXPECT_EQ(lower.proxies.httpProxy, "http://lower:1");
  EXPECT_EQ(lower.proxies.httpsProxy, "http://lowers:1");
  EXPECT_EQ(lower.proxies.noProxy, "lower.example");
  EXPECT_EQ(lower.trust.file, "/ca.pem");
  EXPECT_EQ(lower.trust.dir, "");
  ASSERT_TRUE(lower.bodyCeiling);
  // The K suffix counts in units of 1024, so 64K gives 65536 bytes.
  EXPECT_EQ(*lower.bodyCeiling, size_t{64} << 10);

  env.set("HTTP_PROXY", "http://upper:1");
  env.set("HTTPS_PROXY", "");
  env.set("NO_PROXY", "upper.example");
  env.set("TARN_MAX_RESPONSE_BODY", "lots");
  client::TransportSettings upper = transportFromEnvironment();
  EXPECT_EQ(upper.proxies.httpProxy, "http://upper:1");
  EXPECT_EQ(upper.proxies.httpsProxy, "http://lowers:1");
  EXPECT_EQ(upper.proxies.noProxy, "upper.example");
  // A size that can't be read is held as an error in its own field; the proxy settings beside it
  // are still filled in.
  ASSERT_FALSE(upper.bodyCeiling);
  EXPECT_EQ(upper.bodyCeiling.error().message().rfind("TARN_MAX_RESPONSE_BODY \"lots\" is not a size", 0),
            0u);
}

}  // namespace
}  // namespace tarn::cmd
