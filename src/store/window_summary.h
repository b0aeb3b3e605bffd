#pragma once
// Read-only figures for the main window's status lines. The ledger is opened read-only with a
// 5-second busy wait, never created or upgraded; a ledger written by an older version answers
// with what its columns allow. Every reader throws on a failure; callers decide what to show.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace telvane::store {

struct StatusCounts {
  std::int64_t total = 0;
  std::int64_t found = 0;
  std::int64_t review = 0;
  std::int64_t unfound = 0;
  std::int64_t corp_check = 0;
  std::int64_t waiting_detail = 0;  // needs_detail = 1, whatever the status
};

struct CallCounts {
  std::int64_t to_call = 0;  // callable, no call result yet
  std::int64_t due = 0;      // callable, call-back on or before today
};

struct FinishedRun {
  std::string finished_at;
  std::int64_t detail_checked = 0;
  std::int64_t found = 0;
  std::int64_t review = 0;
  std::optional<std::string> note;          // nullopt: the ledger has no note column
  std::optional<std::int64_t> num_removed;  // nullopt: column missing
  std::optional<std::string> notified;      // nullopt: column missing
};

StatusCounts read_status_counts(const std::filesystem::path& db_path);

// nullopt when the companies table has no dnc column yet (calls are not recorded there).
std::optional<CallCounts> read_call_counts(const std::filesystem::path& db_path, const std::string& today);

// The finished run with the highest id, or nullopt when no run has finished.
std::optional<FinishedRun> read_last_finished_run(const std::filesystem::path& db_path);

}  // namespace telvane::store
