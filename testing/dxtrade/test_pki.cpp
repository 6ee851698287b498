/*
 * Makes throwaway X.509 certificates and P-256 keys in memory for TLS tests and hands them out as
 * PEM text. The TestPki constructor creates a CA and keeps it as PEM; issue() parses it back and
 * signs a server certificate with it, while self_signed() makes one that no CA vouches for. All
 * three go through make_certificate(), and a failure that check() sees becomes a
 * std::runtime_error.
 */
#include "vornix/testing/test_pki.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vornix::testing {

namespace {

// The free function is a template argument that must return void, which is why Bio uses
// BIO_free_all and not BIO_free, which returns int.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The memory still belongs to the BIO, so the text is copied out before the caller frees it.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  return bio_text(bio.get());
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  return bio_text(bio.get());
}

// ctx lets values such as "hash" and "keyid:always" read from the two certificates, so the
// subject's public key must be set first. X509_add_ext() stores a copy, hence the free afterwards.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

long next_serial() {
  static long serial = 1000;
  return ++serial;
}

// A certificate for subject_key, named common_name, signed by issuer_key (and
// issued by issuer, or self-issued when issuer is null).
Cert make_certificate(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer,
                      EVP_PKEY* issuer_key, bool is_ca, const std::string& alt_names) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), next_serial());
  // Valid from a day ago to 30 days ahead, so a peer whose clock runs a little behind does not
  // reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself, which works only because its subject name is
  // already filled in at this point.
  X509* issuer_cert = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert));
  add_extension(cert.get(), issuer_cert, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_extension(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer_cert, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), issuer_cert, NID_ext_key_usage, "serverAuth");
    if (!alt_names.empty()) add_extension(cert.get(), issuer_cert, NID_subject_alt_name, alt_names);
  }
  // Takes over the issuer's subject key identifier, which make_certificate() adds to each
  // certificate.
  if (issuer) add_extension(cert.get(), issuer_cert, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers the fields and extensions set above.
  // X509_sign() returns the signature's size on success, hence the test for > 0.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// Joins the names in OpenSSL's extension syntax: {"localhost", "broker"} gives
// "DNS:localhost,DNS:broker". No names give an empty string, for which make_certificate() leaves
// the extension out.
std::string alt_names(const std::vector<std::string>& dns_names,
                      const std::vector<std::string>& ip_addresses) {
  std::string out;
  for (const auto& n : dns_names) out += (out.empty() ? "" : ",") + std::string("DNS:") + n;
  for (const auto& ip : ip_addresses) out += (out.empty() ? "" : ",") + std::string("IP:") + ip;
  return out;
}

std::string first_name(const std::vector<std::string>& dns_names,
                       const std::vector<std::string>& ip_addresses) {
  if (!dns_names.empty()) return dns_names.front();
  if (!ip_addresses.empty()) return ip_addresses.front();
  return "vornix test server";
}

}  // namespace

TestPki::TestPki() {
  Key key = new_key();
  Cert cert = make_certificate(key.get(), "vornix test CA", nullptr, key.get(), true, "");
  ca_ = TlsIdentity{cert_pem(cert.get()), key_pem(key.get())};
}

// Each call makes a fresh key. The result holds the server certificate alone, so a client has to
// be given the CA certificate separately.
TlsIdentity TestPki::issue(const std::vector<std::string>& dns_names,
                           const std::vector<std::string>& ip_addresses) const {
  Bio cert_bio(BIO_new_mem_buf(ca_.certificate_pem.data(), static_cast<int>(ca_.certificate_pem.size())));
  Cert ca_cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  Bio key_bio(BIO_new_mem_buf(ca_.private_key_pem.data(), static_cast<int>(ca_.private_key_pem.size())));
  Key ca_key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  check(ca_cert && ca_key, "reading the CA");
  Key key = new_key();
  Cert cert = make_certificate(key.get(), first_name(dns_names, ip_addresses), ca_cert.get(),
                               ca_key.get(), false, alt_names(dns_names, ip_addresses));
  return TlsIdentity{cert_pem(cert.get()), key_pem(key.get())};
}

// The certificate is signed with its own key and marked CA:FALSE, so a client that trusts only ca_
// finds no chain to it.
TlsIdentity TestPki::self_signed(const std::vector<std::string>& dns_names,
                                 const std::vector<std::string>& ip_addresses) {
  Key key = new_key();
  Cert cert = make_certificate(key.get(), first_name(dns_names, ip_addresses), nullptr, key.get(), false,
                               alt_names(dns_names, ip_addresses));
  return TlsIdentity{cert_pem(cert.get()), key_pem(key.get())};
}

}  // namespace vornix::testing
