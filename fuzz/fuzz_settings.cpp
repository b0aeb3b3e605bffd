// Arbitrary text as a settings file: the parser never crashes, gives keys without '=', line
// breaks or surrounding spaces, and a plain value written back as KEY=value reads the same.
#include <cstdint>

#include "fuzz_common.h"
#include "store/config.h"
#include "store/settings_store.h"

using namespace telvane;

namespace {

bool plain(const std::string& s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '/' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto values = store::parse_env_text(text);
  for (const auto& [key, value] : values) {
    fuzzing::check(key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
    fuzzing::check(key.empty() || (key.front() != ' ' && key.back() != ' '));
    (void)store::find_setting(key);
    (void)store::is_secret_key(key);
    if (!key.empty() && plain(key) && plain(value)) {
      const auto again = store::parse_env_text(key + "=" + value + "\n");
      fuzzing::check(again.size() == 1 && again.begin()->second == value);
    }
  }
  return 0;
}
