#pragma once
// A read-only look at the ledger for problem reports: counts and recent runs, nothing of a company.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvane::store {

struct RunSummary {
  std::string started_at;
  std::optional<std::string> finished_at;  // nullopt: the run never finished
  std::int64_t detail_checked = 0;
  std::int64_t found = 0;
  std::int64_t review = 0;
  std::int64_t errors = 0;
  std::string note;
};

struct LedgerSummary {
  bool exists = false;
  std::vector<std::pair<std::string, std::int64_t>> statuses;  // statuses present, in status order
  std::vector<RunSummary> runs;                                // the last 10, newest first
  std::string error;  // set when reading failed part way; what was read is kept
};

// Opens the ledger read-only (5-second busy wait); never changes or creates the file.
LedgerSummary read_ledger_summary(const std::filesystem::path& db_path);

}  // namespace telvane::store
