#pragma once
// Applies a filled-in result workbook to the ledger: first the call results and wrong-number
// reports of the found sheet, then the decisions of the decision sheets. Everything goes in as
// one transaction, so a failure part-way leaves the ledger as it was. Call results are
// recognised when the same workbook comes again; decisions are applied again.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "pipeline/schedule.h"
#include "store/db.h"

namespace telvane::pipeline {

// Count labels.
inline constexpr std::string_view COUNT_CONFIRMED = "확보";
inline constexpr std::string_view COUNT_EXCLUDED = "제외";
inline constexpr std::string_view COUNT_HELD = "보류";
inline constexpr std::string_view COUNT_RESTORED = "복구";
inline constexpr std::string_view COUNT_NOT_FOUND = "못찾음";
inline constexpr std::string_view COUNT_CALLS = "통화 결과";
inline constexpr std::string_view COUNT_ALREADY = "이미 반영";
inline constexpr std::string_view COUNT_UNKNOWN_RESULT = "알 수 없는 결과";
inline constexpr std::string_view COUNT_REPORTED = "오판 신고";
inline constexpr std::string_view COUNT_REPORT_QUEUED = "오판 신고 예약";
inline constexpr std::string_view COUNT_CORPORATION = "법인확인";
// A confirmed-number cell that holds no usable number: the row is left for the office to mend.
inline constexpr std::string_view COUNT_BAD_NUMBER = "번호 확인 필요";

// Labels with their numbers in the order they first appeared.
class ReviewCounts {
 public:
  void add(std::string_view label, int n = 1);
  int get(std::string_view label) const;
  const std::vector<std::pair<std::string, int>>& items() const { return items_; }
  // "label n, label n, ..."
  std::string text() const;

 private:
  std::vector<std::pair<std::string, int>> items_;
};

// What applying a filled-in workbook reads of the settings.
struct ReviewOptions {
  std::string feedback;  // FEEDBACK: "always" queues reports of bad call results; "never" keeps them
  Schedule schedule;     // its search_min_days also spaces the search after a removed number
};

// The call results and reports of the workbook's found sheet. Within a transaction the caller
// holds, only writes; otherwise commits its own. Throws sheets::XlsxError for a file that is no
// readable workbook, before anything is written.
ReviewCounts apply_calls_from_file(SQLite::Database& con, const ReviewOptions& options,
                                   const std::filesystem::path& workbook);

// The whole workbook, committed once. A workbook whose decision sheets cannot be read throws
// sheets::ReviewSheetError and changes nothing, unless its call part applied something: then
// that is kept and the decisions are skipped with a warning.
ReviewCounts apply_review(SQLite::Database& con, const ReviewOptions& options,
                          const std::filesystem::path& workbook, std::string_view run_date);

namespace detail {
// Source types of numbers a person confirmed: that of the newest finding holding the number,
// else "사람확인"; empty for an empty number.
std::pair<std::string, std::string> review_src(SQLite::Database& con, const store::Company& company,
                                               std::string_view phone, std::string_view mobile);
}  // namespace detail

}  // namespace telvane::pipeline
