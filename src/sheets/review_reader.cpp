/*
 * Turns a filled-in workbook back into plain row structs without judging the values in them. A
 * reader function opens the workbook, picks sheets by name and loads each into a SheetTexts, which
 * keeps the cleaned rows and a map from header text to column; it then checks the needed headers
 * and copies cells out by header. The call reader answers a missing sheet or column with no rows,
 * while the decision reader throws ReviewSheetError. Rows are not filtered, so a blank one reaches
 * the caller with empty fields.
 */
#include "sheets/review_reader.h"

#include <fmt/format.h>

#include <map>
#include <optional>

#include "analysis/normalize.h"
#include "sheets/result_writer.h"
#include "sheets/xlsx_reader.h"
#include "store/paths.h"
#include "util/utf8.h"

namespace telvane::sheets {
namespace {

// Decision columns; workbooks of older versions offered 보류 in the review sheets' column.
constexpr std::string_view kCorpAction = "처리(법인/제외)";
constexpr std::string_view kClosedAction = "처리(복구)";
constexpr std::string_view kReviewAction = "처리(확보/제외)";
constexpr std::string_view kOldReviewAction = "처리(확보/제외/보류)";

// Every sheet whose name begins with this is a review sheet, whatever its category.
constexpr std::string_view kReviewPrefix = "사람확인";

constexpr std::string_view kSafeNumberMark = "(안심번호)";

// One sheet as cleaned texts: the header row's columns by text, and the data rows.
class SheetTexts {
 public:
  struct DataRow {
    std::uint32_t number = 0;
    std::vector<std::string> cells;
  };

  // Reads the whole sheet during construction, so the reader is not needed afterwards. The header
  // is the row numbered 1, not the first row met: in a sheet without a row 1, columns_ stays empty
  // and every lookup by header fails.
  SheetTexts(XlsxReader& reader, std::size_t index) {
    reader.read_sheet(index, [this](std::uint32_t number, const Row& cells) {
      std::vector<std::string> texts;
      texts.reserve(cells.size());
      bool any = false;
      for (const Cell& c : cells) {
        texts.push_back(analysis::clean_text(c.as_text()));
        any = any || !texts.back().empty();
      }
      // Header and data rows both count here. A sheet with headings but no data is therefore not
      // empty, and its columns are still checked.
      empty_ = empty_ && !any;
      if (number == 1) {
        // When a header text stands twice, the rightmost column counts.
        for (std::size_t i = 0; i < texts.size(); ++i)
          if (!texts[i].empty()) columns_[texts[i]] = i;
      } else {
        rows_.push_back({number, std::move(texts)});
      }
      return true;
    });
  }

  bool empty() const { return empty_; }
  bool has(std::string_view header) const { return columns_.count(std::string(header)) != 0; }
  const std::vector<DataRow>& rows() const { return rows_; }

  // The cell of the column with this header, or "" when the sheet lacks it or the row is short.
  std::string value(const DataRow& row, std::string_view header) const {
    const auto it = columns_.find(std::string(header));
    // XlsxReader ends a row at its last filled cell, so a row shorter than the header is normal
    // and means the remaining columns are blank.
    if (it == columns_.end() || it->second >= row.cells.size()) return {};
    return row.cells[it->second];
  }

