/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL and writes them out as PEM text.
 * Self-signed and issued certificates take the same path through makeCert; they differ in the
 * issuer name and signing key passed in. A TestCA creates its own key and certificate when
 * constructed, and issue() signs with that key, so what it issues verifies against the certificate
 * pem() returns.
 */
#include "support/test_ca.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace tarn::testing {

namespace {

CertPtr makeCert(const CertFields& fields, EVP_PKEY* subjectKey, X509_NAME* issuer, EVP_PKEY* signer,
                 bool ca) {
  // Shared by the whole process and atomic, so certificates from one issuer never repeat a serial
  // number, even when made on several threads.
  static std::atomic<long> serial{1};
  CertPtr cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // fixedNotBefore alone picks the branch, so fixedNotAfter must be set along with it.
  if (fields.fixedNotBefore.empty()) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fields.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), fields.notAfter);
  } else {
    ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), fields.fixedNotBefore.c_str());
    ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), fields.fixedNotAfter.c_str());
  }
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(fields.commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? issuer : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("test ca: bad extension " + value);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) add(NID_key_usage, "critical,keyCertSign,cRLSign");
  std::string names;
  for (const std::string& n : fields.names) names += (names.empty() ? "" : ",") + n;
  if (!names.empty()) add(NID_subject_alt_name, names);
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert.get(), signer, EVP_sha256());
  return cert;
}

}  // namespace

Identity selfSigned(const CertFields& fields) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert = makeCert(fields, key.get(), nullptr, key.get(), false);
  return {std::move(key), std::move(cert)};
}

TestCA::TestCA(const CertFields& fields) {
  self_.key.reset(EVP_EC_gen("P-256"));
  self_.cert = makeCert(fields, self_.key.get(), nullptr, self_.key.get(), true);
}

Identity TestCA::issue(const CertFields& fields) const {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert = makeCert(fields, key.get(), X509_get_subject_name(self_.cert.get()), self_.key.get(), false);
  return {std::move(key), std::move(cert)};
}

std::string TestCA::pem() const { return pemOf(self_.cert.get()); }

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before BIO_free.
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(len));
  BIO_free(bio);
  return text;
}

std::string pemOf(EVP_PKEY* key, const std::string& passphrase) {
  BIO* bio = BIO_new(BIO_s_mem());
  // A null cipher writes the PKCS#8 key unencrypted.
  const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
  PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, passphrase.empty() ? nullptr : passphrase.c_str(),
                                static_cast<int>(passphrase.size()), nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(len));
  BIO_free(bio);
  return text;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushing here brings a failed open or write to light; the stream's destructor would swallow
  // it.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace tarn::testing
