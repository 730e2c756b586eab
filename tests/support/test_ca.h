#pragma once
// A throwaway certificate authority made in memory for one test, and the server
// certificates it issues. Nothing is trusted by the machine.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace tarn::testing {

struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCert {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertPtr = std::unique_ptr<X509, FreeCert>;

// A key and its certificate, as a server presents them.
struct Identity {
  KeyPtr key;
  CertPtr cert;
};

// What a certificate says of itself.
struct CertFields {
  std::string commonName;
  std::vector<std::string> names = {};  // subject alternative names: "DNS:x", "IP:127.0.0.1"
  long notBefore = -60;                 // seconds from now
  long notAfter = 3600;
  std::string fixedNotBefore = {};  // "20200101000000Z": instead of the relative times
  std::string fixedNotAfter = {};
};

// Signed by its own key: as a server certificate, trusted by no one.
Identity selfSigned(const CertFields& fields);

class TestCA {
 public:
  explicit TestCA(const CertFields& fields = {"Tarn Test CA", {}, -3600, 86400});

  Identity issue(const CertFields& fields) const;
  // The CA certificate in PEM form, as a trust bundle holds it.
  std::string pem() const;
  X509* cert() const { return self_.cert.get(); }

 private:
  Identity self_;
};

std::string pemOf(X509* cert);
// The private key in PEM form; with a passphrase, encrypted by it.
std::string pemOf(EVP_PKEY* key, const std::string& passphrase = "");
// Writes `text` to `path`; throws when it cannot.
void writeFile(const std::string& path, const std::string& text);

}  // namespace tarn::testing
