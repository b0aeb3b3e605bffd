#pragma once
// An Ed25519 key pair made for one test, signing release manifests as the maker's release tool
// does: over the manifest without "signature", keys sorted, compact, non-ASCII as itself.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace telvane::kit {

class ReleaseSigner {
 public:
  ReleaseSigner();
  ~ReleaseSigner();
  ReleaseSigner(const ReleaseSigner&) = delete;
  ReleaseSigner& operator=(const ReleaseSigner&) = delete;

  // The public key as the program holds it: base64 of the 32 raw bytes (44 characters).
  std::string public_key() const;
  // Base64 of the signature over these bytes.
  std::string sign(const std::string& message) const;
  // The manifest with "signature" set over its other keys.
  nlohmann::json signed_manifest(nlohmann::json manifest) const;

 private:
  EVP_PKEY* key_ = nullptr;
};

// Standard base64 with padding.
std::string base64(const std::string& bytes);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::string& bytes);

}  // namespace telvane::kit
