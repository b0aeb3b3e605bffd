#pragma once
// The daily result workbook and the whole-ledger export workbook.
// Sheet names and headers are read back by the review readers, so they are fixed vocabulary.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace telvane::sheets {

// One newly found number or homepage of this run ("신규발견").
struct FoundRow {
  std::int64_t id = 0;
  std::string name, ceo, business, address;
  std::string status;  // the finding's verdict
  std::string phone, mobile, homepage, confidence;
  std::string src;  // "대표: …" / "휴대폰: …"
  std::string snippet, snippet_url, evidence_url, reason;
  std::string date;    // run date
  std::string list;    // list name of the company
  std::string source;  // the finding's source ("정밀조회", "공공데이터" …)
};

// One company a person must decide ("사람확인_{cat}").
struct ReviewRow {
  std::int64_t id = 0;
  std::string name, ceo, business, address;
  std::string cand;  // candidate and evidence lines joined by line breaks
  std::string reason, confidence, list;
  std::string cat;  // "번호후보" or "홈페이지"
};

// One company excluded as closed in this run ("폐업제외").
struct ClosedRow {
  std::int64_t id = 0;
  std::string name, ceo, business, address;
  std::string evidence;  // "근거: {url}"
  std::string reason, source;
};

// One new list entry whose corporation status is unknown ("법인확인").
struct CorpCheckRow {
  std::int64_t id = 0;
  std::string name, ceo, address, reason, list;
};

// One detail check of this run ("조회내역").
struct CheckListRow {
  std::string name, ceo, address, result, phone;
  std::int64_t id = 0;
};

// One company of the whole-ledger export ("업체장부"); `phone` is the stored number,
// the writer adds the forwarding-number suffix.
struct ExportRow {
  std::string name, ceo, business, address, bizno, status;
  std::string phone, mobile, homepage, confidence, evidence_url, note;
  std::string first_seen, found_at, last_light, last_detail, next_check;
  std::int64_t light_count = 0, detail_count = 0;
  std::string phone_src, mobile_src;
  std::int64_t id = 0;
};

// The same row as views, for writing straight from a query's current row without copying it;
// the texts need to live only for the call of ExportWriter::add.
struct ExportRowView {
  std::string_view name, ceo, business, address, bizno, status;
  std::string_view phone, mobile, homepage, confidence, evidence_url, note;
  std::string_view first_seen, found_at, last_light, last_detail, next_check;
  std::int64_t light_count = 0, detail_count = 0;
  std::string_view phone_src, mobile_src;
  std::int64_t id = 0;
};

// A summary value: counts are written as numbers, everything else as text.
using SummaryValue = std::variant<std::string, long long>;
struct SummaryPair {
  std::string label;
  SummaryValue value;
};

// Fixed sheet names, shared with the readers of filled-in workbooks.
inline constexpr std::string_view kFoundSheet = "신규발견";
inline constexpr std::string_view kReviewSheetPrefix = "사람확인_";
inline constexpr std::string_view kCorpSheet = "법인확인";
inline constexpr std::string_view kClosedSheet = "폐업제외";
inline constexpr std::string_view kCheckSheet = "조회내역";
inline constexpr std::string_view kSummarySheet = "요약";
inline constexpr std::string_view kExportSheet = "업체장부";

// The most data rows one sheet holds (the format's 1,048,576 rows less the header row). A table
// with more continues on further sheets of the same layout named "{sheet}_2", "{sheet}_3", ...
inline constexpr std::size_t kMaxSheetDataRows = 1048575;

// The name of the `part`-th sheet of a table (1: the table's own name).
std::string continued_sheet_name(std::string_view name, std::size_t part);

// Everything the day's result workbook shows.
struct DailyWorkbook {
  std::vector<FoundRow> found{};
  std::vector<ReviewRow> review{};
  std::vector<SummaryPair> summary{};
  std::vector<ClosedRow> closed{};  // empty: no closed-companies sheet
  std::vector<CorpCheckRow> corp{};
  std::vector<CheckListRow> checks{};
  std::string check_note{};                        // empty: "이번 실행 정밀 조회 {n}곳"
  bool show_ceo = false;                           // the representative column
  bool with_calls = false;                         // the call columns and the call helper's summary lines
  std::size_t max_sheet_rows = kMaxSheetDataRows;  // data rows per sheet before the next one
};

// Writes the day's result workbook; creates the parent folder. Throws std::runtime_error when
// the file cannot be written.
void write_daily_result(const std::filesystem::path& path, const DailyWorkbook& book);

// Writes the whole-ledger workbook in constant-memory mode; creates the parent folder.
void write_export(const std::filesystem::path& path, const std::vector<ExportRow>& rows, bool show_ceo,
                  std::size_t max_sheet_rows = kMaxSheetDataRows);

// Streaming form of the export for large ledgers: rows are written as they are added.
class ExportWriter {
 public:
  ExportWriter(const std::filesystem::path& path, bool show_ceo,
               std::size_t max_sheet_rows = kMaxSheetDataRows);
  ~ExportWriter();
  ExportWriter(const ExportWriter&) = delete;
  ExportWriter& operator=(const ExportWriter&) = delete;
  void add(const ExportRow& row);
  void add(const ExportRowView& row);
  // Finishes the file; throws std::runtime_error when it cannot be written.
  void close();
  std::size_t rows() const { return count_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t count_ = 0;
};

namespace detail {
// The phone with " (안심번호)" appended for a 050-family number; empty for no phone.
std::string phone_cell(std::string_view phone);
// Drops the characters an XLSX cell cannot hold (controls other than tab, LF, CR;
// broken UTF-8; U+FFFE/U+FFFF) and cuts the text to the cell limit.
std::string xlsx_safe(std::string_view text);
}  // namespace detail

}  // namespace telvane::sheets
