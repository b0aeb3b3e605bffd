/*
 * Builds XLSX workbooks with libxlsxwriter: a daily result of several sheets, and an export that
 * takes its rows one at a time. Column tables pair each header with a width, a getter and a cell
 * kind; rows become cells through them, and Sheet cleans the text before it is written. Tables and
 * exports longer than the row limit continue in numbered sheets. Book holds the library's workbook
 * and the pending file, so the result appears under its final name only after close() succeeds.
 */
#include "sheets/result_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/privacy.h"
#include "records/match_grade.h"
#include "sheets/output_file.h"
#include "store/call_words.h"
#include "store/paths.h"
#include "util/utf8.h"

namespace telvane::sheets {

namespace {

constexpr const char* kFont = "맑은 고딕";
constexpr std::size_t kCellMaxChars = 32767;  // the most characters one XLSX cell holds
constexpr std::string_view kSafeNumberSuffix = " (안심번호)";

// ---- cells and formats ------------------------------------------------------------------

using CellValue = std::variant<std::monostate, std::string_view, long long>;

// How write_body_row() picks a format: Plain takes the body format, Confidence a fill that depends
// on the cell's own value, and Yellow marks the columns people fill in by hand.
enum class Kind { Plain, Confidence, Yellow };

// Handles made once per workbook and shared by its sheets. The workbook owns them, so they are
// valid only until it is closed or freed.
struct Formats {
  lxw_format* header = nullptr;
  lxw_format* body = nullptr;
  lxw_format* yellow = nullptr;
  lxw_format* conf_high = nullptr;
  lxw_format* conf_mid = nullptr;
  lxw_format* conf_low = nullptr;
  lxw_format* plain = nullptr;       // unstyled cells still carry the workbook font
  lxw_format* note = nullptr;        // "조회내역" row 1
  lxw_format* check_head = nullptr;  // "조회내역" table header
  lxw_format* sum_label = nullptr;
  lxw_format* sum_value = nullptr;
};

lxw_format* body_format(lxw_workbook* wb) {
  lxw_format* f = workbook_add_format(wb);
  format_set_font_name(f, kFont);
  format_set_font_size(f, 10);
  format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(f);
  return f;
}

lxw_format* filled_body(lxw_workbook* wb, lxw_color_t color) {
  lxw_format* f = body_format(wb);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, color);
  return f;
}

Formats make_formats(lxw_workbook* wb) {
  Formats f;
  f.header = workbook_add_format(wb);
  format_set_font_name(f.header, kFont);
  format_set_bold(f.header);
  format_set_font_color(f.header, 0xFFFFFF);
  format_set_pattern(f.header, LXW_PATTERN_SOLID);
  format_set_bg_color(f.header, 0x1F4E78);
  format_set_align(f.header, LXW_ALIGN_CENTER);
  format_set_align(f.header, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(f.header);

  f.body = body_format(wb);
  f.yellow = filled_body(wb, 0xFFF2CC);
  f.conf_high = filled_body(wb, 0xC6EFCE);
  f.conf_mid = filled_body(wb, 0xFFEB9C);
  f.conf_low = filled_body(wb, 0xF8CBAD);

  f.plain = workbook_add_format(wb);
  format_set_font_name(f.plain, kFont);

  f.note = workbook_add_format(wb);
  format_set_font_name(f.note, kFont);
  format_set_bold(f.note);
  format_set_font_size(f.note, 11);

  f.check_head = workbook_add_format(wb);
  format_set_font_name(f.check_head, kFont);
  format_set_bold(f.check_head);
  format_set_font_size(f.check_head, 10);
  format_set_pattern(f.check_head, LXW_PATTERN_SOLID);
  format_set_bg_color(f.check_head, 0xDDEBF7);

  f.sum_label = workbook_add_format(wb);
  format_set_font_name(f.sum_label, kFont);
  format_set_bold(f.sum_label);
  format_set_font_size(f.sum_label, 10);

  f.sum_value = workbook_add_format(wb);
  format_set_font_name(f.sum_value, kFont);
  format_set_font_size(f.sum_value, 10);
  format_set_text_wrap(f.sum_value);
  return f;
}

// The fill of a stored confidence; texts that are no grade (empty, older words) stay plain.
lxw_format* confidence_format(const Formats& f, std::string_view value) {
  switch (records::grade_of_word(value).value_or(records::MatchGrade::none)) {
    case records::MatchGrade::high:
      return f.conf_high;
    case records::MatchGrade::medium:
      return f.conf_mid;
    case records::MatchGrade::low:
      return f.conf_low;
    case records::MatchGrade::none:
      break;
  }
  return f.body;
}

// XLSX stores sheets as XML 1.0, which below 0x20 takes only tab, line feed and carriage return,
// and takes neither 0xFFFE nor 0xFFFF.
bool cell_char_ok(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Copies `text` into `out` without the characters a cell cannot hold, cut to the cell limit.
void sanitize_into(std::string_view text, std::string& out) {
  out.clear();
  std::size_t chars = 0;
  // The limit counts kept characters, not bytes, and a dropped one does not use it up: 11000
  // Hangul syllables are 33000 bytes but are kept whole.
  for (std::size_t i = 0; i < text.size() && chars < kCellMaxChars;) {
    const util::CodePoint c = util::decode_at(text, i);
    if (c.valid && cell_char_ok(c.cp)) {  // a broken byte is dropped
      out.append(text.data() + i, c.len);
      ++chars;
    }
    i += c.len;
  }
}

// True when the text may stand in a cell as it is (the common case): well-formed UTF-8 without
// the characters a cell cannot hold, within the cell limit (bytes bound characters).
bool cell_clean(std::string_view text) {
  // May refuse good text: 11000 Hangul syllables fail here at 33000 bytes, then pass through
  // sanitize_into() unchanged.
  if (text.size() > kCellMaxChars) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const util::CodePoint c = util::decode_at(text, i);
    if (!c.valid || !cell_char_ok(c.cp)) return false;
    i += c.len;
  }
  return true;
}

// One worksheet with a reusable text buffer; every text goes through the cleaner and is
// written with worksheet_write_string, so a leading "=" never becomes a formula.
class Sheet {
 public:
  Sheet(lxw_worksheet* ws) : ws_(ws) {}
  lxw_worksheet* ws() const { return ws_; }

  // The text goes through buf_ either way, because a string_view need not end with a zero byte and
  // the library reads a C string. Embedded zero bytes fail cell_clean() and are dropped, so they
  // cannot cut the text short.
  void text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* fmt) {
    if (cell_clean(value))
      buf_.assign(value);  // only to end the text with a terminator
    else
      sanitize_into(value, buf_);
    check(worksheet_write_string(ws_, row, col, buf_.c_str(), fmt));
  }
  // The library takes doubles, which hold whole numbers exactly up to 2^53; a larger value could
  // be rounded.
  void number(lxw_row_t row, lxw_col_t col, long long value, lxw_format* fmt) {
    check(worksheet_write_number(ws_, row, col, static_cast<double>(value), fmt));
  }
  // An empty cell with a format is still written, which is how the yellow input columns get their
  // fill. Without a format there is nothing to store.
  void blank(lxw_row_t row, lxw_col_t col, lxw_format* fmt) {
    if (fmt) check(worksheet_write_blank(ws_, row, col, fmt));
  }
  void cell(lxw_row_t row, lxw_col_t col, const CellValue& value, lxw_format* fmt) {
    if (const auto* s = std::get_if<std::string_view>(&value))
      text(row, col, *s, fmt);
    else if (const auto* n = std::get_if<long long>(&value))
      number(row, col, *n, fmt);
    else
      blank(row, col, fmt);
  }
  void width(lxw_col_t col, double w) { check(worksheet_set_column(ws_, col, col, w, nullptr)); }

 private:
  static void check(lxw_error err) {
    if (err != LXW_NO_ERROR) throw std::runtime_error(fmt::format("XLSX 쓰기 실패: {}", lxw_strerror(err)));
  }
  lxw_worksheet* ws_;
  std::string buf_;
};

// The workbook handle; freed without writing when an exception leaves before close(). The file
// is written under a temporary name and renamed once libxlsxwriter has finished it.
class Book {
 public:
  Book(const std::filesystem::path& path, bool constant_memory) : pending_(path) {
    lxw_workbook_options opts{};
    opts.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    // libxlsxwriter takes UTF-8 file names (wide on Windows); path::string() would hand it
    // the ANSI code page there and lose the Korean file names.
    const std::string name = store::path_text(pending_.temp());
    wb_ = workbook_new_opt(name.c_str(), &opts);
    // fail() throws, so make_formats() never receives a null workbook.
    if (!wb_) pending_.fail(errno);
    formats = make_formats(wb_);
  }
  // Runs before pending_ is destroyed, so the workbook is freed first and an uncommitted temporary
  // file removed after it. After close() wb_ is null and nothing is left to free.
  ~Book() {
    if (wb_) lxw_workbook_free(wb_);
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  // The copy gives the library a terminated string. It returns null for a name it refuses, such as
  // one over 31 characters or one already used in the workbook, and that becomes an exception.
  Sheet add(std::string_view name) {
    const std::string n(name);
    lxw_worksheet* ws = workbook_add_worksheet(wb_, n.c_str());
    if (!ws) throw std::runtime_error(fmt::format("시트를 만들 수 없습니다: {}", n));
    return Sheet(ws);
  }

  // Call once, after the last cell. The library writes the temporary file, its result is checked,
  // and only then does commit() rename it, so a failed write does not replace an earlier result.
  void close() {
    // Cleared so that a value left by an earlier call is not reported as the cause; if it stays 0,
    // the message is the general write failure.
    errno = 0;
    lxw_workbook* wb = wb_;
    wb_ = nullptr;  // workbook_close frees it whatever the outcome
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) pending_.fail(errno);
    pending_.commit();
  }