 private:
  std::map<std::string, std::size_t, std::less<>> columns_;
  std::vector<DataRow> rows_;
  bool empty_ = true;
};

std::optional<std::size_t> sheet_index(const XlsxReader& reader, std::string_view name) {
  for (std::size_t i = 0; i < reader.sheets().size(); ++i)
    if (reader.sheets()[i].name == name) return i;
  return std::nullopt;
}

std::string without_safe_mark(std::string text) {
  const auto at = text.find(kSafeNumberMark);
  // Only the mark itself is erased. The space that stood before it is then at the end and goes
  // with the trim: "0501 (안심번호)" becomes "0501".
  if (at != std::string::npos) text.erase(at, kSafeNumberMark.size());
  return std::string(util::trim_space(text));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string missing_column(std::string_view sheet, std::string_view column) {
  return fmt::format("'{}' 시트에 '{}' 열이 없습니다. 열 이름을 바꾸지 마세요.", sheet, column);
}

// The decision column of a sheet, or "" for a review sheet that has neither form.
std::string_view decision_column(std::string_view sheet, const SheetTexts& texts) {
  if (sheet == kCorpSheet) return kCorpAction;
  if (sheet == kClosedSheet) return kClosedAction;
  // The current heading wins when a sheet has both. With neither, the current one is still
  // returned, so the caller's has() check fails and its message names the heading that is
  // expected.
  if (!texts.has(kReviewAction) && texts.has(kOldReviewAction)) return kOldReviewAction;
  return kReviewAction;
}

}  // namespace

bool is_decision_sheet(std::string_view name) {
  // The prefix carries no underscore or category, so continuation sheets of a long review table,
  // such as "사람확인_번호후보_2", are taken in as well.
  return starts_with(name, kReviewPrefix) || name == kClosedSheet || name == kCorpSheet;
}

std::vector<CallSheetRow> read_call_sheet(const std::filesystem::path& path) {
  XlsxReader reader(path);
  std::vector<CallSheetRow> out;
  const auto index = sheet_index(reader, kFoundSheet);
  if (!index) return out;
  const SheetTexts sheet(reader, *index);
  // The call columns exist only with the call helper on; the report columns always.
  if (sheet.empty() || !sheet.has("업체번호") || !(sheet.has("통화 결과") || sheet.has("대표전화 오판 신고")))
    return out;
  for (const auto& r : sheet.rows()) {
    CallSheetRow row;
    row.row = r.number;
    row.id = sheet.value(r, "업체번호");
    row.name = sheet.value(r, "상호");
    row.result = sheet.value(r, "통화 결과");
    row.memo = sheet.value(r, "통화 메모");
    row.phone = without_safe_mark(sheet.value(r, "대표전화"));
    row.mobile = sheet.value(r, "휴대폰");
    row.wrong_phone = sheet.value(r, "대표전화 오판 신고");
    row.wrong_mobile = sheet.value(r, "휴대폰 오판 신고");
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<ReviewSheetRow> read_review_sheet(const std::filesystem::path& path) {
  XlsxReader reader(path);
  // Collected before any sheet is read, so that a workbook with no decision sheet, which throws,
  // is told apart from one whose decision sheets are all blank, which returns no rows.
  std::vector<std::size_t> decision_sheets;
  for (std::size_t i = 0; i < reader.sheets().size(); ++i)
    if (is_decision_sheet(reader.sheets()[i].name)) decision_sheets.push_back(i);
  if (decision_sheets.empty())
    throw ReviewSheetError(
        fmt::format("'{}'에 '{}' 시트가 없습니다.", store::path_text(path.filename()), kReviewPrefix));

  std::vector<ReviewSheetRow> out;
  for (const std::size_t index : decision_sheets) {
    const std::string& name = reader.sheets()[index].name;
    const SheetTexts sheet(reader, index);
    // Has to come before the column checks: a blank sheet has no headings and would otherwise be
    // reported for a missing column.
    if (sheet.empty()) continue;
    const std::string_view action = decision_column(name, sheet);
    // A throw from these checks also discards the rows gathered from earlier sheets, so the caller
    // gets the decisions of the whole workbook or none.
    if (!sheet.has("상호")) throw ReviewSheetError(missing_column(name, "상호"));
    if (!sheet.has(action)) throw ReviewSheetError(missing_column(name, action));
    // One of the two columns is enough beside the name. When both are missing, the message asks
    // for 업체번호.
    if (!sheet.has("업체번호") && !sheet.has("대표자"))
      throw ReviewSheetError(missing_column(name, "업체번호"));
    for (const auto& r : sheet.rows()) {
      ReviewSheetRow row;
      row.sheet = name;
      row.row = r.number;
      row.id = sheet.value(r, "업체번호");
      row.name = sheet.value(r, "상호");
      row.ceo = sheet.value(r, "대표자");
      row.action = sheet.value(r, action);
      // The three 확정 columns are optional: a sheet that lacks them passes the checks above and
      // gives empty strings here.
      row.phone = sheet.value(r, "확정_대표전화");
      row.mobile = sheet.value(r, "확정_휴대폰");
      row.homepage = sheet.value(r, "확정_홈페이지");
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace telvane::sheets
