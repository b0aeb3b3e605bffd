#include "platform/shell_open.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "util/wide.h"

namespace telvane::platform {

bool shell_open(const std::string& target_utf8) {
  const std::wstring target = util::widen(target_utf8);
  const HINSTANCE r = ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success (the old HINSTANCE convention).
  return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace telvane::platform
#endif
