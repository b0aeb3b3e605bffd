#pragma once
// The program version: printed by `version`, sent to the judging server, stamped into crash records.
// The number itself comes from the VERSION file of the source tree.
#include <string_view>

#include "util/version_number.h"

namespace telvane::util {

inline constexpr std::string_view VERSION = TELVANE_VERSION_NUMBER;

}  // namespace telvane::util