  Formats formats;

 private:
  PendingOutput pending_;
  lxw_workbook* wb_ = nullptr;
};

// ---- table sheets -----------------------------------------------------------------------

struct DropDown {
  std::vector<const char*> values;
  bool messages = false;
};

// One column of a table for rows of type Row. get may return a view into the row, so the row must
// live until its cell is written.
template <class Row>
struct Col {
  const char* header;
  double width;
  CellValue (*get)(const Row&);  // nullptr: an empty input column
  Kind kind = Kind::Plain;
  const DropDown* list = nullptr;
};

// Puts the drop-down on rows 1 to last_row, both included, leaving out the header in row 0. With 3
// data rows last_row is 3. It must be at least 1.
void add_list(Sheet& sheet, lxw_col_t col, lxw_row_t last_row, const char* header, const DropDown& list) {
  std::vector<char*> values;
  for (const char* v : list.values) values.push_back(const_cast<char*>(v));
  // The library reads the list up to a null pointer, so this entry must come last.
  values.push_back(nullptr);
  const std::string error_message = fmt::format("칸을 누르면 오른쪽에 생기는 ▼에서 {} 중 하나를 고르세요.",
                                                fmt::join(list.values, " 또는 "));
  // For kReviewList this reads "▼를 눌러 확보 / 제외 중 선택". Both messages grow with the list, and the
  // library returns an error for one over 255 characters, which ends in the exception below.
  const std::string input_message = fmt::format("▼를 눌러 {} 중 선택", fmt::join(list.values, " / "));

  lxw_data_validation dv{};
  dv.validate = LXW_VALIDATION_TYPE_LIST;
  dv.value_list = values.data();
  dv.ignore_blank = LXW_VALIDATION_ON;
  if (list.messages) {
    dv.show_input = LXW_VALIDATION_ON;
    dv.show_error = LXW_VALIDATION_ON;
    dv.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
    dv.input_title = const_cast<char*>(header);
    dv.input_message = const_cast<char*>(input_message.c_str());
    dv.error_title = const_cast<char*>("목록에서 고르세요");
    dv.error_message = const_cast<char*>(error_message.c_str());
  } else {
    // The library has both switched on by default, so leaving them zero would not turn them off.
    dv.show_input = LXW_VALIDATION_OFF;
    dv.show_error = LXW_VALIDATION_OFF;
  }
  const lxw_error err = worksheet_data_validation_range(sheet.ws(), 1, col, last_row, col, &dv);
  if (err != LXW_NO_ERROR)
    throw std::runtime_error(fmt::format("XLSX 목록 만들기 실패: {}", lxw_strerror(err)));
}

// Copies the columns, without the one headed exactly "대표자" when show_ceo is false. The match is by
// text, so renaming that header in a column table would make it show again. Later columns move
// left, so callers number columns by their index in the returned list.
template <class Row>
std::vector<Col<Row>> visible(const std::vector<Col<Row>>& cols, bool show_ceo) {
  std::vector<Col<Row>> out;
  for (const auto& c : cols)
    if (show_ceo || std::string_view(c.header) != "대표자") out.push_back(c);
  return out;
}

template <class Row>
void write_header(Sheet& sheet, const std::vector<Col<Row>>& cols, lxw_format* fmt) {
  for (std::size_t c = 0; c < cols.size(); ++c) {
    sheet.width(static_cast<lxw_col_t>(c), cols[c].width);
    sheet.text(0, static_cast<lxw_col_t>(c), cols[c].header, fmt);
  }
}

template <class Row>
void write_body_row(Sheet& sheet, const Formats& f, const std::vector<Col<Row>>& cols, lxw_row_t r,
                    const Row& row) {
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const auto& col = cols[c];
    // An input column has no getter; its empty value ends in Sheet::blank(), which still writes
    // the fill.
    const CellValue value = col.get ? col.get(row) : CellValue{};
    lxw_format* fmt = f.body;
    if (col.kind == Kind::Yellow) {
      fmt = f.yellow;
    } else if (col.kind == Kind::Confidence) {
      const auto* s = std::get_if<std::string_view>(&value);
      fmt = confidence_format(f, s ? *s : std::string_view{});
    }
    sheet.cell(r, static_cast<lxw_col_t>(c), value, fmt);
  }
}

