/*
 * Turns the sheets of a workbook into company rows for a callback, plus a list of warnings. A
 * SheetReader first looks for a header near the top of its sheet; match_header maps the cells to
 * fields, and the rows below are read by those columns. Without a header the sheet is read a
 * second time, by column position, if a sample of its fourth column looks like addresses. The
 * views handed out point into cells or into buffers that the next row overwrites, so a receiver
 * copies what it keeps, as to_row does.
 */
#include "sheets/list_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "store/paths.h"
#include "util/utf8.h"

namespace telvane::sheets {

namespace {

using std::string_view_literals::operator""sv;

struct AliasRow {
  ListField field;
  std::vector<std::string_view> aliases;
};

// Aliases are written without spaces because match_header removes spaces before comparing. The
// order of the rows matters for partial matches: of two aliases equally long, the earlier one
// wins.
const std::vector<AliasRow>& header_aliases() {
  static const std::vector<AliasRow> table = {
      {ListField::name,
       {"상호"sv, "법인명"sv, "업체명"sv, "회사명"sv, "기업명"sv, "상호명"sv, "상호(법인명)"sv,
        "법인(상호)명"sv, "회사이름"sv, "업체이름"sv}},
      {ListField::ceo,
       {"대표자"sv, "대표자명"sv, "대표"sv, "대표이사"sv, "대표자성명"sv, "대표이사명"sv, "대표성명"sv,
        "성명(대표자)"sv}},
      {ListField::business,
       {"주요사업"sv, "업종"sv, "업태"sv, "사업내용"sv, "종목"sv, "주요제품"sv, "업종명"sv, "목적"sv,
        "사업목적"sv, "주업종"sv}},
      {ListField::address,
       {"주소"sv, "소재지"sv, "사업장주소"sv, "사업장소재지"sv, "본점주소"sv, "본점소재지"sv, "도로명주소"sv,
        "회사주소"sv, "소재지(도로명)"sv, "사업장소재지(도로명)"sv}},
      {ListField::bizno, {"사업자등록번호"sv, "사업자번호"sv, "사업자등록번호(10자리)"sv}},
      {ListField::corpno, {"법인등록번호"sv, "법인번호"sv}},
      {ListField::corp_kind,
       {"법인구분"sv, "법인여부"sv, "기업형태"sv, "사업자구분"sv, "법인/개인"sv, "개인/법인"sv}},
      {ListField::first_seen,
       {"등록일"sv, "설립일"sv, "최초등록일"sv, "추가일"sv, "개업일"sv, "검색시작날짜"sv, "검색시작일"sv,
        "검색시작"sv, "설립일자"sv, "법인설립일"sv}},
  };
  return table;
}

// Searched for inside space-free header texts, whether or not the column maps to a field: 자본금
// fills none but still marks the sheet, while 설립일 does both.
constexpr std::array kCorpListHeaders = {"자본금"sv,   "법인등록번호"sv, "법인번호"sv, "설립일"sv,
                                         "설립일자"sv, "법인설립일"sv,   "법인명"sv,   "상호(법인명)"sv};

// A header holding one of these names a contact column, never a name or an address.
constexpr std::array kContactWords = {"전화"sv,     "휴대"sv,   "팩스"sv, "메일"sv,
                                      "홈페이지"sv, "연락처"sv, "FAX"sv,  "TEL"sv};

// The blank after the short units keeps them from matching inside a word: "도 " is found in "경기도
// 수원시" but not in "도매".
constexpr std::array kAddressHints = {"특별시"sv, "광역시"sv, "도 "sv, "시 "sv,
                                      "구 "sv,    "군 "sv,    "로 "sv, "길 "sv};

// Compared with the row number: row 21 may still be the header, row 22 ends the search.
constexpr std::size_t kHeaderScanRows = 21;
// Rows with text that are held back before the headerless layout is judged.
constexpr std::size_t kHeaderlessSample = 20;

constexpr std::string_view kCorpListByNames = "법인 명단(파일·시트 이름 또는 제목)";
constexpr std::string_view kCorpListHeaderless = "법인 명단(파일·시트 이름)";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string without_spaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// True when clean_text would give the text back as it is: no markup or character reference, no
// control character, no blank at either end or two in a row, and only ASCII and Hangul
// syllables (never white space). Most cells of a list are such texts and need no copy.
bool already_clean(std::string_view s) {
  if (s.empty()) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  bool blank = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F || b == '<' || b == '&' || (b == ' ' && blank)) return false;
      blank = b == ' ';
      ++i;
      continue;
    }
    // U+AC00..U+D7A3 in three bytes; anything else takes the full cleaning.
    if (b < 0xEA || b > 0xED || i + 2 >= s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
    // Joins 4, 6 and 6 payload bits: EA B0 80 gives A000 + C00 + 0 = AC00, the first syllable.
    const unsigned cp = ((b & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (cp < 0xAC00 || cp > 0xD7A3) return false;
    blank = false;
    i += 3;
  }
  return true;
}

// A spreadsheet error value (#N/A, #DIV/0!, ...) says nothing about the company: it reads as empty.
// The view returned points into the cell's own text when that is clean already, else into `buf`.
std::string_view cleaned_into(const CellView& cell, std::string& buf) {
  if (cell.empty() || cell.type == CellType::error) return {};
  if (cell.type == CellType::text) {
    if (already_clean(cell.text)) return cell.text;
    analysis::clean_text_into(cell.text, buf);
  } else {
    analysis::clean_text_into(cell.as_text(), buf);
  }
  return buf;
}

// An owned copy, for callers that keep the text after the cell or buffer is gone.
std::string cleaned(const CellView& cell) {
  std::string buf;
  return std::string(cleaned_into(cell, buf));
}

// A row may be shorter than the header; columns past its end read as an empty cell. That cell is
// static, so the returned reference stays valid.
const CellView& cell_at(RowView row, std::size_t col) {
  static const CellView empty;
  return col < row.size() ? row[col] : empty;
}

// A name that mentions both kinds, such as "법인·개인 명단", is a mixed list and does not count.
bool names_corporation(std::string_view text) { return contains(text, "법인") && !contains(text, "개인"); }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Reads one digit group; false when it is not all digits or too long to be a date part.
bool read_number(std::string_view s, int& out) {
  // Nine digits at most, so the value fits an int: 999,999,999 is below its limit.
  if (s.empty() || s.size() > 9) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string format_date(int y, int m, int d) {
  using namespace std::chrono;
  // The ranges are checked before the casts because chrono's month and day hold small values and a
  // large number could wrap into a valid one. The ok() call below then rejects days the month
  // lacks, such as 2023-02-29.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  if (!year_month_day(year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))).ok())
    return {};
  // YYYY-MM-DD by hand: one per row of a list, where a formatting call costs more than the rest.
  std::string out = "0000-00-00";
  // Fills digits from right to left, starting at index end: put(6, 3, 2) writes 3 at index 6 and 0
  // at index 5, giving the month as 03.
  auto put = [&](std::size_t end, int v, int digits) {
    for (int i = 0; i < digits; ++i, v /= 10)
      out[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  };
  put(3, y, 4);
  put(6, m, 2);
  put(9, d, 2);
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct SheetScan {
  std::string file_name;  // with extension, for warnings
  std::string file_stem;
  std::string sheet_title;
};

// Serves one sheet and one call of read(): the title texts and columns it gathers are not cleared.
// It keeps references to its arguments, which must outlive it.
class SheetReader {
 public:
  SheetReader(XlsxReader& book, std::size_t index, const SheetScan& scan, const CompanyRowHandler& on_row,
              std::vector<std::string>& warnings)
      : book_(book), index_(index), scan_(scan), on_row_(on_row), warnings_(warnings) {}

  // One pass covers both the header search and the data. Rows up to the header go to try_header,
  // later ones to take_data_row. If the pass ends with no header, read_headerless reads the sheet
  // again.
  void read() {
    bool header_found = false;
    book_.read_sheet_views(index_, [&](std::uint32_t number, RowView row) {
      if (!header_found) {
        if (number > kHeaderScanRows) return false;
        header_found = try_header(row);
        return true;
      }
      take_data_row(number, row);
      return true;
    });
    if (!header_found) read_headerless();
  }

 private:
  // Examines one candidate row; true when it is the header row.
  bool try_header(RowView row) {
    std::vector<std::pair<std::size_t, ListField>> mapped;
    std::vector<std::string> texts;
    bool has_name = false;
    for (std::size_t col = 0; col < row.size(); ++col) {
      std::string text = cleaned(row[col]);
      if (text.empty()) continue;
      auto field = detail::match_header(text);
      if (field) {
        mapped.emplace_back(col, *field);
        has_name = has_name || *field == ListField::name;
      }
      texts.push_back(std::move(text));
    }
    // A name column is what makes a row the header. A row with just 대표자 and 주소 is treated as a
    // title line, and its texts are kept as evidence for corporation_reason.
    if (!has_name) {
      for (auto& t : texts) title_parts_.push_back(std::move(t));
      return false;
    }
    // Uses the texts of all filled header cells, unmapped ones included, together with the title
    // lines collected above.
    corp_reason_ = corporation_reason(texts);
    for (const auto& entry : mapped) {
      const auto& field = entry.second;
      // The leftmost column wins: with 상호 in A and 회사명 in C, C is ignored. This also means that no
      // two columns share a slot of texts_, where the second would overwrite text the first one's
      // view points to.
      bool taken =
          std::any_of(columns_.begin(), columns_.end(), [&](const auto& c) { return c.second == field; });
      if (!taken) columns_.emplace_back(entry.first, field);
    }
    return true;
  }

  // Header evidence comes first and outweighs the names, so a 법인등록번호 column marks the sheet even
  // if its title says 개인. The result doubles as the flag: an empty string means the sheet is not
  // known to be a corporation list.
  std::string corporation_reason(const std::vector<std::string>& header_texts) const {
    for (const auto& text : header_texts) {
      std::string bare = without_spaces(text);
      for (auto mark : kCorpListHeaders)
        if (contains(bare, mark)) return fmt::format("법인 명단('{}' 열)", bare);
    }
    std::string names = scan_.file_stem + " " + scan_.sheet_title + " " + join(title_parts_);
    if (names_corporation(names)) return std::string(kCorpListByNames);
    return {};
  }

  // Cells holding an error value count as empty here. The cleaning goes to scratch_, which leaves
  // the row buffers in texts_ alone.
  bool any_text(RowView row) {
    return std::any_of(row.begin(), row.end(),
                       [&](const CellView& c) { return !cleaned_into(c, scratch_).empty(); });
  }

  // The field a mapped column fills, and the buffer its cleaned text lives in while the row is
  // handed out.
  std::string_view& field_of(CompanyRowView& out, ListField field) {
    switch (field) {
      case ListField::name:
        return out.name;
      case ListField::ceo:
        return out.ceo;
      case ListField::business:
        return out.business;
      case ListField::address:
        return out.address;
      case ListField::bizno:
        return out.bizno;
      case ListField::corpno:
        return out.corpno;
      case ListField::corp_kind:
        return out.corp_kind;
      case ListField::first_seen:
        break;
    }
    return out.first_seen;
  }

  void take_data_row(std::uint32_t number, RowView row) {
    CompanyRowView out;
    for (const auto& [col, field] : columns_) {
      const CellView& cell = cell_at(row, col);
      // The enumerator value is the index into texts_, from name at 0 to first_seen at 7. A new
      // ListField needs a larger array.
      const auto slot = static_cast<std::size_t>(field);
      if (field == ListField::first_seen) {
        // Stored before the view is taken, because to_date_str returns a temporary string.
        texts_[slot] = detail::to_date_str(cell);
        out.first_seen = texts_[slot];
        continue;
      }
      field_of(out, field) = cleaned_into(cell, texts_[slot]);
    }
    // A row without a name is dropped in one of three ways. An error value in the name column gets
    // a warning that quotes it; since cleaning turns errors into empty text, the cell is looked up
    // again for this. Text elsewhere in the row gets a general warning, and a blank row passes
    // silently.
    if (out.name.empty()) {
      for (const auto& [col, field] : columns_)
        if (field == ListField::name && cell_at(row, col).type == CellType::error) {
          warnings_.push_back(fmt::format("{} / {} {}행: 상호 칸이 오류 값({})이라 건너뜀", scan_.file_name,
                                          scan_.sheet_title, number, cell_at(row, col).text));
          return;
        }
      if (any_text(row))
        warnings_.push_back(
            fmt::format("{} / {} {}행: 상호가 비어 있어 건너뜀", scan_.file_name, scan_.sheet_title, number));
      return;
    }
    out.corp_list = corp_reason_;
    on_row_(out);
  }

  // A sheet without a header: columns A-D as name, representative, business and address, but
  // only when column D mostly holds addresses. The first rows are kept until that is decided.
  void read_headerless() {
    std::uint32_t last_row = 0;
    std::vector<Row> sample;
    std::size_t sample_cells_first = 0;
    // Starts in sampling and leaves it once, through decide, for reading or given_up.
    enum class State { sampling, reading, given_up } state = State::sampling;
    std::size_t taken = 0;
    const std::string reason =
        names_corporation(scan_.file_stem + " " + scan_.sheet_title) ? std::string(kCorpListHeaderless) : "";
    std::uint32_t width = 0;

    // Here the slots of texts_ follow the column position, not ListField: slot 4 holds the date
    // from column E.
    auto take = [&](RowView row) {
      CompanyRowView out;
      out.name = cleaned_into(cell_at(row, 0), texts_[0]);
      // Dropped without a warning, unlike a nameless row below a header.
      if (out.name.empty()) return;
      out.ceo = cleaned_into(cell_at(row, 1), texts_[1]);
      out.business = cleaned_into(cell_at(row, 2), texts_[2]);
      out.address = cleaned_into(cell_at(row, 3), texts_[3]);
      // Column E is tried as a date when the row or the sheet's stated width reaches five columns.
      // A value that is no date leaves first_seen empty.
      if (std::max<std::size_t>(row.size(), width) >= 5) {
        texts_[4] = detail::to_date_str(cell_at(row, 4));
        out.first_seen = texts_[4];
      }
      out.corp_list = reason;
      ++taken;
      on_row_(out);
    };
    auto decide = [&]() {
      // With fewer than four columns there is no column D to judge.
      if (sample.empty() || sample_cells_first < 4) {
        state = State::given_up;
        return;
      }
      std::size_t hits = 0;
      for (const Row& kept : sample) {
        // Views over the stored cells, so that cell_at and take work on sample rows as on live
        // ones.
        const std::vector<CellView> row(kept.begin(), kept.end());
        std::string a = cleaned(cell_at(row, 0));
        std::string d = cleaned(cell_at(row, 3));
        // Such a row cannot be a hit but still counts in sample.size(), which makes the share
        // harder to reach.
        if (a.empty() || d.empty()) continue;
        // Lets a unit at the very end match: "부산시" becomes "부산시 " and contains "시 ".
        d += ' ';
        if (std::any_of(kAddressHints.begin(), kAddressHints.end(), [&](auto h) { return contains(d, h); }))
          ++hits;
      }
      // Seventy percent of the sample, but at least one row: 20 rows need 14 hits, 5 rows need 4
      // because 3 is below 3.5, and a single row needs 1.
      double needed = std::max(1.0, 0.7 * static_cast<double>(sample.size()));
      if (static_cast<double>(hits) < needed) {
        state = State::given_up;
        return;
      }
      state = State::reading;
      // The held rows go out before any later one, which keeps the sheet's order. The row that
      // filled the sample is among them, so the callback does not take it again.
      for (const Row& kept : sample) {
        const std::vector<CellView> row(kept.begin(), kept.end());
        take(row);
      }
      sample.clear();
    };

    book_.read_sheet_views(index_, [&](std::uint32_t number, RowView row) {
      last_row = number;
      if (state == State::given_up) return true;  // only the row count is still wanted
      if (!any_text(row)) return true;
      if (state == State::reading) {
        take(row);
        return true;
      }
      // The width is the larger of the first text row's cell count and the sheet's stated column
      // count, so a short first row alone does not rule the sheet out.
      if (sample.empty()) {
        width = book_.dimension_columns(index_);
        sample_cells_first = std::max<std::size_t>(row.size(), width);
      }
      Row kept;
      kept.reserve(row.size());
      // Stored as owned cells, because the views are not kept beyond this callback.
      for (const CellView& c : row) kept.push_back(c.to_cell());
      sample.push_back(std::move(kept));
      if (sample.size() == kHeaderlessSample) decide();
      return true;
    });
    // A sheet with fewer than 20 rows of text is judged here on what it has; an empty sample gives
    // up.
    if (state == State::sampling) decide();

    // Guessed columns are reported along with the number of rows taken. If nothing was taken, a
    // sheet whose last row is number 1, or that has no rows, is passed over silently.
    if (taken > 0) {
      warnings_.push_back(
          fmt::format("{} / {}: 제목 줄이 없어 A~D열을 상호·대표자·주요사업·주소로 읽음 ({}행)",
                      scan_.file_name, scan_.sheet_title, taken));
    } else if (last_row > 1) {
      warnings_.push_back(
          fmt::format("{} / {}: '상호' 열을 찾지 못해 시트를 건너뜀", scan_.file_name, scan_.sheet_title));
    }
  }

  XlsxReader& book_;
  std::size_t index_;
  const SheetScan& scan_;
  const CompanyRowHandler& on_row_;
  std::vector<std::string>& warnings_;
  std::vector<std::string> title_parts_;
  std::vector<std::pair<std::size_t, ListField>> columns_;
  std::string corp_reason_;
  // Where the cleaned texts of the row being handed out live, one per field (reused row to row).
  std::array<std::string, 8> texts_;
  std::string scratch_;
};

CompanyRow to_row(const CompanyRowView& v) {
  CompanyRow r;
  r.name = v.name;
  r.ceo = v.ceo;
  r.business = v.business;
  r.address = v.address;
  r.bizno = v.bizno;
  r.corpno = v.corpno;
  r.corp_kind = v.corp_kind;
  r.first_seen = v.first_seen;
  r.corp_list = v.corp_list;
  return r;
}

}  // namespace

std::string_view field_key(ListField field) {
  switch (field) {
    case ListField::name:
      return "name";
    case ListField::ceo:
      return "ceo";
    case ListField::business:
      return "business";
    case ListField::address:
      return "address";
    case ListField::bizno:
      return "bizno";
    case ListField::corpno:
      return "corpno";
    case ListField::corp_kind:
      return "corp_kind";
    case ListField::first_seen:
      return "first_seen";
  }
  return {};
}

namespace detail {

std::optional<ListField> match_header(std::string_view cell) {
  std::string text = without_spaces(analysis::clean_text(cell));
  if (text.empty()) return std::nullopt;
  const auto& table = header_aliases();
  // Exact matches are tried over the whole table first, before the contact words or the length of
  // an alias can matter.
  for (const auto& row : table)
    for (auto alias : row.aliases)
      if (text == alias) return row.field;
  bool contact =
      std::any_of(kContactWords.begin(), kContactWords.end(), [&](auto w) { return contains(text, w); });
  std::optional<ListField> best;
  std::size_t best_len = 0;
  for (const auto& row : table) {
    // Keeps 대표전화 from becoming the representative column through its 대표. The two registration
    // numbers stay open to partial matches even beside a contact word.
    if (contact && row.field != ListField::bizno && row.field != ListField::corpno) continue;
    for (auto alias : row.aliases) {
      std::size_t len = analysis::char_count(alias);  // characters, not bytes
      // The longest alias found in the text wins. For 사업장주소(대표), 대표 sets the length to 2, 주소 does
      // not beat it, and 사업장주소 with 5 turns the result into the address.
      if (len > best_len && contains(text, alias)) {
        best = row.field;
        best_len = len;
      }
    }
  }
  return best;
}

std::string to_date_str(const Cell& value) { return to_date_str(CellView(value)); }

std::string to_date_str(const CellView& value) {
  if (value.empty()) return {};
  if (value.type == CellType::date) return format_date(value.date.year, value.date.month, value.date.day);
  std::string text = analysis::clean_text(value.as_text());
  if (text.empty()) return {};
  std::string dashed = text;
  // Dots and slashes become dashes so that one split handles all three. Empty pieces are dropped,
  // so a closing dot does no harm: "2024.3.5." splits into 2024, 3 and 5 and gives 2024-03-05.
  std::replace(dashed.begin(), dashed.end(), '.', '-');
  std::replace(dashed.begin(), dashed.end(), '/', '-');
  std::vector<std::string_view> pieces;
  std::string_view rest(dashed);
  while (!rest.empty()) {
    auto dash = rest.find('-');
    std::string_view piece = rest.substr(0, dash);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // The groups are taken as year, month, day. "03-05-2024" would put 2024 in the day and comes
  // back empty from format_date.
  if (pieces.size() == 3 && std::all_of(pieces.begin(), pieces.end(), all_digits)) {
    int y = 0, m = 0, d = 0;
    if (!read_number(pieces[0], y) || !read_number(pieces[1], m) || !read_number(pieces[2], d)) return {};
    return format_date(y, m, d);
  }
  // Eight digits without separators are cut as 4, 2 and 2: 20240305 gives 2024-03-05. The results
  // of read_number need no check, as all_digits has already passed the text.
  if (text.size() == 8 && all_digits(text)) {
    int y = 0, m = 0, d = 0;
    read_number(std::string_view(text).substr(0, 4), y);
    read_number(std::string_view(text).substr(4, 2), m);
    read_number(std::string_view(text).substr(6, 2), d);
    return format_date(y, m, d);
  }
  return {};
}

}  // namespace detail

std::vector<std::string> read_company_list(const std::filesystem::path& path,
                                           const CompanyRowHandler& on_row) {
  XlsxReader book(path);
  std::vector<std::string> warnings;
  SheetScan scan;
  scan.file_name = store::path_text(path.filename());
  scan.file_stem = store::path_text(path.stem());
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    // Set before the reader is made, since it holds a reference to scan. A new SheetReader per
    // sheet keeps columns and titles from carrying over to the next one.
    scan.sheet_title = book.sheets()[i].name;
    SheetReader(book, i, scan, on_row, warnings).read();
  }
  return warnings;
}

CompanyList read_company_list(const std::filesystem::path& path) {
  CompanyList out;
  // to_row copies the views into strings within the callback, while they are still valid.
  out.warnings = read_company_list(path, [&](const CompanyRowView& row) { out.rows.push_back(to_row(row)); });
  return out;
}

}  // namespace telvane::sheets
