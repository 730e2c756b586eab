#pragma once
// What TLS needs beyond libcurl's defaults: the trust locations the run was
// given, and a look at the certificate each new connection was shown, for
// failure texts and the trace. OpenSSL only: libcurl hands its SSL_CTX over.

#include <curl/curl.h>

#include "util/error.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/session.h"

namespace tarn::client {

// The subject of the certificate in the PEM file `certFile` when `keyFile` (the
// same file when empty) holds the unencrypted private key that belongs to it;
// otherwise a failure naming the file and the reason. Reads only those files.
Result<std::string> checkClientIdentity(const std::string& certFile, const std::string& keyFile);

struct TlsPeer;

// One transfer's view of the TLS connections it opens. Verification stays
// libcurl's; this only watches it. Must outlive the transfer it is attached to.
class TlsWatch {
 public:
  // Sets `trust` on `h` (for the platform and for a TLS proxy) and watches the
  // handshakes of connections the next transfer opens to the platform. Through
  // an "https://" `proxy` nothing is watched: a handshake could not be told to
  // be the proxy's or the platform's.
  void attach(CURL* h, TlsTrust trust, std::string_view proxy);
  // Leaves nothing of this object in `h`.
  static void detach(CURL* h);

  // After a certificate failure (`rc`), what follows the reason: " (server
  // certificate <subject>, issued by <issuer>...)"; empty for other failures or
  // when no certificate arrived.
  std::string failureDetail(CURLcode rc) const;
  // For a connection this transfer opened and accepted: "TLSv1.3, h2",
  // "server certificate <subject>, issued by <issuer>, expires <time>" and, when
  // the server asked for one, "client certificate presented: <subject>, issued
  // by <issuer>"; none
  // for a reused connection or after a certificate failure (`rc`).
  std::vector<std::string> traceFacts(CURLcode rc) const;
  // Throws what OpenSSL's callbacks caught on the newest connection, if
  // anything: called once libcurl has returned.
  void rethrowCaught();

 private:
  TlsTrust trust_;
  std::shared_ptr<TlsPeer> latest_;  // of the newest connection opened

  static CURLcode onContext(CURL*, void* sslCtx, void* self) noexcept;
};

}  // namespace tarn::client