// Splits the rows over as many sheets as needed. With 2500 rows and a limit of 1000, the sheets
// take 1000, 1000 and 500 rows, and the later two get the suffixes _2 and _3. Each sheet repeats
// the header, frozen panes and drop-downs.
template <class Row>
void write_table(Book& book, std::string_view name, const std::vector<Col<Row>>& cols,
                 const std::vector<Row>& rows, std::size_t per_sheet) {
  const Formats& f = book.formats;
  // With a limit of 0, n would stay 0 and the loop would never advance.
  per_sheet = std::max<std::size_t>(per_sheet, 1);
  std::size_t start = 0;
  std::size_t part = 1;
  // Tested at the end, so empty rows still give one sheet with its header.
  do {
    const std::size_t n = std::min(per_sheet, rows.size() - start);
    Sheet sheet = book.add(continued_sheet_name(name, part));
    write_header(sheet, cols, f.header);
    for (std::size_t i = 0; i < n; ++i)
      write_body_row(sheet, f, cols, static_cast<lxw_row_t>(i + 1), rows[start + i]);
    worksheet_freeze_panes(sheet.ws(), 1, 1);
    // Without data rows the list would have to run from row 1 to row 0, a range that takes in the
    // header.
    if (n > 0)
      for (std::size_t c = 0; c < cols.size(); ++c)
        if (cols[c].list)
          add_list(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_row_t>(n), cols[c].header,
                   *cols[c].list);
    start += n;
    ++part;
  } while (start < rows.size());
}

