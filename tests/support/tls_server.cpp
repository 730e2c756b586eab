/*
 * Runs a TLS server for tests on a loopback port: an accept thread starts one worker per
 * connection, and the worker does the handshake, notes the client's certificate subject and
 * answers requests until the client goes. OpenSSL calls the ALPN callback inside the handshake; it
 * records the client's offer and picks the protocol, which then decides between the HTTP/2 loop
 * and the HTTP/1.1 one. Threads and accessors share one State, whose mutex guards the recorded
 * values and the open descriptors. The destructor stops the listener, then the connections, and
 * joins the threads before it frees the TLS context.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarn::testing {

namespace {

// SSL_read may return fewer bytes than asked for, so this loops until `n` have come. With `n` 0,
// as for an empty SETTINGS frame, it succeeds without reading.
bool readExact(SSL* ssl, std::string& out, size_t n) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    int r = SSL_read(ssl, out.data() + got, static_cast<int>(n - got));
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

void writeAll(SSL* ssl, const std::string& bytes) {
  if (!bytes.empty()) SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
}

// Keep-alive: one answer per request head, until the client goes.
void serveHttp1(SSL* ssl, const std::string& head, const std::string& body) {
  std::string buf;
  for (;;) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
    // What follows the blank line stays in `buf`, so a second request from the same read is
    // answered without another one. Request bodies are not parsed: their bytes go with the next
    // head.
    buf.erase(0, end + 4);
    writeAll(ssl, head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
}

// Nine bytes precede the payload: a 24-bit length, type, flags and stream id, high byte first. A
// payload of 300 bytes gets the length bytes 0, 1, 44 (256 + 44).
std::string frame(unsigned char type, unsigned char flags, uint32_t stream, const std::string& payload) {
  const size_t n = payload.size();
  std::string f{
      static_cast<char>(n >> 16),      static_cast<char>(n >> 8),      static_cast<char>(n),
      static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
      static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return f + payload;
}

// Just enough HTTP/2: settings, their acknowledgement, and for each request a
// ":status 200" head (one byte of HPACK, the static table's entry 8) and the body.
void serveH2(SSL* ssl, const std::string& body) {
  constexpr unsigned char data = 0, headers = 1, settings = 4, goaway = 7;
  constexpr unsigned char endStream = 1, ack = 1, endHeaders = 4;
  std::string preface;
  if (!readExact(ssl, preface, 24)) return;
  writeAll(ssl, frame(settings, 0, 0, ""));
  for (std::string head, payload; readExact(ssl, head, 9);) {
    // Through unsigned char first: where char is signed, 0x88 would otherwise widen to 0xffffff88
    // and spoil the shifts.
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(head[i])); };
    const size_t len = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const unsigned char type = static_cast<unsigned char>(head[3]);
    const uint32_t stream = ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
    // The payload is read for ignored frame types too, so that the next nine bytes are a frame
    // head again.
    if (!readExact(ssl, payload, len)) return;
    // An acknowledgement is not itself acknowledged, or both sides could go on answering each
    // other.
    if (type == settings && (head[4] & ack) == 0) {
      writeAll(ssl, frame(settings, ack, 0, ""));
    } else if (type == headers) {
      writeAll(ssl, frame(headers, endHeaders, stream, "\x88") + frame(data, endStream, stream, body));
    } else if (type == goaway) {
      return;
    }
  }
}

}  // namespace

struct TlsServer::State {
  Identity identity;
  Alpn alpn = Alpn::none;
  std::string body;
  std::string http1Head;
  int listenFd = -1;
  int port = 0;
  SSL_CTX* ctx = nullptr;
  mutable std::mutex mu;
  std::vector<std::string> offered;
  std::string clientSubject;
  std::vector<std::string> clientSubjects;
  std::vector<int> openFds;
  std::vector<std::thread> workers;
  std::thread acceptor;

  // The offer is a run of names, each after a length byte: "\x02h2\x08http/1.1" gives "h2", then
  // "http/1.1". The loop goes on after a match so that the whole offer is recorded. `*out` points
  // into the client's own list because `wanted` is gone once this returns. Without a match, NOACK
  // lets the handshake proceed with no protocol chosen.
  static int onAlpn(SSL*, const unsigned char** out, unsigned char* outLen, const unsigned char* in,
                    unsigned int inLen, void* arg) {
    auto* st = static_cast<State*>(arg);
    const std::string wanted = st->alpn == Alpn::h2 ? "h2" : st->alpn == Alpn::http11 ? "http/1.1" : "";
    std::vector<std::string> names;
    int picked = SSL_TLSEXT_ERR_NOACK;
    for (unsigned i = 0; i < inLen;) {
      unsigned len = in[i];
      // `++i` steps past the length byte before the rest is measured, so a length larger than what
      // remains is cut to it.
      len = std::min(len, inLen - ++i);
      names.emplace_back(reinterpret_cast<const char*>(in + i), len);
      if (!wanted.empty() && names.back() == wanted) {
        *out = in + i;
        *outLen = static_cast<unsigned char>(len);
        picked = SSL_TLSEXT_ERR_OK;
      }
      i += len;
    }
    // This runs inside SSL_accept on the worker's thread, so `serve` must not hold `mu` around
    // that call.
    std::lock_guard lock(st->mu);
    st->offered = std::move(names);
    return picked;
  }

  void serve(int fd) {
    // A client that hangs up must not end the test with SIGPIPE: blocked in this
    // thread alone, a write reports EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Fails once the client rejects the certificate.
    if (SSL_accept(ssl) == 1) {
      char name[256] = {};
      X509* client = SSL_get0_peer_certificate(ssl);
      if (client != nullptr) X509_NAME_oneline(X509_get_subject_name(client), name, sizeof name);
      {
        // A client without a certificate adds "" to the list but leaves the latest subject as it
        // was.
        std::lock_guard lock(mu);
        if (client != nullptr) clientSubject = name;
        clientSubjects.emplace_back(name);
      }
      const unsigned char* proto = nullptr;
      unsigned int len = 0;
      SSL_get0_alpn_selected(ssl, &proto, &len);
      if (len == 2 && std::memcmp(proto, "h2", 2) == 0)
        serveH2(ssl, body);
      else
        serveHttp1(ssl, http1Head, body);
    }
    SSL_free(ssl);
    // Removal and close share one lock with the destructor's shutdown loop, which therefore cannot
    // hit a descriptor number already closed and reused.
    std::lock_guard lock(mu);
    openFds.erase(std::find(openFds.begin(), openFds.end(), fd));
    ::close(fd);
  }

  void acceptLoop() {
    for (;;) {
      int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;  // the listener was shut down
      // The descriptor is listed before its worker can remove it: `serve` needs this same lock at
      // its end.
      std::lock_guard lock(mu);
      openFds.push_back(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

TlsServer::TlsServer() : TlsServer(selfSigned(CertFields{"127.0.0.1"}), Alpn::none) {}

TlsServer::TlsServer(Identity identity, Alpn alpn, std::string body, std::string http1Head)
    : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.identity = std::move(identity);
  st.alpn = alpn;
  st.body = std::move(body);
  st.http1Head = std::move(http1Head);
  st.ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(st.ctx, st.identity.cert.get());
  SSL_CTX_use_PrivateKey(st.ctx, st.identity.key.get());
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
  // The port was left 0 for the kernel to choose; getsockname has put the real one in `addr`.
  st.port = ntohs(addr.sin_port);
  st.acceptor = std::thread([&st] { st.acceptLoop(); });
}

TlsServer::TlsServer(Identity identity, Alpn alpn, std::string body, const TestCA& clientCA)
    : TlsServer(std::move(identity), alpn, std::move(body)) {
  askClientCertificate(clientCA, true);
}

void TlsServer::askClientCertificate(const TestCA& clientCA, bool required) {
  X509_STORE_add_cert(SSL_CTX_get_cert_store(state_->ctx), clientCA.cert());
  // SSL_VERIFY_PEER alone asks for a certificate and accepts its absence; the second flag makes
  // absence fail the handshake. SSL_new copies this mode, so connections already begun keep the
  // old one.
  SSL_CTX_set_verify(state_->ctx, SSL_VERIFY_PEER | (required ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                     nullptr);
}

TlsServer::~TlsServer() {
  State& st = *state_;
  ::shutdown(st.listenFd, SHUT_RDWR);
  // Once the accept thread has ended, `workers` and `openFds` gain no more entries.
  st.acceptor.join();
  {
    std::lock_guard lock(st.mu);
    for (int fd : st.openFds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, which a worker needs to finish.
  for (std::thread& t : st.workers) t.join();
  ::close(st.listenFd);
  SSL_CTX_free(st.ctx);
}

int TlsServer::port() const { return state_->port; }

std::string TlsServer::url() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

std::string TlsServer::clientSubject() const {
  std::lock_guard lock(state_->mu);
  return state_->clientSubject;
}

std::vector<std::string> TlsServer::clientSubjects() const {
  std::lock_guard lock(state_->mu);
  return state_->clientSubjects;
}

std::vector<std::string> TlsServer::offeredProtocols() const {
  std::lock_guard lock(state_->mu);
  return state_->offered;
}

}  // namespace tarn::testing
