#pragma once
// Opening a file, folder or web address the way the desktop does (the user's chosen program).
#include <string>

namespace telvane::platform {

#ifdef _WIN32
// The shell's "open" action (ShellExecuteW); false when the shell refused.
bool shell_open(const std::string& target_utf8);
#endif

}  // namespace telvane::platform
