#pragma once
// A TLS listener on 127.0.0.1 with a fresh self-signed certificate, which no
// client that verifies servers accepts. It records the application protocols
// (ALPN) each client offers in its hello.

#include <memory>
#include <string>
#include <vector>

namespace tarn::testing {

class TlsServer {
 public:
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const;
  // The protocols offered by the latest client hello, in its order ("h2", "http/1.1").
  std::vector<std::string> offeredProtocols() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarn::testing
