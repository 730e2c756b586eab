#include "client/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "text/terminal.h"
#include "util/ascii.h"
#include "util/caught.h"
#include "util/errno_text.h"

namespace tarn::client {

namespace {

struct FreeX509 {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, FreeX509>;

Cert hold(X509* cert) {
  if (cert != nullptr) X509_up_ref(cert);
  return Cert(cert);
}

}  // namespace

// What one connection's handshake showed. The connection's SSL_CTX, which
// OpenSSL's callbacks reach, and the transfer that opened it share it: the
// transfer reads it after a failed connection is gone.
struct TlsPeer {
  Cert leaf;                      // the certificate the server presented
  int failure = X509_V_OK;        // the first verification failure
  Cert failed;                    // the certificate it concerns
  bool completed = false;         // the handshake finished
  std::string version;            // "TLSv1.3"
  std::string alpn;               // "h2", "http/1.1", or empty when none was chosen
  std::string presented;          // the subject and issuer of the client certificate sent, if any
  bool certificateAsked = false;  // the server asked for a client certificate
  int alert = -1;                 // the description of the fatal alert the server sent, if one
  Caught caught;                  // what OpenSSL's callbacks threw, for the transfer to throw
};

namespace {

using PeerSlot = std::shared_ptr<TlsPeer>;

void freeSlot(void*, void* slot, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<PeerSlot*>(slot); }

int slotIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeSlot);
  return index;
}

TlsPeer* peerOf(const SSL* ssl) {
  if (ssl == nullptr) return nullptr;
  auto* slot = static_cast<PeerSlot*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), slotIndex()));
  return slot != nullptr ? slot->get() : nullptr;
}

int onVerify(int ok, X509_STORE_CTX* store) noexcept {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (TlsPeer* peer = peerOf(ssl)) {
    if (!peer->leaf) peer->leaf = hold(X509_STORE_CTX_get0_cert(store));
    if (ok == 0 && peer->failure == X509_V_OK) {
      peer->failure = X509_STORE_CTX_get_error(store);
      peer->failed = hold(X509_STORE_CTX_get_current_cert(store));
    }
  }
  return ok;  // the verdict stays OpenSSL's
}

void onInfo(const SSL* ssl, int where, int ret) noexcept {
  TlsPeer* peer = peerOf(ssl);
  if (peer == nullptr) return;
  // The high byte of `ret` is the alert's level, the low one what it says.
  if ((where & SSL_CB_READ_ALERT) != 0 && (ret >> 8) == SSL3_AL_FATAL) peer->alert = ret & 0xff;
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  peer->caught.call(0, [&] {
    peer->completed = true;
    peer->version = SSL_get_version(ssl);
    const unsigned char* alpn = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_selected(ssl, &alpn, &len);
    peer->alpn.assign(reinterpret_cast<const char*>(alpn), alpn != nullptr ? len : 0);
    // A resumed session shows no certificate to verify, but keeps the one it had.
    if (!peer->leaf) peer->leaf = hold(SSL_get0_peer_certificate(ssl));
    return 0;
  });
}

// Sees the handshake messages this side writes: a Certificate message is the
// answer to a server's request for a client certificate.
void onMessage(int written, int, int type, const void* buf, size_t len, SSL* ssl, void*) noexcept;

// A name as "CN=platform.internal,O=Example": RFC 2253 order and escapes, but
// UTF-8 kept as it is; control characters stay escaped, so it is one line.
std::string nameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return "";
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data, len > 0 ? static_cast<size_t>(len) : 0);
  BIO_free(bio);
  return text.empty() ? "(empty name)" : text;
}

std::string timeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "(unknown time)";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

std::string addressText(const ASN1_OCTET_STRING* address) {
  int len = ASN1_STRING_length(address);
  int family = len == 4 ? AF_INET : len == 16 ? AF_INET6 : AF_UNSPEC;
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == AF_UNSPEC || inet_ntop(family, ASN1_STRING_get0_data(address), buf, sizeof buf) == nullptr)
    return "";
  return buf;
}

