#include <string_view>

#include "ops/release_signature.h"

// Given when the program is packaged (CMake cache variable TELVANE_UPDATE_PUBLIC_KEYS,
// comma-separated); a development build has none.
#ifndef TELVANE_UPDATE_PUBLIC_KEYS
#define TELVANE_UPDATE_PUBLIC_KEYS ""
#endif

namespace telvane::ops {

const std::vector<std::string>& builtin_release_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    std::string_view list = TELVANE_UPDATE_PUBLIC_KEYS;
    while (!list.empty()) {
      const auto comma = list.find(',');
      std::string_view key = list.substr(0, comma);
      while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
      while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
      if (!key.empty()) out.emplace_back(key);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return out;
  }();
  return keys;
}

}  // namespace telvane::ops