CellValue text(std::string_view s) { return s; }
CellValue num(std::int64_t n) { return static_cast<long long>(n); }

// The ledger's own words, literals all, so their data() is a terminated C string.
template <std::size_t N>
DropDown list_of(const std::array<std::string_view, N>& words) {
  DropDown d;
  for (std::string_view w : words) d.values.push_back(w.data());
  return d;
}
// The two ledger lists leave messages off, so Excel also accepts other words; the three below turn
// them on and other input is stopped. Col::list keeps the address of these objects, so they must
// outlive the column tables.
const DropDown kWrongList = list_of(store::REPORT_KINDS);
const DropDown kCallList = list_of(store::CALL_RESULTS);
const DropDown kReviewList{{"확보", "제외"}, true};
const DropDown kCorpList{{"법인", "제외"}, true};
const DropDown kClosedList{{"복구"}, true};

// The phone column of the found sheet shows the forwarding-number suffix; the getter
// can only hand out views, so the rows are written from a copy carrying the cell text.
struct FoundCells {
  const FoundRow* row;
  std::string phone;
};

// Built anew on each call, unlike the tables below, because with_calls changes the columns. Those
// without a getter are left empty for a person to fill in.
std::vector<Col<FoundCells>> found_columns(bool with_calls) {
  using R = FoundCells;
  std::vector<Col<R>> cols = {
      {"상호", 18, [](const R& r) { return text(r.row->name); }},
      {"대표자", 10, [](const R& r) { return text(r.row->ceo); }},
      {"주요사업", 22, [](const R& r) { return text(r.row->business); }},
      {"주소", 30, [](const R& r) { return text(r.row->address); }},
      {"상태", 10, [](const R& r) { return text(r.row->status); }},
      {"대표전화", 16, [](const R& r) { return text(r.phone); }},
      {"휴대폰", 15, [](const R& r) { return text(r.row->mobile); }},
      {"홈페이지", 26, [](const R& r) { return text(r.row->homepage); }},
      {"신뢰도", 7, [](const R& r) { return text(r.row->confidence); }, Kind::Confidence},
      {"번호 출처", 18, [](const R& r) { return text(r.row->src); }},
      {"번호가 나온 곳(URL)", 30, [](const R& r) { return text(r.row->snippet_url); }},
      {"번호가 나온 부분", 40, [](const R& r) { return text(r.row->snippet); }},
      {"본인 확인 근거 URL", 30, [](const R& r) { return text(r.row->evidence_url); }},
      {"판단 근거", 50, [](const R& r) { return text(r.row->reason); }},
      {"발견일", 11, [](const R& r) { return text(r.row->date); }},
      {"리스트", 20, [](const R& r) { return text(r.row->list); }},
      {"대표전화 오판 신고", 13, nullptr, Kind::Yellow, &kWrongList},
      {"휴대폰 오판 신고", 13, nullptr, Kind::Yellow, &kWrongList},
  };
  if (with_calls) {
    // Found rows carry no call values yet: both columns start empty.
    cols.push_back({"통화 결과", 11, nullptr, Kind::Yellow, &kCallList});
    cols.push_back({"통화 메모", 24, nullptr, Kind::Yellow});
  }
  cols.push_back({"업체번호", 8, [](const R& r) { return num(r.row->id); }});
  return cols;
}

