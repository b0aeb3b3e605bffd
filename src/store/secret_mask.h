#pragma once
// Hiding secret values in texts that leave the program's hands: error messages, logs and
// problem reports.
#include <string>
#include <string_view>
#include <vector>

#include "store/config.h"

namespace telvane::store {

inline constexpr std::string_view SECRET_MASK = "***";

// The non-blank values of the record's secret keys (SECRET_KEYS), trimmed.
std::vector<std::string> secret_values(const Config& config);

// The text with every value replaced by SECRET_MASK: as written, percent-encoded (either
// case of hex digits) and percent-decoded, longest form first. Blank values are skipped.
std::string mask_values(std::string text, const std::vector<std::string>& values);

// The text with every secret value of the record masked.
std::string mask_secrets(std::string text, const Config& config);

}  // namespace telvane::store
