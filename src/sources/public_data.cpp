/*
 * Imports rows from a business register and finds the stored row that fits a ledger company. Both
 * file formats feed one row callback, which skips lines until it meets a header, then maps cells
 * by the column positions found there and hands cleaned rows to the sink. Matching looks rows up
 * by normalised name, so import and lookup have to normalise names and representatives with the
 * same functions. Among rows of that name, representative, business number and address decide
 * which one is chosen and how confident the match is.
 */
#include "sources/public_data.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string_view>

#include "analysis/normalize.h"
#include "sheets/csv.h"
#include "sheets/xlsx_reader.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text_util.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

using Row = std::vector<std::string>;
// Called for each row in file order; return false to stop reading.
using RowSink = std::function<bool(const Row&)>;

// u8string yields char8_t in C++20, so the bytes are copied into a plain std::string for messages
// and comparisons.
std::string utf8_of(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
// substr clamps its length, so a text shorter than part just compares unequal.
bool starts_with(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }

bool one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  for (auto o : options)
    if (text == o) return true;
  return false;
}

using util::lower_ascii;

std::string remove_hyphens(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '-') out += c;
  return out;
}

void read_csv_rows(const std::filesystem::path& path, const std::string& file_name, const RowSink& sink) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw util::OrderlyStop(file_name + ": 파일을 열 수 없습니다.");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto text = sheets::decode_korean_text(bytes);
  if (!text) throw util::OrderlyStop(file_name + ": 글자 인코딩을 읽을 수 없습니다 (UTF-8/CP949 아님).");
  // Parsing works on the decoded text alone; freeing the raw bytes keeps a large file from being
  // held twice.
  bytes.clear();
  bytes.shrink_to_fit();
  sheets::CsvParser parser(*text);
  sheets::CsvRow row;
  while (parser.next(row))
    if (!sink(row)) return;
}

// Reads the first sheet only. A workbook without sheets delivers no rows, which read_register then
// reports as a missing header.
void read_xlsx_rows(const std::filesystem::path& path, const std::string& file_name, const RowSink& sink) {
  try {
    sheets::XlsxReader reader(path);
    if (reader.sheets().empty()) return;
    // One buffer serves all rows, so the sink must copy whatever it keeps past the call.
    Row values;
    reader.read_sheet(0, [&](std::uint32_t, const sheets::Row& cells) {
      values.clear();
      values.reserve(cells.size());
      for (const auto& c : cells) values.push_back(c.empty() ? std::string() : c.as_text());
      return sink(values);
    });
  } catch (const sheets::XlsxError& e) {
    throw util::OrderlyStop(file_name + ": " + e.what());
  }
}

// A column of -1 or a row shorter than the header yields the shared empty string, so callers need
// no bounds check. Otherwise the reference points into row and lives only as long as that does.
const std::string& cell(const Row& row, int col) {
  static const std::string empty;
  return col >= 0 && static_cast<std::size_t>(col) < row.size() ? row[col] : empty;
}

store::public_biz::Row make_row(const Row& row, const detail::PublicColumns& cols) {
  store::public_biz::Row r;
  r.name = analysis::clean_text(cell(row, cols.name));
  r.name_norm = analysis::norm_name(r.name);
  r.ceo_norm = analysis::norm_person(cell(row, cols.ceo));
  // Hyphens stay as they are in the file; match_company removes them when comparing.
  r.bizno = std::string(util::trim_space(cell(row, cols.bizno)));
  const std::string& phone = cell(row, cols.phone);
  // A '*' means digits are hidden, so the number is dropped instead of being normalised from what
  // remains.
  r.phone = phone.find('*') != std::string::npos ? std::string() : analysis::normalize_phone(phone);
  r.domain = analysis::clean_text(cell(row, cols.domain));
  r.address = analysis::clean_text(cell(row, cols.address));
  r.biz_status = analysis::clean_text(cell(row, cols.biz_status));
  r.reg_date = analysis::clean_text(cell(row, cols.reg_date));
  return r;
}

}  // namespace

namespace detail {

PublicColumns find_public_columns(const std::vector<std::string>& headers) {
  PublicColumns c;
  int road_address = -1, plain_address = -1;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const int col = static_cast<int>(i);
    // Spaces inside a header are removed, so "상 호" is recognised as "상호".
    const std::string h = util::remove_space(analysis::clean_text(headers[i]));
    if (h.empty()) continue;
    // The first matching header keeps the slot, and one header may fill several slots.
    auto take = [&](int& slot, bool hit) {
      if (hit && slot < 0) slot = col;
    };
    take(c.name, one_of(h, {"상호", "상호명", "업체명"}));
    take(c.ceo, starts_with(h, "대표자"));
    take(c.bizno, starts_with(h, "사업자등록번호"));
    take(c.phone, one_of(h, {"전화번호", "대표전화", "전화"}));
    take(c.email, one_of(h, {"전자우편", "이메일", "전자우편주소", "e-mail", "E-mail"}));
    take(c.domain, contains(h, "도메인"));
    take(c.biz_status, one_of(h, {"업소상태", "영업상태", "운영상태"}));
    take(c.reg_date, one_of(h, {"신고일자", "신고일", "등록일"}));
    const bool addressish = contains(h, "소재지") || contains(h, "주소");
    take(road_address, contains(h, "도로명") && addressish);
    // Addresses of hosts and servers are excluded, since they do not locate the business itself.
    take(plain_address, addressish && !contains(h, "호스트") && !contains(h, "서버"));
  }
  // With "소재지" in column 8 and "소재지(도로명)" in column 9, plain_address is 8 and road_address is 9,
  // so 9 is used.
  c.address = road_address >= 0 ? road_address : plain_address;
  return c;
}

