#include "platform/process.h"

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include <sys/types.h>
#include <unistd.h>

namespace telvane::platform {

bool pid_alive(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 checks existence only; EPERM still means "exists" but the rule is: any error is dead.
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

long current_pid() { return static_cast<long>(::getpid()); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace telvane::platform
#endif
