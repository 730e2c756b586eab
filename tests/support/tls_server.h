#pragma once
// A TLS listener on 127.0.0.1 that records the application protocols (ALPN)
// each client offers in its hello, and may require a client certificate. Once
// a client accepts its certificate it answers every request, over HTTP/1.1 or
// HTTP/2, with status 200 and one body.

#include <memory>
#include <string>
#include <vector>

#include "support/test_ca.h"

namespace tarn::testing {

class TlsServer {
 public:
  // Which protocol the server picks from the client's offer.
  enum class Alpn { none, http11, h2 };

  // A fresh self-signed certificate for CN=127.0.0.1, which no client that
  // verifies servers accepts; no protocol picked.
  TlsServer();
  // Over HTTP/1.1 each answer is `http1Head` (its status line and fields),
  // the body's length and the body.
  TlsServer(Identity identity, Alpn alpn, std::string body = "{\"status\":\"ok\"}",
            std::string http1Head = "HTTP/1.1 200 OK\r\nContent-Type: application/json");
  // Answers only clients that present a certificate `clientCA` issued.
  TlsServer(Identity identity, Alpn alpn, std::string body, const TestCA& clientCA);
  // Asks each client for a certificate `clientCA` issued; with `required`
  // false, a client that presents none is answered too. Before the first
  // client comes.
  void askClientCertificate(const TestCA& clientCA, bool required);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const;
  std::string url() const;  // "https://127.0.0.1:<port>"
  // The protocols offered by the latest client hello, in its order ("h2", "http/1.1").
  std::vector<std::string> offeredProtocols() const;
  // The subject of the latest client certificate accepted ("CN=ops"), or "".
  std::string clientSubject() const;
  // For each connection whose handshake succeeded, in order, the subject of
  // the certificate its client presented, or "" for none.
  std::vector<std::string> clientSubjects() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarn::testing
