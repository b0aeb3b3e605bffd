/*
 * Builds a two-level certificate chain in memory with OpenSSL and writes it out as PEM. Both
 * certificates take the same path: a new key, new_cert for the basic fields, the issuer name, the
 * extensions, and last the signature with the CA key. The CA has to be complete before the server
 * certificate is built, which takes over its name and key identifier.
 */
#include "kit/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace telvane::kit {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  check(key != nullptr, "key");
  return key;
}

// The context hands OpenSSL both certificates: "hash" is computed from the public key of `cert`,
// and "keyid:always" is read from the subject key identifier of `issuer`, so these must be set
// before the call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, value);
  // This adds a copy, so the original is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& cn, long serial) {
  Cert cert(X509_new(), X509_free);
  // Versions count from 0: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starts an hour in the past, so a clock slightly behind still accepts the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

// Opened by its wide name on Windows, so a Korean folder serves as well.
std::FILE* open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  std::FILE* f = open_for_writing(path);
  check(f != nullptr, "file");
  const bool ok = cert ? PEM_write_X509(f, cert) == 1
                       : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closed before the check, which may throw and would leave the file open.
  std::fclose(f);
  check(ok, "pem");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& ip) {
  std::filesystem::create_directories(dir);
  // Kept across calls, so serials do not repeat within a process: the first call uses 1001 and
  // 1002, the next 1003 and 1004.
  static long serial = 1000;
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "Telvane Test CA", ++serial);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // Signed last, because the signature covers the extensions too. X509_sign returns the signature
  // size, or 0 on failure.
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign ca");

  Key key = new_key();
  Cert cert = new_cert(key.get(), ip, ++serial);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  add_ext(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
#ifdef _WIN32
  // curl's Schannel host check compares the host text against DNS names only, also for an IP.
  add_ext(cert.get(), ca.get(), NID_subject_alt_name, ("IP:" + ip + ",DNS:" + ip).c_str());
#else
  add_ext(cert.get(), ca.get(), NID_subject_alt_name, ("IP:" + ip).c_str());
#endif
  add_ext(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  TestCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  write_pem(out.ca_file, ca.get(), nullptr);
  write_pem(out.cert_file, cert.get(), nullptr);
  write_pem(out.key_file, nullptr, key.get());
  return out;
}

}  // namespace telvane::kit
