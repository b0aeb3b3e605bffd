/*
 * Counts companies and reads the latest finished run for display. Each reader opens its own
 * connection, so figures from two calls can come from different moments. The call and run readers
 * ask columns_of before they prepare their query, because SQLite rejects a statement that names an
 * unknown column.
 */
#include "store/window_summary.h"

#include <set>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/company.h"

namespace telvane::store {
namespace {

constexpr int kBusyMs = 5000;

constexpr const char* kStatusCounts = "SELECT status, COUNT(*) FROM companies GROUP BY status";
constexpr const char* kWaitingDetail = "SELECT COUNT(*) FROM companies WHERE needs_detail = 1";
// Callable: the set the call helper lists.
constexpr const char* kCallCounts =
    "SELECT "
    " SUM(CASE WHEN call_result IS NULL OR call_result = '' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN next_call IS NOT NULL AND next_call <> '' AND next_call <= ? THEN 1 ELSE 0 END) "
    "FROM companies WHERE dnc = 0 AND status IN (?, ?) "
    " AND ((phone IS NOT NULL AND phone <> '') OR (mobile IS NOT NULL AND mobile <> ''))";
constexpr const char* kTableColumns = "SELECT name FROM pragma_table_info(?)";

// Never SQLite's create flag: a missing ledger stays missing.
SQLite::Database open_read_only(const std::filesystem::path& db_path) {
  return SQLite::Database(db_path.string(), SQLite::OPEN_READONLY, kBusyMs);
}

// A table that does not exist gives an empty set, not an error.
std::set<std::string> columns_of(SQLite::Database& db, const char* table) {
  std::set<std::string> names;
  SQLite::Statement q(db, kTableColumns);
  q.bind(1, table);
  while (q.executeStep()) names.insert(q.getColumn(0).getString());
  return names;
}

std::int64_t int_or_zero(const SQLite::Column& c) { return c.isNull() ? 0 : c.getInt64(); }
std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

StatusCounts read_status_counts(const std::filesystem::path& db_path) {
  auto db = open_read_only(db_path);
  StatusCounts counts;
  SQLite::Statement per_status(db, kStatusCounts);
  while (per_status.executeStep()) {
    const std::string status = text_or_empty(per_status.getColumn(0));
    const std::int64_t n = per_status.getColumn(1).getInt64();
    // Added for every row, so total also covers statuses without a counter below and can exceed
    // the sum of those counters.
    counts.total += n;
    if (status == FOUND)
      counts.found += n;
    else if (status == REVIEW)
      counts.review += n;
    else if (status == UNFOUND)
      counts.unfound += n;
    else if (status == CORP_CHECK)
      counts.corp_check += n;
  }
  SQLite::Statement waiting(db, kWaitingDetail);
  if (waiting.executeStep()) counts.waiting_detail = int_or_zero(waiting.getColumn(0));
  return counts;
}

std::optional<CallCounts> read_call_counts(const std::filesystem::path& db_path, const std::string& today) {
  auto db = open_read_only(db_path);
  if (!columns_of(db, "companies").count("dnc")) return std::nullopt;
  SQLite::Statement q(db, kCallCounts);
  // Placeholders are numbered in text order: the date in the SELECT part comes first, then the two
  // statuses. The date is compared with next_call as text, so `today` must be in the format stored
  // there.
  q.bind(1, today);
  q.bind(2, std::string(FOUND));
  q.bind(3, std::string(PARTIAL));
  CallCounts counts;
  // SUM over no rows is NULL, not 0, hence int_or_zero. A company without a call result whose
  // next_call has come counts in both figures.
  if (q.executeStep()) {
    counts.to_call = int_or_zero(q.getColumn(0));
    counts.due = int_or_zero(q.getColumn(1));
  }
  return counts;
}

std::optional<FinishedRun> read_last_finished_run(const std::filesystem::path& db_path) {
  auto db = open_read_only(db_path);
  const auto cols = columns_of(db, "runs");
  // Only columns this ledger has are named; the rest are answered as absent.
  const bool has_note = cols.count("note") > 0;
  const bool has_removed = cols.count("num_removed") > 0;
  const bool has_notified = cols.count("notified") > 0;
  std::string sql = "SELECT finished_at, detail_checked, found, review";
  // NULL takes the place of a missing column so that the positions read below stay fixed: with
  // num_removed as the only one present, it is still column 5.
  sql += has_note ? ", note" : ", NULL";
  sql += has_removed ? ", num_removed" : ", NULL";
  sql += has_notified ? ", notified" : ", NULL";
  sql += " FROM runs WHERE finished_at IS NOT NULL ORDER BY id DESC LIMIT 1";
  SQLite::Statement q(db, sql);
  if (!q.executeStep()) return std::nullopt;
  FinishedRun run;
  run.finished_at = text_or_empty(q.getColumn(0));
  run.detail_checked = int_or_zero(q.getColumn(1));
  run.found = int_or_zero(q.getColumn(2));
  run.review = int_or_zero(q.getColumn(3));
  // An existing column that holds NULL gives an empty text or 0; nullopt is left for a column that
  // is absent.
  if (has_note) run.note = text_or_empty(q.getColumn(4));
  if (has_removed) run.num_removed = int_or_zero(q.getColumn(5));
  if (has_notified) run.notified = text_or_empty(q.getColumn(6));
  return run;
}

}  // namespace telvane::store
