#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarn::testing {

struct TlsServer::State {
  int listenFd = -1;
  int port = 0;
  SSL_CTX* ctx = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  mutable std::mutex mu;
  std::vector<std::string> offered;
  std::thread acceptor;

  static int onAlpn(SSL*, const unsigned char**, unsigned char*, const unsigned char* in,
                    unsigned int inLen, void* arg) {
    auto* st = static_cast<State*>(arg);
    std::vector<std::string> names;
    for (unsigned i = 0; i < inLen;) {
      unsigned len = in[i++];
      names.emplace_back(reinterpret_cast<const char*>(in + i), std::min(len, inLen - i));
      i += len;
    }
    std::lock_guard lock(st->mu);
    st->offered = std::move(names);
    return SSL_TLSEXT_ERR_NOACK;
  }

  void serve() {
    for (;;) {
      int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;  // the listener was shut down
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      SSL_accept(ssl);  // fails once the client rejects the certificate
      SSL_free(ssl);
      ::close(fd);
    }
  }
};

TlsServer::TlsServer() : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.key = EVP_EC_gen("P-256");
  st.cert = X509_new();
  X509_set_version(st.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(st.cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(st.cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(st.cert), 3600);
  X509_set_pubkey(st.cert, st.key);
  X509_NAME* name = X509_get_subject_name(st.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(st.cert, name);
  X509_sign(st.cert, st.key, EVP_sha256());
  st.ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(st.ctx, st.cert);
  SSL_CTX_use_PrivateKey(st.ctx, st.key);
  SSL_CTX_set_alpn_select_cb(st.ctx, State::onAlpn, &st);

  st.listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(st.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(st.listenFd, 16) != 0 ||
      ::getsockname(st.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("tls server: cannot listen on 127.0.0.1");
  st.port = ntohs(addr.sin_port);
  st.acceptor = std::thread([&st] { st.serve(); });
}

TlsServer::~TlsServer() {
  ::shutdown(state_->listenFd, SHUT_RDWR);
  state_->acceptor.join();
  ::close(state_->listenFd);
  SSL_CTX_free(state_->ctx);
  X509_free(state_->cert);
  EVP_PKEY_free(state_->key);
}

int TlsServer::port() const { return state_->port; }

std::vector<std::string> TlsServer::offeredProtocols() const {
  std::lock_guard lock(state_->mu);
  return state_->offered;
}

}  // namespace tarn::testing