// Built on the first call and then shared. visible() works on a copy, so hiding a column does not
// change this table.
const std::vector<Col<ReviewRow>>& review_columns() {
  using R = ReviewRow;
  static const std::vector<Col<R>> cols = {
      {"상호", 18, [](const R& r) { return text(r.name); }},
      {"대표자", 10, [](const R& r) { return text(r.ceo); }},
      {"주요사업", 22, [](const R& r) { return text(r.business); }},
      {"주소", 30, [](const R& r) { return text(r.address); }},
      {"후보·근거", 50, [](const R& r) { return text(r.cand); }},
      {"AI 판단", 45, [](const R& r) { return text(r.reason); }},
      {"신뢰도", 7, [](const R& r) { return text(r.confidence); }, Kind::Confidence},
      {"확정_대표전화", 14, nullptr, Kind::Yellow},
      {"확정_휴대폰", 14, nullptr, Kind::Yellow},
      {"처리(확보/제외)", 14, nullptr, Kind::Yellow, &kReviewList},
      {"리스트", 22, [](const R& r) { return text(r.list); }},
      {"업체번호", 8, [](const R& r) { return num(r.id); }},
  };
  return cols;
}

const std::vector<Col<CorpCheckRow>>& corp_columns() {
  using R = CorpCheckRow;
  static const std::vector<Col<R>> cols = {
      {"상호", 22, [](const R& r) { return text(r.name); }},
      {"대표자", 10, [](const R& r) { return text(r.ceo); }},
      {"주소", 36, [](const R& r) { return text(r.address); }},
      {"법인 확인이 필요한 이유", 36, [](const R& r) { return text(r.reason); }},
      {"리스트", 22, [](const R& r) { return text(r.list); }},
      {"처리(법인/제외)", 14, nullptr, Kind::Yellow, &kCorpList},
      {"업체번호", 8, [](const R& r) { return num(r.id); }},
  };
  return cols;
}

const std::vector<Col<ClosedRow>>& closed_columns() {
  using R = ClosedRow;
  static const std::vector<Col<R>> cols = {
      {"상호", 18, [](const R& r) { return text(r.name); }},
      {"대표자", 10, [](const R& r) { return text(r.ceo); }},
      {"주요사업", 22, [](const R& r) { return text(r.business); }},
      {"주소", 30, [](const R& r) { return text(r.address); }},
      {"근거", 40, [](const R& r) { return text(r.evidence); }},
      {"판단 근거", 55, [](const R& r) { return text(r.reason); }},
      {"확인 방법", 10, [](const R& r) { return text(r.source); }},
      {"처리(복구)", 12, nullptr, Kind::Yellow, &kClosedList},
      {"업체번호", 8, [](const R& r) { return num(r.id); }},
  };
  return cols;
}

// Each column here needs a getter, because write_check_sheet() calls it without a null test. It
// does not read kind or list either, so setting them here would have no effect.
const std::vector<Col<CheckListRow>>& check_columns() {
  using R = CheckListRow;
  static const std::vector<Col<R>> cols = {
      {"상호", 22, [](const R& r) { return text(r.name); }},
      {"대표자", 10, [](const R& r) { return text(r.ceo); }},
      {"주소", 36, [](const R& r) { return text(r.address); }},
      {"결과", 30, [](const R& r) { return text(r.result); }},
      {"대표전화", 15, [](const R& r) { return text(r.phone); }},
      {"업체번호", 8, [](const R& r) { return num(r.id); }},
  };
  return cols;
}

// The phone cell is the stored number itself unless it needs the forwarding-number suffix.
struct ExportCells {
  const ExportRowView* row;
  // Points into the row, or into ExportWriter's buffer when the suffix was added; the next phone
  // with a suffix overwrites that buffer.
  std::string_view phone;
};

