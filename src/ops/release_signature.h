#pragma once
// The signed release manifest: its signed bytes, strict base64 and Ed25519 verification over a
// list of release public keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace telvane::ops {

// The release public keys built into this program (base64 of 32 raw bytes each); empty in a
// build that was given none, which then never offers updates.
const std::vector<std::string>& builtin_release_keys();

// Standard base64 with padding, nothing else allowed (no spaces, no URL alphabet).
std::optional<std::string> decode_base64_strict(std::string_view text);

// The manifest without "signature", keys sorted, no spaces, non-ASCII as itself, UTF-8.
std::string signed_message(const nlohmann::json& manifest);

// True when the manifest's signature verifies under any key; keys that are no Ed25519 public
// key are skipped. Never throws.
bool verify_manifest(const nlohmann::json& manifest, const std::vector<std::string>& keys);

}  // namespace telvane::ops
