/*
 * Reads the status counts and then the recent runs over one read-only connection, filling a single
 * summary as it goes. A missing file returns early with exists false. A failure while reading
 * becomes text in error instead of reaching the caller, so a summary can hold counts but no runs.
 */
#include "store/ledger_summary.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/db.h"

namespace telvane::store {
namespace {

constexpr const char* kStatusCounts = "SELECT status, COUNT(*) FROM companies GROUP BY status";
constexpr const char* kRecentRuns =
    "SELECT started_at, finished_at, detail_checked, found, review, errors, note FROM runs "
    "ORDER BY id DESC LIMIT 10";

// The position in the order below; a status not listed gets 6, the array's size, and so sorts
// after the known ones.
std::size_t status_rank(std::string_view status) {
  constexpr std::array<std::string_view, 6> order = {UNFOUND, PARTIAL, FOUND, REVIEW, EXCLUDED, CORP_CHECK};
  return static_cast<std::size_t>(std::find(order.begin(), order.end(), status) - order.begin());
}

std::string text_or_empty(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

}  // namespace

LedgerSummary read_ledger_summary(const std::filesystem::path& db_path) {
  LedgerSummary s;
  std::error_code ec;
  // The error_code form does not throw: a failed lookup counts as no ledger.
  if (!std::filesystem::is_regular_file(db_path, ec)) return s;
  s.exists = true;
  try {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY, 5000);
    SQLite::Statement counts(db, kStatusCounts);
    while (counts.executeStep())
      s.statuses.emplace_back(text_or_empty(counts.getColumn(0)), counts.getColumn(1).getInt64());
    // Stable, so several unlisted statuses, all ranked 6, keep the order the query gave them.
    std::stable_sort(s.statuses.begin(), s.statuses.end(), [](const auto& a, const auto& b) {
      return status_rank(a.first) < status_rank(b.first);
    });
    SQLite::Statement runs(db, kRecentRuns);
    while (runs.executeStep()) {
      RunSummary r;
      r.started_at = text_or_empty(runs.getColumn(0));
      // NULL is kept apart from text here, unlike in the other columns, because nullopt has a
      // meaning of its own.
      if (!runs.getColumn(1).isNull()) r.finished_at = runs.getColumn(1).getString();
      r.detail_checked = runs.getColumn(2).getInt64();
      r.found = runs.getColumn(3).getInt64();
      r.review = runs.getColumn(4).getInt64();
      r.errors = runs.getColumn(5).getInt64();
      r.note = text_or_empty(runs.getColumn(6));
      s.runs.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  return s;
}

}  // namespace telvane::store
