#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "util/wide.h"

namespace telvane::platform {

bool pid_alive(long pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // A process that has ended stays openable while anyone holds a handle to it: it is dead all the same.
  DWORD code = 0;
  const bool alive = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return alive;
}

long current_pid() { return static_cast<long>(::GetCurrentProcessId()); }

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace telvane::platform
#endif