const std::vector<Col<ExportCells>>& export_columns() {
  using R = ExportCells;
  static const std::vector<Col<R>> cols = {
      {"상호", 18, [](const R& r) { return text(r.row->name); }},
      {"대표자", 10, [](const R& r) { return text(r.row->ceo); }},
      {"주요사업", 22, [](const R& r) { return text(r.row->business); }},
      {"주소", 30, [](const R& r) { return text(r.row->address); }},
      {"사업자등록번호", 14, [](const R& r) { return text(r.row->bizno); }},
      {"상태", 10, [](const R& r) { return text(r.row->status); }},
      {"대표전화", 16, [](const R& r) { return text(r.phone); }},
      {"휴대폰", 15, [](const R& r) { return text(r.row->mobile); }},
      {"홈페이지", 26, [](const R& r) { return text(r.row->homepage); }},
      {"신뢰도", 7, [](const R& r) { return text(r.row->confidence); }, Kind::Confidence},
      {"근거 URL", 30, [](const R& r) { return text(r.row->evidence_url); }},
      {"메모", 30, [](const R& r) { return text(r.row->note); }},
      {"최초등록일", 11, [](const R& r) { return text(r.row->first_seen); }},
      {"발견일", 11, [](const R& r) { return text(r.row->found_at); }},
      {"마지막 가벼운확인", 11, [](const R& r) { return text(r.row->last_light); }},
      {"마지막 정밀조회", 11, [](const R& r) { return text(r.row->last_detail); }},
      {"다음 확인일", 11, [](const R& r) { return text(r.row->next_check); }},
      {"가벼운확인 횟수", 8, [](const R& r) { return num(r.row->light_count); }},
      {"정밀조회 횟수", 8, [](const R& r) { return num(r.row->detail_count); }},
      {"대표번호 출처", 14, [](const R& r) { return text(r.row->phone_src); }},
      {"휴대폰 출처", 14, [](const R& r) { return text(r.row->mobile_src); }},
      {"업체번호", 8, [](const R& r) { return num(r.row->id); }},
  };
  return cols;
}

// ---- the special sheets -----------------------------------------------------------------

void write_check_sheet(Book& book, const std::vector<CheckListRow>& rows, bool show_ceo,
                       const std::string& check_note) {
  Sheet sheet = book.add(kCheckSheet);
  const Formats& f = book.formats;
  const auto cols = visible(check_columns(), show_ceo);
  const std::string note =
      check_note.empty() ? fmt::format("이번 실행 정밀 조회 {}곳", rows.size()) : check_note;
  sheet.text(0, 0, note, f.note);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    sheet.width(static_cast<lxw_col_t>(c), cols[c].width);
    sheet.text(1, static_cast<lxw_col_t>(c), cols[c].header, f.check_head);
  }
  // Row 0 holds the note and row 1 the header, one row lower than in the sheets of write_table().
  lxw_row_t r = 2;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < cols.size(); ++c)
      sheet.cell(r, static_cast<lxw_col_t>(c), cols[c].get(row), f.plain);
    ++r;
  }
}

struct Guide {
  const char* label;
  const char* text;
};

// The texts quote column headers and list words used above, such as '처리(확보/제외)'. A change to one
// of those needs the same change here, or the guide names something people cannot find.
constexpr Guide kGuides[] = {
    {"사람확인 시트 사용법",
     "후보·근거를 보고 '처리(확보/제외)' 칸을 누르면 오른쪽에 생기는 ▼에서 확보 또는 제외를 고릅니다. "
     "번호가 후보와 다르면 노란 '확정_대표전화'·'확정_휴대폰' 칸에 맞는 번호를 적습니다(비우면 후보 번호로 "
     "저장). 저장하고 닫은 뒤 메인 화면 [결과 파일 반영]을 누르면 장부에 들어갑니다. 비워 둔 업체는 그대로 "
     "사람확인으로 남습니다."},
    {"사람확인_번호후보", "AI가 번호를 찾았지만 같은 회사인지 확신이 부족한 업체. 가장 먼저 확인할 목록"},
    {"법인확인",
     "사업자등록번호·법인 표기가 없어 법인인지 모르는 업체 (조회하지 않음). 법인이면 '처리'에 법인, 아니면 "
     "제외라고 적고 apply-review 하면 반영됩니다."},
    {"안심번호",
     "050으로 시작하는 번호는 착신 전환되는 안심번호입니다. 통화할 때 '귀사 홈페이지에 안내된 0507-… 번호로 "
     "연락드렸습니다'처럼 건 번호와 출처를 함께 말해 주세요."},
    {"오판 신고",
     "신규발견 시트에서 번호가 틀렸으면 '대표전화 오판 신고'·'휴대폰 오판 신고' 칸에서 팩스·다른 회사·없는 "
     "번호·지원기관·기타 중 하나를 고르고 메인 화면 [결과 파일 반영]을 누르세요. 그 번호는 장부에서 지우고 "
     "다시 찾아도 저장하지 않으며, 판단 서버에는 오판 유형만 알립니다(상호·번호 없음)."},
};
constexpr Guide kCallGuide = {
    "통화 결과", "신규발견 시트의 '통화 결과'·'통화 메모'도 [결과 파일 반영]으로 장부에 기록됩니다."};

