#pragma once
// Percent-encoding of URL text, shared by the HTTP layer and the masking of secrets.
#include <string>
#include <string_view>

namespace telvane::util {

// Percent-encodes every byte except unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percent_encode(std::string_view text);
// Decodes %XX escapes; '+' becomes a space only when asked (form encoding).
std::string percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace telvane::util
