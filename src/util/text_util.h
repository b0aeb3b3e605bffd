#pragma once
// Small ASCII text helpers for settings, ledger and protocol code (headers, charsets, robots).
#include <string>
#include <string_view>
#include <vector>

namespace telvane::util {

inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::string_view trim(std::string_view s);
std::string lower_ascii(std::string_view s);
// Splits at "\r\n", "\r" or "\n"; a final line break does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace telvane::util