// Writes the summary pairs, an empty row, then the guide. With 5 pairs, these fill rows 0 to 4,
// row 5 stays empty and the five guides take rows 6 to 10; the call guide, when wanted, follows in
// row 11.
void write_summary_sheet(Book& book, const std::vector<SummaryPair>& summary, bool with_calls) {
  Sheet sheet = book.add(kSummarySheet);
  const Formats& f = book.formats;
  sheet.width(0, 26);
  sheet.width(1, 70);
  lxw_row_t r = 0;
  for (const auto& pair : summary) {
    sheet.text(r, 0, pair.label, f.sum_label);
    if (const auto* s = std::get_if<std::string>(&pair.value))
      sheet.text(r, 1, *s, f.sum_value);
    else
      sheet.number(r, 1, std::get<long long>(pair.value), f.sum_value);
    ++r;
  }
  ++r;  // one empty row before the guide
  for (const Guide& g : kGuides) {
    sheet.text(r, 0, g.label, f.plain);
    sheet.text(r, 1, g.text, f.plain);
    ++r;
  }
  if (with_calls) {
    sheet.text(r, 0, kCallGuide.label, f.plain);
    sheet.text(r, 1, kCallGuide.text, f.plain);
  }
}

// Review groups: "번호후보", "홈페이지", then other categories in order of appearance.
std::vector<std::pair<std::string, std::vector<ReviewRow>>> group_reviews(
    const std::vector<ReviewRow>& rows) {
  // Both groups exist from the start, which fixes their order. Rows with the categories "기타", ""
  // and "기타" give 번호후보 one row, 홈페이지 none and 기타 two.
  std::vector<std::pair<std::string, std::vector<ReviewRow>>> groups = {{"번호후보", {}}, {"홈페이지", {}}};
  for (const auto& row : rows) {
    const std::string cat = row.cat.empty() ? std::string("번호후보") : row.cat;
    auto it = groups.begin();
    while (it != groups.end() && it->first != cat) ++it;
    if (it == groups.end()) {
      groups.emplace_back(cat, std::vector<ReviewRow>{});
      // emplace_back() may reallocate and leave the old iterator dangling, so it is taken again.
      it = std::prev(groups.end());
    }
    it->second.push_back(row);
  }
  return groups;
}

}  // namespace

namespace detail {

// An empty phone stays empty, so the suffix never stands alone. ExportWriter::add() applies the
// same suffix through its own buffer; a change to the rule belongs in both places.
std::string phone_cell(std::string_view phone) {
  if (phone.empty()) return {};
  std::string out(phone);
  if (analysis::is_050(phone)) out += kSafeNumberSuffix;
  return out;
}

std::string xlsx_safe(std::string_view text) {
  std::string out;
  sanitize_into(text, out);
  return out;
}

}  // namespace detail

// Parts 0 and 1 keep the plain name; part 2 of "A" is "A_2". The suffix counts toward the 31
// characters a sheet name may have.
std::string continued_sheet_name(std::string_view name, std::size_t part) {
  if (part <= 1) return std::string(name);
  return fmt::format("{}_{}", name, part);
}

// The order of the calls is the order of the tabs. The found sheet, the 번호후보 review sheet and the
// summary are made even without rows; the others are left out when empty. An exception before
// close() leaves a file already at path as it was.
void write_daily_result(const std::filesystem::path& path, const DailyWorkbook& day) {
  Book book(path, false);
  const bool show_ceo = day.show_ceo;

  // Owns the phone texts with their suffixes until write_table() has read them, as the cells only
  // view them.
  std::vector<FoundCells> found;
  found.reserve(day.found.size());
  for (const auto& r : day.found) found.push_back({&r, detail::phone_cell(r.phone)});
  const std::size_t per_sheet = day.max_sheet_rows;
  write_table(book, kFoundSheet, visible(found_columns(day.with_calls), show_ceo), found, per_sheet);

  for (const auto& [cat, rows] : group_reviews(day.review)) {
    if (rows.empty() && cat != "번호후보") continue;
    write_table(book, std::string(kReviewSheetPrefix) + cat, visible(review_columns(), show_ceo), rows,
                per_sheet);
  }
  if (!day.corp.empty())
    write_table(book, kCorpSheet, visible(corp_columns(), show_ceo), day.corp, per_sheet);
  if (!day.closed.empty())
    write_table(book, kClosedSheet, visible(closed_columns(), show_ceo), day.closed, per_sheet);
  if (!day.checks.empty()) write_check_sheet(book, day.checks, show_ceo, day.check_note);
  write_summary_sheet(book, day.summary, day.with_calls);
  // Must come last: without it, Book's destructor frees the workbook and the temporary file is
  // removed, so no result appears.
  book.close();
}

