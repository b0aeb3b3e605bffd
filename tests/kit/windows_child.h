#pragma once
// A test executable that starts itself as a Windows child: with TELVANE_TEST_CHILD set, the
// process does what it says before any test runs, and ends.
//   echo  prints each argument (as the program read it) on its own line, UTF-8
//   pid   prints its process id
//   sleep waits a minute (a live process for as long as a test needs one)
//   exit3 ends with exit code 3, "err" on standard error
//   cat   copies its standard input to its standard output
// Each test file that needs it calls kit::windows_child_mode() from a static initializer.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "util/env.h"
#include "util/wide.h"

namespace telvane::kit {

inline bool windows_child_mode() {
  const auto mode = util::env_value("TELVANE_TEST_CHILD");
  if (!mode || mode->empty()) return false;
  platform::use_utf8_output();
  if (*mode == "echo") {
    for (const auto& a : platform::utf8_arguments(0, nullptr)) std::printf("%s\n", a.c_str());
  } else if (*mode == "pid") {
    std::printf("%lu", static_cast<unsigned long>(::GetCurrentProcessId()));
  } else if (*mode == "sleep") {
    ::Sleep(60000);
  } else if (*mode == "cat") {
    _setmode(_fileno(stdin), _O_BINARY);
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
  } else if (*mode == "exit3") {
    std::fputs("err", stderr);
    std::fflush(stderr);
    std::_Exit(3);
  }
  std::fflush(stdout);
  std::_Exit(0);
}

// This executable, for starting it again as a child.
inline std::string self_program() {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return util::narrow(std::wstring_view(buf, n));
}

// Whether this runs under Wine (which lacks some Windows facilities, named where a test skips).
inline bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace telvane::kit
#endif
