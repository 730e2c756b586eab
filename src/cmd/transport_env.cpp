#include "cmd/transport_env.h"

#include <string>

#include "client/http_body.h"
#include "client/proxy.h"
#include "util/env.h"

namespace tarn::cmd {

namespace {

std::string either(const char* upper, const char* lower) { return envOr(upper, envOr(lower, "")); }

}  // namespace

client::TransportSettings transportFromEnvironment() {
  client::TransportSettings t;
  t.proxies = client::ProxyEnv{either("HTTP_PROXY", "http_proxy"), either("HTTPS_PROXY", "https_proxy"),
                               either("NO_PROXY", "no_proxy")};
  t.trust = client::TlsTrust{envOr("SSL_CERT_FILE", ""), envOr("SSL_CERT_DIR", "")};
  t.bodyCeiling = client::parseBodyCeiling(envOr(client::bodyCeilingVariable, ""));
  t.ownHost = client::ownHostName();
  return t;
}

}  // namespace tarn::cmd
