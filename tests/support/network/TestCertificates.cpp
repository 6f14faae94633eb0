/*
 * Builds throw-away certificates with OpenSSL. Each certificate gets a fresh P-256 key plus a
 * subject name and validity window from newCertificate, then extensions from addExtension, then a
 * SHA-256 signature. TestAuthority creates a self-signed CA at construction and keeps its key;
 * issue signs server certificates with that key, numbering them from serial 2. Results leave as
 * PEM text, and any failure that check sees becomes std::runtime_error.
 */
#include "support/network/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qm::test {
namespace {

// These deleters make Key and Cert free their OpenSSL objects on every exit path, including the
// exceptions that check throws.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are both set so that values such as "hash" and "keyid:always" can be
  // computed from their keys.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  // X509_add_ext stores its own copy, so the extension is freed here.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // A version field of 2 means an X.509 v3 certificate, which is needed to carry extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The certificate is valid from one hour before now until 24 hours after, so a client whose
  // clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

std::string certificateText(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The text is copied out before BIO_free, which releases the memory that data points into.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string keyText(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password are given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

struct TestAuthority::Impl {
  Key key;
  Cert cert;
  // Serial 1 belongs to the authority; the field is mutable so that the const issue can advance
  // it.
  mutable long nextSerial = 2;
};

TestAuthority::TestAuthority(const std::string& commonName) : impl_(std::make_unique<Impl>()) {
  impl_->key = newKey();
  impl_->cert = newCertificate(impl_->key.get(), commonName, 1);
  X509* cert = impl_->cert.get();
  // The certificate is self-signed: its issuer name equals its subject name, and it serves as its
  // own issuer for the extensions.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  check(X509_sign(cert, impl_->key.get(), EVP_sha256()) > 0, "signing the authority");
  certificatePem_ = certificateText(cert);
}

TestAuthority::~TestAuthority() = default;

TestIdentity TestAuthority::issue(const std::vector<std::string>& dnsNames,
                                  const std::vector<std::string>& ipAddresses) const {
  Key key = newKey();
  // The common name is the first DNS name, or else the first IP address; with both lists empty,
  // at(0) throws std::out_of_range.
  const std::string commonName = dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front();
  Cert cert = newCertificate(key.get(), commonName, impl_->nextSerial++);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(impl_->cert.get()));
  std::string names;
  for (const auto& dns : dnsNames) names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
  for (const auto& ip : ipAddresses) names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
  addExtension(cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), impl_->cert.get(), NID_subject_alt_name, names);
  addExtension(cert.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), impl_->key.get(), EVP_sha256()) > 0, "signing the server certificate");
  return TestIdentity{certificateText(cert.get()), keyText(key.get())};
}

}  // namespace qm::test