// "platform.internal, 10.0.0.7": the DNS names and addresses the certificate covers.
std::string coveredNames(X509* cert) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return "";
  std::string out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    std::string one;
    if (n->type == GEN_DNS) {
      const ASN1_IA5STRING* s = n->d.dNSName;
      one.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                 static_cast<size_t>(ASN1_STRING_length(s)));
    } else if (n->type == GEN_IPADD) {
      one = addressText(n->d.iPAddress);
    }
    if (one.empty()) continue;
    if (!out.empty()) out += ", ";
    // A name is the server's text: a line end in it would split the message.
    out += text::terminalText(one);
  }
  GENERAL_NAMES_free(names);
  return out;
}

std::string subjectAndIssuer(X509* cert) {
  return nameText(X509_get_subject_name(cert)) + ", issued by " + nameText(X509_get_issuer_name(cert));
}

std::string validity(X509* cert) {
  return "valid from " + timeText(X509_get0_notBefore(cert)) + " until " + timeText(X509_get0_notAfter(cert));
}

bool isIssuerProblem(int failure) {
  switch (failure) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return true;
    default: return false;
  }
}

bool isDateProblem(int failure) {
  return failure == X509_V_ERR_CERT_NOT_YET_VALID || failure == X509_V_ERR_CERT_HAS_EXPIRED;
}

void onMessage(int written, int, int type, const void* buf, size_t len, SSL* ssl, void*) noexcept {
  if (type != SSL3_RT_HANDSHAKE || len == 0 || SSL_is_server(ssl)) return;
  const unsigned char message = *static_cast<const unsigned char*>(buf);
  TlsPeer* peer = peerOf(ssl);
  if (written == 0) {
    if (peer != nullptr && message == SSL3_MT_CERTIFICATE_REQUEST) peer->certificateAsked = true;
    return;
  }
  if (message != SSL3_MT_CERTIFICATE) return;
  if (X509* mine = SSL_get_certificate(ssl); peer != nullptr && mine != nullptr)
    peer->caught.call(0, [&] {
      peer->presented = subjectAndIssuer(mine);
      return 0;
    });
}

struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The PEM file for reading; "<what> <path>: <reason>" when it cannot be opened.
Result<std::unique_ptr<BIO, FreeBio>> openPem(const char* what, const std::string& path) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return Error(std::string(what) + " " + path + ": " + errnoText(errno));
  return std::unique_ptr<BIO, FreeBio>(BIO_new_fp(f, BIO_CLOSE));
}

// Asked only for an encrypted key: there is no one to ask for its passphrase.
int refusePassphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

}  // namespace

Result<std::string> checkClientIdentity(const std::string& certFile, const std::string& keyFile) {
  const std::string& keyPath = keyFile.empty() ? certFile : keyFile;
  auto certBio = openPem("client certificate", certFile);
  if (!certBio) return certBio.error();
  Cert cert(PEM_read_bio_X509(certBio->get(), nullptr, nullptr, nullptr));
  if (!cert) return Error("client certificate " + certFile + ": no PEM certificate in it");
  auto keyBio = openPem("client key", keyPath);
  if (!keyBio) return keyBio.error();
  bool asked = false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyBio->get(), nullptr, refusePassphrase, &asked), EVP_PKEY_free);
  ERR_clear_error();
  if (asked)
    return Error("client key " + keyPath + ": encrypted with a passphrase; tarn needs it unencrypted");
  if (!key) return Error("client key " + keyPath + ": no PEM private key in it");
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return Error("client key " + keyPath + ": does not belong to the client certificate " + certFile);
  }
  return nameText(X509_get_subject_name(cert.get()));
}

void TlsWatch::attach(CURL* h, TlsTrust trust, std::string_view proxy) {
  trust_ = std::move(trust);
  latest_.reset();
  // libcurl keeps its own copies of these texts.
  if (!trust_.file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, trust_.file.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, trust_.file.c_str());
  }
  if (!trust_.dir.empty()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, trust_.dir.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, trust_.dir.c_str());
  }
  if (startsWithNoCase(proxy, "https://")) return;
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, onContext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
}

void TlsWatch::detach(CURL* h) {
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
}

