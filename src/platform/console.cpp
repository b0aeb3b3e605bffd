#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>

#include "util/wide.h"
#endif

namespace telvane::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide) {
    std::vector<std::string> out;
    for (int i = 1; i < n; ++i) out.push_back(util::narrow(wide[i]));
    ::LocalFree(wide);
    return out;
  }
#endif
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_utf8_output() {
#ifdef _WIN32
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR) {
      DWORD mode = 0;
      // A real console (not a character device such as NUL) takes the UTF-8 code page.
      if (::GetConsoleMode(h, &mode)) ::SetConsoleOutputCP(CP_UTF8);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace telvane::platform
