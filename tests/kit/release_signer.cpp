/*
 * Generates an Ed25519 key with OpenSSL and signs text with it, giving the public key and
 * signatures as base64. signed_manifest() dumps the JSON to text and passes it to sign(), so a
 * signature holds only for exactly those bytes. Failures in making the key, reading it or signing
 * throw.
 */
#include "release_signer.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace telvane::kit {

ReleaseSigner::ReleaseSigner() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1) {
    // Freeing a null context does nothing, so this one branch serves whichever step failed.
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

ReleaseSigner::~ReleaseSigner() { EVP_PKEY_free(key_); }

std::string ReleaseSigner::public_key() const {
  unsigned char raw[32];
  size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_, raw, &len) != 1) throw std::runtime_error("no raw public key");
  return base64(std::string(reinterpret_cast<char*>(raw), len));
}

std::string ReleaseSigner::sign(const std::string& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t len = sizeof sig;
  // Ed25519 does its own hashing, so no digest is named and the message goes in whole, in one
  // call.
  const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
                  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("signing failed");
  return base64(std::string(reinterpret_cast<char*>(sig), len));
}

nlohmann::json ReleaseSigner::signed_manifest(nlohmann::json manifest) const {
  // An earlier signature has to go before the dump, or it would become part of the signed text.
  manifest.erase("signature");
  manifest["signature"] = sign(manifest.dump());
  return manifest;
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 32 bytes need 4 * 11 + 1 =
  // 45, and the resize below leaves 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace telvane::kit
