/*
 * Gathers the transport's settings from environment variables and the host name. It returns no
 * failure of its own: a certificate file of the wrong type is recorded in the settings as a
 * refusal text.
 */
#include "cmd/transport_env.h"

#include <sys/stat.h>

#include <string>

#include "client/http_body.h"
#include "client/proxy.h"
#include "text/quote.h"
#include "util/env.h"

namespace tarn::cmd {

namespace {

std::string either(const char* upper, const char* lower) { return envOr(upper, envOr(lower, "")); }

}  // namespace

client::TransportSettings transportFromEnvironment() {
  client::TransportSettings t;
  t.proxies = client::ProxyEnv{either("HTTP_PROXY", "http_proxy"), either("HTTPS_PROXY", "https_proxy"),
                               either("NO_PROXY", "no_proxy")};
  // Only a path that exists and is not a regular file is refused below; one that stat cannot reach
  // passes on unchanged.
  t.trust = client::TlsTrust{envOr("SSL_CERT_FILE", ""), envOr("SSL_CERT_DIR", "")};
  // A FIFO there would hold every connection, and completion with it, for ever.
  if (struct stat st{};
      !t.trust.file.empty() && ::stat(t.trust.file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    t.trust.refusal = "SSL_CERT_FILE " + text::quote(t.trust.file) + " is not a regular file";
  t.bodyCeiling = client::parseBodyCeiling(envOr(client::bodyCeilingVariable, ""));
  t.ownHost = client::ownHostName();
  return t;
}

}  // namespace tarn::cmd
