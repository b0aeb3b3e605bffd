#pragma once
// The table behind HTML character-reference decoding in clean_text.
#include <span>
#include <string_view>

namespace telvane::analysis::detail {

struct NamedCharRef {
  std::string_view name;   // as written after '&', with its ';' when the name needs one
  std::string_view value;  // UTF-8
};

// Sorted by name (byte order).
std::span<const NamedCharRef> named_char_refs() noexcept;

}  // namespace telvane::analysis::detail
