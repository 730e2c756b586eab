#pragma once
// What the transport is told of the environment, read once at start-up.

#include "client/session.h"

namespace tarn::cmd {

// The proxy variables (HTTP_PROXY, HTTPS_PROXY, NO_PROXY; the upper-case name
// when it is set and not empty, else the lower-case one), the trusted roots
// (SSL_CERT_FILE, SSL_CERT_DIR), the body ceiling (TARN_MAX_RESPONSE_BODY) and
// this machine's host name. Unset and empty are alike.
client::TransportSettings transportFromEnvironment();

}  // namespace tarn::cmd
