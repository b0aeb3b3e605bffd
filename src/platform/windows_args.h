#pragma once
// The command line Windows hands a child: one string, which the child's C runtime splits back
// into arguments. Kept free of the Windows API so the quoting is tested everywhere.
#include <string>
#include <vector>

namespace telvane::platform {

// One argument quoted so that the Microsoft C runtime (and CommandLineToArgvW) reads it back
// unchanged: plain when it has no space, tab, newline or quote; else in double quotes, with
// backslashes doubled where they precede a quote and every quote escaped.
std::string quote_windows_argument(const std::string& arg);
// All arguments quoted and joined by single spaces (UTF-8; widened at the API edge).
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace telvane::platform