std::string homepage_of(const std::string& domain) {
  if (domain.empty()) return {};
  if (starts_with(domain, "http")) return domain;
  std::string_view first = std::string_view(domain).substr(0, domain.find(','));
  first = util::trim_space(first);
  if (first.empty()) return {};
  return "http://" + std::string(first);
}

}  // namespace detail

void read_register(const std::filesystem::path& path, const RegisterSink& sink) {
  const std::string file_name = utf8_of(path.filename());
  const std::string ext = lower_ascii(utf8_of(path.extension()));

  std::optional<detail::PublicColumns> cols;
  // Returns true in every case, so the file is read to its end. Rows before the header are
  // dropped; on_header may be unset, but on_row must be callable.
  auto take = [&](const Row& row) {
    if (!cols) {
      auto found = detail::find_public_columns(row);
      if (!found.is_header()) return true;
      cols = found;
      if (sink.on_header) sink.on_header();
      return true;
    }
    if (util::trim_space(cell(row, cols->name)).empty()) return true;
    store::public_biz::Row r = make_row(row, *cols);
    // The test above saves building a row whose name is blank; this one catches names that
    // cleaning empties.
    if (r.name.empty()) return true;
    sink.on_row(std::move(r));
    return true;
  };

  if (ext == ".xlsx")
    read_xlsx_rows(path, file_name, take);
  else
    read_csv_rows(path, file_name, take);

  // Rows are passed on only after a header, so on_row has not been called when this throws.
  if (!cols)
    throw util::OrderlyStop(
        file_name + ": '상호'와 '대표자명' 열을 찾지 못했습니다. 통신판매사업자 파일이 맞는지 확인하세요.");
}

// The score picks the row; the grade is then judged from which fields agreed. An equal
// representative plus address score 1 makes 3 and names two items, hence high. Address score 2
// alone names one item, hence medium, while address score 1 alone is rejected.
std::optional<records::PublicMatch> match_company(SQLite::Database& con, const store::Company& company) {
  const std::string name_norm =
      company.name_norm.empty() ? analysis::norm_name(company.name) : company.name_norm;
  if (name_norm.empty()) return std::nullopt;
  const std::string ceo_norm = company.ceo_norm.empty() && !company.ceo.empty()
                                   ? analysis::norm_person(company.ceo)
                                   : company.ceo_norm;
  // Both sides lose their hyphens, so "123-45-67890" equals "1234567890".
  const std::string bizno = remove_hyphens(util::trim_space(company.bizno));

  struct Best {
    // Starting at -1 lets a row with score 0 be taken and leaves a mark for the case of no rows at
    // all.
    int score = -1;
    bool ceo = false, biz = false;
    int addr = 0;
    std::string bizno, phone, domain, address, biz_status;
  } best;
  for (auto& row : store::public_biz::rows_named(con, name_norm)) {
    const std::string& row_ceo = row.ceo_norm;
    const std::string& row_bizno = row.bizno;
    const std::string& row_address = row.address;
    // Blank values on both sides do not count as agreement, here or for the business number.
    const bool ceo_eq = !ceo_norm.empty() && ceo_norm == row_ceo;
    const bool biz_eq = !bizno.empty() && bizno == remove_hyphens(row_bizno);
    const int addr = analysis::address_match_score(company.address, row_address);
    const int score = (ceo_eq ? 2 : 0) + (biz_eq ? 3 : 0) + addr;
    if (score <= best.score) continue;  // a tie keeps the row read first
    // row_bizno and row_address refer to strings that are moved from here, so they must not be
    // read after this.
    best = Best{score,
                ceo_eq,
                biz_eq,
                addr,
                std::move(row.bizno),
                std::move(row.phone),
                std::move(row.domain),
                std::move(row.address),
                std::move(row.biz_status)};
  }
  if (best.score < 0) return std::nullopt;

  std::vector<std::string_view> items;
  if (best.ceo) items.push_back("대표자");
  if (best.addr >= 1) items.push_back("주소");
  if (best.biz) items.push_back("사업자번호");

  records::PublicMatch m;
  if (items.size() >= 2)
    m.confidence = records::MatchGrade::high;
  else if (best.ceo || best.biz || best.addr >= 2)
    m.confidence = records::MatchGrade::medium;
  else
    return std::nullopt;

  m.phone = best.phone;
  m.homepage = detail::homepage_of(best.domain);
  m.bizno = best.bizno;
  m.address = best.address;
  // A closed business keeps its grade; the closure is only noted.
  if (contains(best.biz_status, "폐업")) m.note = "공공데이터상 업소상태: " + best.biz_status;
  m.reason = "공정위 통신판매사업자 정보와 일치: ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) m.reason += ", ";
    m.reason += items[i];
  }
  return m;
}

}  // namespace telvane::sources
