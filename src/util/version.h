#pragma once
// The program version: printed by `version`, sent to the judging server, stamped into crash records.
#include <string_view>

namespace telvane::util {

inline constexpr std::string_view VERSION = "0.11.1";

}  // namespace telvane::util
