#pragma once
// Process facts the dispatcher and the folders need.
#include <filesystem>

namespace telvane::platform {

// Whether a process with this id lives; any operating-system error counts as dead.
bool pid_alive(long pid);
long current_pid();
// Path of the running executable (empty when the system does not say).
std::filesystem::path executable_path();

}  // namespace telvane::platform
