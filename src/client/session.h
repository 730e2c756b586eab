#pragma once
// The transport of one run: the libcurl multi handle whose connection and DNS
// caches every request shares, the easy handles kept for reuse, the user agent,
// the trace, the settings read from the environment at start-up, and the store
// of response bodies that decoded records point into. The run makes one and
// keeps it until it ends; `Platform` holds it by reference. libcurl is set up
// by the first exchange, so a run that never talks to the network never pays
// for it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "client/body_store.h"
#include "client/http_body.h"
#include "client/list_counts.h"
#include "client/proxy.h"
#include "util/error.h"
#include "util/sink.h"

namespace tarn::client {

// Where trusted roots come from. Empty: the system's default bundle or folder.
struct TlsTrust {
  std::string file;  // SSL_CERT_FILE: a PEM bundle used instead of the default bundle
  std::string dir;   // SSL_CERT_DIR: hashed-certificate folders, colon-separated,
                     // used instead of the default folder
  // Why `file` cannot be used (it is no regular file, and reading it could
  // block): then every exchange fails with this text.
  std::string refusal = {};
  std::string fileSetting = "SSL_CERT_FILE";  // where `file` came from, as failures name it
};

// Who the client is to the platform; with none of it set, requests are as if
// it did not exist.
struct Credentials {
  // Sent as "Authorization: Bearer <token>" on every hop to the scheme, host and
  // port of the request's own URL, never to another after a redirect; refused
  // over plain http to a host that is not a loopback address.
  std::string token;
  // Where the token came from, for the failure of a 401 or 403 ("from TARNELLE_TOKEN").
  std::string tokenOrigin;
  std::string caFile;      // a PEM bundle trusted instead of `TlsTrust::file`
  std::string clientCert;  // a PEM certificate and its unencrypted key, presented
  std::string clientKey;   // to a server that asks for one, on the token's hops only
  // Why these cannot be used (an unknown context, a client key that does not
  // fit): every exchange fails with it, sending nothing.
  Status unusable;
};

// What the transport is told of the run's surroundings; the transport never
// reads the environment itself. Each member is set once, before the first exchange.
struct TransportSettings {
  ProxyEnv proxies;
  TlsTrust trust;
  // The most of a response body kept, or why the setting naming it was refused:
  // then every exchange fails with that text.
  Result<size_t> bodyCeiling = defaultBodyCeiling;
  // This machine's host name, in lower case: never reached through a proxy.
  std::string ownHost;
  Credentials credentials;
  // The budget of one whole exchange, for every client a `Platform` makes.
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
};

class Session {
 public:
  explicit Session(TransportSettings settings = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  TransportSettings settings;
  // Whether a list is read on threads of its own beside the transfer (see
  // decode.h and background_reader.h), or all of it on the calling thread.
  bool listThreads = true;
  // How the last list read was read (see list_counts.h).
  ListCounts lastList;
  // Sent as the User-Agent header.
  std::string userAgent = "tarn/dev";
  // Every body decoded in this run, for as long as the run lasts.
  BodyStore bodies;
  // The bytes that the bodies of the exchanges in flight hold together: they
  // share the body ceiling (see ResponseBody).
  size_t bodyBytesInFlight = 0;

  // While set: called about ten times a second while an exchange waits for the
  // network, and at once when a signal interrupts the wait. When it returns
  // false, the exchanges under way are given up, each failing with
  // "abandoned" (their connections closed); those not started fail the same.
  std::function<bool()> whileWaiting;

  // Where one diagnostic line per request goes ("DEBUG GET <url>: HTTP 200, 512
  // bytes, 3 ms"), after the TLS facts of a connection it opened ("DEBUG TLS
  // <host>:<port>: TLSv1.3, h2", then the server certificate); nowhere while it
  // is null, the default. `opening` goes ahead of the first of those lines, and
  // is never written when no request is sent.
  void setTrace(Sink* sink, std::string opening = "");
  // The trace, its opening written first; null while there is none.
  Sink* trace();

  // The libcurl handles, made by the first exchange (see http.cpp).
  struct Handles;
  Handles& handles();

 private:
  Sink* trace_ = nullptr;
  std::string traceOpening_;
  std::unique_ptr<Handles> handles_;
};

}  // namespace tarn::client
