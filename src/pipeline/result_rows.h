#pragma once
// The rows of the day's result workbook, read back from the ledger so that they show
// exactly what the run stored, and the whole-ledger export.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "sheets/result_writer.h"
#include "store/db.h"

namespace telvane::pipeline {

// One applied detail check: company id and its verdict word.
using DoneCheck = std::pair<std::int64_t, std::string>;

// The highest findings id, 0 for an empty table: the run's findings boundary.
std::int64_t max_finding_id(SQLite::Database& con);

// Found rows and review rows of findings dated `from_date` (empty: `run_date`) to `run_date`
// with id above `since_id`; a found row shows its finding's own date.
std::pair<std::vector<sheets::FoundRow>, std::vector<sheets::ReviewRow>> daily_rows(
    SQLite::Database& con, std::string_view run_date, std::int64_t since_id = 0,
    std::string_view from_date = {});

std::vector<sheets::ClosedRow> closed_rows(SQLite::Database& con, std::string_view run_date,
                                           std::int64_t since_id = 0, std::string_view from_date = {});

std::vector<sheets::CorpCheckRow> corp_check_rows(SQLite::Database& con, std::string_view run_date);

// One row per done entry whose company still exists, sorted by result, then name.
std::vector<sheets::CheckListRow> check_list_rows(SQLite::Database& con, const std::vector<DoneCheck>& done);

// Source type of the number stored in column `col` ("phone" or "mobile") of company `r`;
// empty when that column is empty. Guessed for rows that predate source types.
std::string saved_src(SQLite::Database& con, const store::Company& r, std::string_view col);

// Writes every company not marked do-not-call to the export workbook; returns the count.
std::size_t export_all(SQLite::Database& con, const std::filesystem::path& path, bool show_ceo);

namespace detail {
// The list name shown in workbooks: the source file without .xlsx/.xlsm/.xls (any case).
std::string list_name(std::string_view source_file);

// The finding fields that make a review row's candidate lines.
struct ReviewFinding {
  std::string phone, mobile, homepage;
  std::string phone_src, mobile_src;
  std::string snippet, snippet_url, evidence_url;
  std::string candidates;  // JSON text
};
std::string review_candidates(const ReviewFinding& f);

// The result label and sort position of a detail-check verdict word.
std::pair<std::string_view, int> check_result(std::string_view verdict);
}  // namespace detail

}  // namespace telvane::pipeline
