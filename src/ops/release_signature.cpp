/*
 * Checks that a JSON manifest was signed by the holder of one of the given Ed25519 keys. The
 * signature is taken from the manifest and decoded, the signed text is rebuilt from the remaining
 * fields, and each key is tried until one verifies. Malformed input, unusable keys and exceptions
 * all end in false.
 */
#include "ops/release_signature.h"

#include <memory>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

namespace telvane::ops {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool ed25519_verifies(const std::string& raw_key, const std::string& message, const std::string& signature) {
  // The fixed sizes of an Ed25519 public key and signature, in bytes.
  if (raw_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(raw_key.data()), raw_key.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because a mismatch gives 0 and an error may give a negative number, which
  // would count as true in a plain test.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    const int v = base64_value(text[i]);
    if (v < 0) return std::nullopt;  // also a '=' before the end
    // Six bits enter per character and a byte leaves once eight are held. "TWE=" gives 'M' after W
    // with 4 bits left, then 'a' after E with 2 left over. Older bits shifted out of the top were
    // already written.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string signed_message(const nlohmann::json& manifest) {
  // The signature cannot cover itself, so it is removed from a copy and the caller's manifest
  // keeps it.
  nlohmann::json copy = manifest;  // objects keep their keys sorted
  if (copy.is_object()) copy.erase("signature");
  // The signer must produce these exact bytes: sorted keys, no spaces, UTF-8 unescaped.
  // {"b":1,"a":2,"signature":"x"} gives {"a":2,"b":1}. Invalid UTF-8 throws, which verify_manifest
  // turns into false.
  return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

bool verify_manifest(const nlohmann::json& manifest, const std::vector<std::string>& keys) {
  try {
    if (!manifest.is_object()) return false;
    const auto it = manifest.find("signature");
    if (it == manifest.end() || !it->is_string()) return false;
    const auto signature = decode_base64_strict(it->get<std::string>());
    if (!signature) return false;
    const std::string message = signed_message(manifest);
    for (const auto& key : keys) {
      const auto raw = decode_base64_strict(key);
      // A key that does not decode is passed over and the next is tried; an empty key list
      // verifies nothing.
      if (raw && ed25519_verifies(*raw, message, *signature)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace telvane::ops