// Called for each new connection, after libcurl has set the context up and
// before the handshake.
CURLcode TlsWatch::onContext(CURL*, void* sslCtx, void* self) noexcept {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  auto* watch = static_cast<TlsWatch*>(self);
  PeerSlot* slot = nullptr;
  try {
    slot = new PeerSlot(std::make_shared<TlsPeer>());
  } catch (...) {
    return CURLE_OUT_OF_MEMORY;
  }
  delete static_cast<PeerSlot*>(SSL_CTX_get_ex_data(ctx, slotIndex()));
  if (SSL_CTX_set_ex_data(ctx, slotIndex(), slot) != 1) {
    delete slot;
    return CURLE_OUT_OF_MEMORY;
  }
  watch->latest_ = *slot;
  // The mode stays libcurl's; the callback only looks.
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), onVerify);
  SSL_CTX_set_info_callback(ctx, onInfo);
  SSL_CTX_set_msg_callback(ctx, onMessage);
  return CURLE_OK;
}

void TlsWatch::rethrowCaught() {
  if (latest_) latest_->caught.rethrow();
}

namespace {

// What a server's alert says of the client certificate it was sent.
bool refusesCertificate(int alert) {
  switch (alert) {
    case SSL_AD_HANDSHAKE_FAILURE:
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED: return true;
    default: return false;
  }
}

// A connection that broke in or just after its handshake, the moments a server
// that dislikes its client's certificate ends it: with an alert, or by closing
// it under a request already on its way.
bool brokeEarly(CURLcode rc) {
  return rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
         rc == CURLE_GOT_NOTHING;
}

}  // namespace

std::string TlsWatch::failureDetail(CURLcode rc) const {
  if (latest_ && brokeEarly(rc) && latest_->certificateAsked) {
    const TlsPeer& peer = *latest_;
    if (peer.presented.empty())
      return " (the server requires a client certificate: set client_cert and client_key of the context, "
             "or TARN_CLIENT_CERT and TARN_CLIENT_KEY)";
    if (refusesCertificate(peer.alert) || peer.alert == SSL_AD_CERTIFICATE_REQUIRED || peer.alert < 0)
      return " (the server did not accept the client certificate " + peer.presented + ")";
  }
  if (rc != CURLE_PEER_FAILED_VERIFICATION || !latest_ || !latest_->leaf) return "";
  const TlsPeer& peer = *latest_;
  X509* leaf = peer.leaf.get();
  std::string out = " (server certificate " + subjectAndIssuer(leaf);
  if (peer.failure == X509_V_OK) {
    // Verified, so the host name was what failed.
    std::string names = coveredNames(leaf);
    if (!names.empty()) out += ", covering " + names;
  } else if (isDateProblem(peer.failure) && peer.failed) {
    if (X509_cmp(peer.failed.get(), leaf) == 0)
      out += ", " + validity(leaf);
    else
      out += "; issuer " + nameText(X509_get_subject_name(peer.failed.get())) + " " +
             validity(peer.failed.get());
  } else if (isIssuerProblem(peer.failure)) {
    if (trust_.file.empty() && trust_.dir.empty()) {
      out += "; set SSL_CERT_FILE to trust a private CA";
    } else {
      out += "; checked against";
      if (!trust_.file.empty()) out += " " + trust_.fileSetting + "=" + trust_.file;
      if (!trust_.file.empty() && !trust_.dir.empty()) out += " and";
      if (!trust_.dir.empty()) out += " SSL_CERT_DIR=" + trust_.dir;
    }
  }
  return out + ")";
}

std::vector<std::string> TlsWatch::traceFacts(CURLcode rc) const {
  if (!latest_ || !latest_->completed || rc == CURLE_PEER_FAILED_VERIFICATION) return {};
  const TlsPeer& peer = *latest_;
  std::vector<std::string> facts{peer.version + ", " + (peer.alpn == "h2" ? "h2" : "http/1.1")};
  if (peer.leaf)
    facts.push_back("server certificate " + subjectAndIssuer(peer.leaf.get()) + ", expires " +
                    timeText(X509_get0_notAfter(peer.leaf.get())));
  if (!peer.presented.empty()) facts.push_back("client certificate presented: " + peer.presented);
  return facts;
}

}  // namespace tarn::client
