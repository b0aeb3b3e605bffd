#pragma once
// The problem report: one zip the user sends to the maker, with program and system facts, the
// settings with every credential replaced by a presence marker, a ledger summary and the recent
// logs with personal numbers masked. No ledger, list, workbook or key value goes in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/config.h"

namespace telvane::ops {

// Mobile and 050 numbers keep prefix, separators and last group; the middle digits become '*'.
std::string mask_personal(std::string_view text);
// The settings file as KEY=VALUE lines, comments cut, credentials replaced by presence markers.
std::string masked_env(const std::filesystem::path& env_path);
// Whether a settings key holds a credential (its value never leaves the PC).
bool is_credential_key(std::string_view key);

// The information lines of the report (정보.txt), in order.
std::vector<std::string> report_info_lines(const store::Config& config);

// The user's desktop when it exists, else the per-user folder.
std::filesystem::path default_report_dir();

// Writes "Telvane_문제보고_{YYYYMMDD_HHMM}.zip" into dest (default: default_report_dir()) and
// returns its path. A ledger that cannot be read is noted inside; any other failure throws.
std::filesystem::path make_report(const store::Config& config,
                                  const std::optional<std::filesystem::path>& dest = std::nullopt,
                                  int days = 7);

}  // namespace telvane::ops