// ---- export -----------------------------------------------------------------------------

struct ExportWriter::Impl {
  // Members are initialised in the order of their declarations, so book and cols must stay above
  // sheet: start_sheet(1) already writes the header with them. The part number is passed in
  // because the member part is not set yet at that point.
  Impl(const std::filesystem::path& path, bool show_ceo, std::size_t per_sheet)
      : book(path, true),
        cols(visible(export_columns(), show_ceo)),
        per_sheet(std::max<std::size_t>(per_sheet, 1)),
        sheet(start_sheet(1)) {}

  // Constant-memory mode writes rows strictly in order: widths, header and panes first.
  Sheet start_sheet(std::size_t part) {
    Sheet s = book.add(continued_sheet_name(kExportSheet, part));
    write_header(s, cols, book.formats.header);
    worksheet_freeze_panes(s.ws(), 1, 1);
    return s;
  }

  Book book;
  std::vector<Col<ExportCells>> cols;
  std::size_t per_sheet;
  Sheet sheet;
  std::size_t part = 1, in_sheet = 0;
  std::string phone;  // a 050-family phone with its suffix
};

ExportWriter::ExportWriter(const std::filesystem::path& path, bool show_ceo, std::size_t max_sheet_rows)
    : impl_(std::make_unique<Impl>(path, show_ceo, max_sheet_rows)) {}

// Dropping the writer without close() discards the export, since Book then frees the workbook and
// PendingOutput removes the temporary file. Defined here because unique_ptr needs the complete
// Impl to delete it.
ExportWriter::~ExportWriter() = default;

// Fills the view by position, so the order must follow the declaration of ExportRowView; two text
// fields swapped by mistake could still compile and land in each other's columns.
void ExportWriter::add(const ExportRow& row) {
  add(ExportRowView{row.name,         row.ceo,        row.business,    row.address,      row.bizno,
                    row.status,       row.phone,      row.mobile,      row.homepage,     row.confidence,
                    row.evidence_url, row.note,       row.first_seen,  row.found_at,     row.last_light,
                    row.last_detail,  row.next_check, row.light_count, row.detail_count, row.phone_src,
                    row.mobile_src,   row.id});
}

void ExportWriter::add(const ExportRowView& row) {
  if (!impl_) throw std::logic_error("export already closed");
  Impl& m = *impl_;
  // A new sheet opens only when a row needs it. With a limit of 2, four rows fill two sheets and a
  // fifth opens the third, so no empty sheet is left at the end.
  if (m.in_sheet == m.per_sheet) {
    m.sheet = m.start_sheet(++m.part);
    m.in_sheet = 0;
  }
  ExportCells cells{&row, row.phone};
  if (analysis::is_050(row.phone)) {
    // Appending may move the buffer, so cells.phone is pointed at it only afterwards.
    m.phone.assign(row.phone).append(kSafeNumberSuffix);
    cells.phone = m.phone;
  }
  write_body_row(m.sheet, m.book.formats, m.cols, static_cast<lxw_row_t>(m.in_sheet + 1), cells);
  // The counters move after the write, so a row that threw is not counted.
  ++m.in_sheet;
  ++count_;
}

void ExportWriter::close() {
  if (!impl_) return;
  // Taken out of impl_ before the work starts, so the writer counts as closed even if close()
  // throws: a second call does nothing, and add() throws.
  auto impl = std::move(impl_);
  impl->book.close();
}

// If add() throws, the writer is destroyed unclosed and path keeps what it had. Empty rows still
// give a sheet with its header.
void write_export(const std::filesystem::path& path, const std::vector<ExportRow>& rows, bool show_ceo,
                  std::size_t max_sheet_rows) {
  ExportWriter writer(path, show_ceo, max_sheet_rows);
  for (const auto& row : rows) writer.add(row);
  writer.close();
}

}  // namespace telvane::sheets
