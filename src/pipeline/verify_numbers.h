#pragma once
// Re-verification of stored personal numbers: every VERIFY_DAYS the page each mobile or 050
// number came from is opened again through the run's polite fetcher; a number missing twice in
// a row leaves the ledger.
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "analysis/verify.h"

namespace telvane::sources {
class Fetcher;
}

namespace telvane::pipeline {

inline constexpr std::string_view SOURCE_RECHECK = "다시확인";
inline constexpr std::string_view VERDICT_NUMBER_REMOVED = "번호삭제";

// What re-verification reads of the settings.
struct VerifyOptions {
  int days = 0;               // VERIFY_DAYS
  int per_run = 0;            // VERIFY_PER_RUN, or the command's own limit
  int search_min_days = 0;    // SEARCH_MIN_DAYS, for a company whose number goes
  std::string play_base_url;  // PLAY_BASE_URL
};

// The numbers due on `today` (at most `limit`), missed ones first.
std::vector<analysis::verify::Target> verify_targets(SQLite::Database& con, std::string_view today, int days,
                                                     int limit);

// Reads the target's page again (a Google Play app page through the Play reader, at
// `play_base_url`): "있음", "없음" or "보류".
std::string check_one(sources::Fetcher& fetcher, const analysis::verify::Target& target,
                      std::string_view play_base_url);

// One pass with VERIFY_DAYS and VERIFY_PER_RUN. Pages are read first and the ledger is written
// afterwards in one transaction, so no write lock is held while pages load. Commits.
analysis::verify::Result verify_numbers(SQLite::Database& con, const VerifyOptions& options,
                                        sources::Fetcher& fetcher, std::string_view run_date);

}  // namespace telvane::pipeline
