#pragma once
// The process environment as UTF-8 text. On Windows the narrow environment is in the ANSI code
// page, which cannot hold a Korean folder name on most PCs; the wide one is read instead.
#include <optional>
#include <string>

namespace telvane::util {

// The variable's value (also when it is empty); nullopt when it is not set.
std::optional<std::string> env_value(const char* name);

}  // namespace telvane::util
