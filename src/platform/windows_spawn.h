#pragma once
// Starting a child on Windows: CreateProcessW without a console window, its standard streams
// on pipes. Shared by the command runner and the desktop notifier.
#ifdef _WIN32
#include <string>
#include <vector>

namespace telvane::platform::win {

struct HiddenRun {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string error;  // why it did not start, in short English
};

// Runs argv[0] (found the way CreateProcessW finds it, ".exe" added) with the arguments quoted
// for the C runtime, `input` on its standard input; killed after `timeout_seconds` (0: never).
HiddenRun run_hidden(const std::vector<std::string>& argv, const std::string& input, double timeout_seconds);

}  // namespace telvane::platform::win
#endif
