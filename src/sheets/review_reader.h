#pragma once
// Reads a filled-in result workbook back: the call results and wrong-number reports of the
// found sheet, and the decisions of the review, corporation and closed sheets. Columns are
// found by their header text, so the office may reorder them or add its own; the workbook is
// never changed.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::sheets {

// One data row of the found sheet; every value cleaned text, empty where the cell or column is.
struct CallSheetRow {
  std::uint32_t row = 0;  // row number in the sheet, for messages
  std::string id;
  std::string name;
  std::string result;
  std::string memo;
  std::string phone;  // without the "(안심번호)" the workbook adds to 050 numbers
  std::string mobile;
  std::string wrong_phone;   // a report kind or empty
  std::string wrong_mobile;  // likewise
};

// One data row of a decision sheet.
struct ReviewSheetRow {
  std::string sheet;
  std::uint32_t row = 0;  // row number in the sheet, for messages
  std::string id;
  std::string name;
  std::string ceo;
  std::string action;  // the text of the sheet's decision column
  std::string phone;   // 확정_대표전화
  std::string mobile;  // 확정_휴대폰
  std::string homepage;
  std::string email;  // always empty: e-mail addresses are never taken in
};

// A workbook whose decision sheets cannot be used as they stand; the message tells the office
// what to put right.
class ReviewSheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rows of the found sheet; empty when there is no such sheet or it lacks the id column or
// every call and report column. Throws XlsxError for a file that is no readable workbook.
std::vector<CallSheetRow> read_call_sheet(const std::filesystem::path& path);

// Rows of every decision sheet, sheet by sheet in workbook order. Throws ReviewSheetError
// when there is no decision sheet or one lacks a column it needs; XlsxError as above.
std::vector<ReviewSheetRow> read_review_sheet(const std::filesystem::path& path);

// True for the names of the sheets read_review_sheet reads.
bool is_decision_sheet(std::string_view name);

}  // namespace telvane::sheets
