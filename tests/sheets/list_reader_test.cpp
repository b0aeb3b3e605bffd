/*
 * Checks how company lists in workbooks are turned into rows of name, representative, address and
 * further details. Header matching and date conversion are tested directly; the other tests build
 * a workbook, read it and compare rows and warnings. A sheet is first searched for a header line,
 * then tried as a headerless table if column D looks like addresses, and otherwise skipped. File
 * name, sheet name, title lines and headers also decide whether its rows are marked as
 * corporations.
 */
#include "sheets/list_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fstream>

#include "kit/workbook_files.h"

namespace telvane::sheets {
namespace {

using kit::TempDir;
using kit::TextSheet;
using Rows = std::vector<std::vector<std::string>>;

// Gives "-" where no field matches, so that refused headers can stand in the same table as
// accepted ones.
std::string key_of(std::string_view header) {
  auto f = detail::match_header(header);
  return f ? std::string(field_key(*f)) : "-";
}

// Blanks and markup do not count in a header. Where several aliases are contained in it, the
// longest decides: in 상호사업장소재지 the six characters of 사업장소재지 beat the two of 상호, so the column is
// an address. In 상호주소 both have two characters and the order of the keys decides. A new alias can
// therefore change the result for headers that only contain it.
TEST(ListHeaders, AliasesContactWordsAndLongestPartialMatch) {
  const std::pair<const char*, const char*> cases[] = {
      {"상호", "name"},
      {" 업체명 ", "name"},
      {"상호명(법인명)", "name"},  // partial: 상호명 beats 상호 and 법인명 by length
      {"상호(법인명)", "name"},
      {"대표 이사", "ceo"},
      {"<b>대표자</b>", "ceo"},  // markup is cleaned away
      {"대표전화", "-"},         // a contact column is never the representative
      {"대표자 휴대폰", "-"},
      {"회사 이메일", "-"},
      {"사업자 등록 번호", "bizno"},
      {"사업자등록번호(TEL확인)", "bizno"},  // contact word, but bizno may still match
      {"법인등록번호", "corpno"},
      {"본점 소재지", "address"},
      {"주소(도로명)", "address"},
      {"상호사업장소재지", "address"},  // 사업장소재지 is longer than 상호
      {"상호주소", "name"},             // equal length: the earlier key
      {"법인/개인", "corp_kind"},
      {"설립일자", "first_seen"},
      {"주요사업내용", "business"},
      {"No", "-"},
      {"자본금", "-"},
      {"", "-"},
      {"   ", "-"},
  };
  for (const auto& [header, key] : cases) EXPECT_EQ(key_of(header), key) << header;
}

// Sets the type along with the text, because to_date_str treats text, number and date cells
// differently.
Cell text_cell(std::string s) {
  Cell c;
  c.type = CellType::text;
  c.text = std::move(s);
  return c;
}

// Accepted are year, month and day with dots, slashes or hyphens, or eight digits in a row; short
// months and days are padded, so 2024-1-5 gives 2024-01-05. The day must exist: 2024-02-29 passes
// in a leap year, 2024-02-30 does not. What cannot be read gives an empty string and no error,
// including an eleven-digit year that would not fit a 32-bit integer.
TEST(ListDates, TextsNumbersAndRealDates) {
  const std::pair<const char*, const char*> texts[] = {
      {"2024.10.01.", "2024-10-01"},
      {"2024/10/1", "2024-10-01"},
      {"2024-10-01", "2024-10-01"},
      {" 2024-1-5 ", "2024-01-05"},
      {"20261015", "2026-10-15"},
      {"2024.13.01", ""},
      {"2024-02-30", ""},
      {"2024-02-29", "2024-02-29"},
      {"20241301", ""},
      {"2024년 10월 1일", ""},
      {"10/01", ""},
      {"2024 . 10 . 01", ""},
      {"2024-10-01 00:00:00", ""},
      {"abc", ""},
      {"", ""},
      {"99999999999-1-1", ""},
  };
  for (const auto& [text, want] : texts) EXPECT_EQ(detail::to_date_str(text_cell(text)), want) << text;

  Cell date;
  date.type = CellType::date;
  // The time of day is dropped; only the date part reaches the result.
  date.date = {2026, 10, 15, 9, 30, 0};
  EXPECT_EQ(detail::to_date_str(date), "2026-10-15");
  Cell number;
  number.type = CellType::number;
  number.number = 20261015;  // typed as a number, read as its digits
  EXPECT_EQ(detail::to_date_str(number), "2026-10-15");
  // As a day number 45566 would be 2024-10-01, but without a date format nothing tells it from an
  // ordinary amount. Its five digits do not make an eight-digit date either.
  number.number = 45566;  // a day number without a date format is no date
  EXPECT_EQ(detail::to_date_str(number), "");
  EXPECT_EQ(detail::to_date_str(Cell{}), "");
}

class ListReader : public ::testing::Test {
 protected:
  // The file name is a parameter because it has an effect of its own: it appears in the warnings
  // and can mark the list as one of corporations.
  CompanyList read(const std::string& file, const std::vector<TextSheet>& sheets) {
    auto p = dir_ / file;
    kit::write_text_workbook(p, sheets);
    return read_company_list(p);
  }
  TempDir dir_;
};

// Built with the library directly, since the test needs real number and date cells next to the
// texts. The header stands in the third row, below two lines that must be taken neither for a
// header nor for data.
TEST_F(ListReader, TitleLinesAboveTheHeaderAndACorporationHeader) {
  auto p = dir_ / "10월 명단.xlsx";
  lxw_workbook* wb = workbook_new(p.string().c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_write_string(ws, 0, 0, "2026년 10월 신설 목록", nullptr);
  worksheet_write_string(ws, 1, 3, "(단위: 원)", nullptr);
  const char* header[] = {"No", "법인명", "대표이사", "본점소재지", "설립일자", "자본금"};
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), header[c], nullptr);
  lxw_datetime d = {2026, 10, 1, 0, 0, 0};
  worksheet_write_number(ws, 3, 0, 1, nullptr);
  // The library escapes the ampersand itself, so the cell really holds the five characters of the
  // entity. The reader has to turn them into one sign and the double blank into one.
  worksheet_write_string(ws, 3, 1, "주식회사  가나&amp;다", nullptr);
  worksheet_write_string(ws, 3, 2, "홍길동", nullptr);
  worksheet_write_string(ws, 3, 3, "서울특별시 중구 세종대로 110", nullptr);
  worksheet_write_datetime(ws, 3, 4, &d, date);
  worksheet_write_number(ws, 3, 5, 10000000, nullptr);
  worksheet_write_number(ws, 4, 0, 2, nullptr);
  worksheet_write_string(ws, 4, 1, "(주)라마", nullptr);
  // The same column may mix real dates and texts; both must come out in the same form.
  worksheet_write_string(ws, 4, 4, "2026.10.02", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  auto list = read_company_list(p);
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_TRUE(list.warnings.empty());
  const auto& a = list.rows[0];
  EXPECT_EQ(a.name, "주식회사 가나&다");
  EXPECT_EQ(a.ceo, "홍길동");
  EXPECT_EQ(a.address, "서울특별시 중구 세종대로 110");
  EXPECT_EQ(a.first_seen, "2026-10-01");
  // The reason is set for the sheet as a whole, so the second row carries the same one.
  EXPECT_EQ(a.corp_list, "법인 명단('법인명' 열)");
  // No and 자본금 match no field and are ignored; a field without a column stays empty.
  EXPECT_EQ(a.business, "");
  EXPECT_EQ(list.rows[1].name, "(주)라마");
  EXPECT_EQ(list.rows[1].first_seen, "2026-10-02");
  EXPECT_EQ(list.rows[1].ceo, "");
  EXPECT_EQ(list.rows[1].corp_list, a.corp_list);
}

TEST_F(ListReader, DataCellsAreCleanedLikeAnyText) {
  // Texts that are clean already come through as they are; every other one is cleaned.
  const std::pair<std::string, std::string> cases[] = {
      {"가나상사", "가나상사"},
      {"Alpha Beta 2", "Alpha Beta 2"},
      {" 가나상사", "가나상사"},
      {"가나상사 ", "가나상사"},
      {"가나  상사", "가나 상사"},
      {"가나\t상사", "가나 상사"},
      {"가나\xe3\x80\x80상사", "가나 상사"},  // ideographic space
      {"가나\xc2\xa0상사", "가나 상사"},      // no-break space
      {"<b>가나</b>상사", "가나상사"},
      {"가나&amp;다라", "가나&다라"},
      {"㈜가나", "㈜가나"},
      {"가나\n상사", "가나 상사"},
  };
  Rows rows = {{"상호"}};
  for (const auto& c : cases) rows.push_back({c.first});
  auto list = read("a.xlsx", {TextSheet{"S", rows}});
  // The loop pairs row i with case i, so a skipped or extra row has to stop the test before it.
  ASSERT_EQ(list.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < list.rows.size(); ++i) EXPECT_EQ(list.rows[i].name, cases[i].second) << i;
}

// Both 상호 and 회사명 match the name, and the left column wins, so 무시됨 never appears. Of the three
// rows without a name only the one holding a phone number is warned about; the empty row and the
// one with just blanks are passed over in silence.
TEST_F(ListReader, ColumnsMapLeftmostFirstAndEmptyNamesAreWarned) {
  auto list =
      read("명단.xlsx", {{"업체",
                          {{"상호", "대표전화", "회사명", "대표자", "사업자 등록 번호", "법인구분", "업종"},
                           {"가나", "02-123-4567", "무시됨", "김**", "123-81-12345", "법인", "제조"},
                           {"", "02-000-0000", "", "", "", "", ""},
                           {},
                           {"  ", "", "", "", "", "", ""},
                           {"다라", "", "", "이순신", "", "", ""}}}});
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.rows[0].name, "가나");
  EXPECT_EQ(list.rows[0].ceo, "김**");
  EXPECT_EQ(list.rows[0].bizno, "123-81-12345");
  EXPECT_EQ(list.rows[0].corp_kind, "법인");
  EXPECT_EQ(list.rows[0].business, "제조");
  // A 법인구분 column describes single rows. It fills corp_kind but does not mark the sheet as a
  // corporation list, even though this row says 법인.
  EXPECT_EQ(list.rows[0].corp_list, "");
  EXPECT_EQ(list.rows[1].name, "다라");
  ASSERT_EQ(list.warnings.size(), 1u);
  // The row number is that of the sheet, counted from 1 with the header included, so a user can
  // find the line.
  EXPECT_EQ(list.warnings[0], "명단.xlsx / 업체 3행: 상호가 비어 있어 건너뜀");
}

// The table's own headers say nothing about corporations, so the reason has to come from the file
// name, the sheet name or the title line above the header. In the fourth case the sheet name 개인사업자
// overrules the 법인 in the file name.
TEST_F(ListReader, CorporationReasonFromFileSheetOrTitle) {
  const Rows table = {{"상호", "대표자"}, {"가나", "홍길동"}};
  Rows titled = {{"2026 신설 법인 현황"}};
  titled.insert(titled.end(), table.begin(), table.end());
  struct Case {
    std::string file, sheet;
    Rows rows;
    std::string reason;
  };
  const Case cases[] = {
      {"법인_10월.xlsx", "명단", table, "법인 명단(파일·시트 이름 또는 제목)"},
      {"10월.xlsx", "신규법인", table, "법인 명단(파일·시트 이름 또는 제목)"},
      {"10월.xlsx", "Sheet1", titled, "법인 명단(파일·시트 이름 또는 제목)"},
      {"법인_10월 2.xlsx", "개인사업자", table, ""},
      {"10월 3.xlsx", "Sheet1", table, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.sheet);
    auto list = read(c.file, {{c.sheet, c.rows}});
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].corp_list, c.reason);
  }
}

// Tries both sides of the limit: a header in row 21 is found, one in row 22 is not.
TEST_F(ListReader, OnlyTheFirstTwentyOneRowsMayHoldTheHeader) {
  for (int header_row : {21, 22}) {
    SCOPED_TRACE(header_row);
    Rows rows;
    // Fills the rows above with header_row - 1 notes, so for 21 there are 20 notes and the header
    // lands in row 21.
    for (int i = 1; i < header_row; ++i) rows.push_back({"안내 문구 " + std::to_string(i)});
    rows.push_back({"상호", "대표자", "업종", "주소"});
    rows.push_back({"가나", "홍길동", "제조", "부산광역시 해운대구 센텀로 1"});
    auto list = read("h" + std::to_string(header_row) + ".xlsx", {{"S", rows}});
    if (header_row == 21) {
      ASSERT_EQ(list.rows.size(), 1u);
      EXPECT_EQ(list.rows[0].name, "가나");
      EXPECT_TRUE(list.warnings.empty());
    } else {
      // Headerless reading then finds no addresses in column D among the notes.
      EXPECT_TRUE(list.rows.empty());
      ASSERT_EQ(list.warnings.size(), 1u);
      EXPECT_EQ(list.warnings[0], "h22.xlsx / S: '상호' 열을 찾지 못해 시트를 건너뜀");
    }
  }
}

// Rows with an address come first, so the first 20 rows hold with_address of them as long as the
// total is 20. The addresses alternate between the full and the short form of the region name, and
// both must be recognised.
Rows headerless_rows(int with_address, int without) {
  Rows rows;
  for (int i = 0; i < with_address; ++i)
    rows.push_back({"회사" + std::to_string(i), "대표" + std::to_string(i), "도소매",
                    i % 2 ? "서울특별시 강남구 테헤란로 1" : "경기 수원시 팔달구 효원로 5", "2025.3.4"});
  for (int i = 0; i < without; ++i) rows.push_back({"메모" + std::to_string(i), "", "", "없음"});
  return rows;
}

TEST_F(ListReader, HeaderlessSheetsNeedAddressesInColumnD) {
  // 14 of the first 20 rows is exactly 70 %.
  auto enough = read("법인 목록.xlsx", {{"Sheet1", headerless_rows(14, 6)}});
  // The six notes become rows too: the share of addresses decides about the sheet as a whole, and
  // single rows are not sorted out afterwards.
  ASSERT_EQ(enough.rows.size(), 20u);
  EXPECT_EQ(enough.rows[0].name, "회사0");
  EXPECT_EQ(enough.rows[0].ceo, "대표0");
  EXPECT_EQ(enough.rows[0].business, "도소매");
  EXPECT_EQ(enough.rows[0].address, "경기 수원시 팔달구 효원로 5");
  // Comes from the fifth column, given as the text 2025.3.4.
  EXPECT_EQ(enough.rows[0].first_seen, "2025-03-04");
  // Without a header there are no title lines above it, so this wording of the reason leaves the
  // title out.
  EXPECT_EQ(enough.rows[0].corp_list, "법인 명단(파일·시트 이름)");
  EXPECT_EQ(enough.rows[19].name, "메모5");
  ASSERT_EQ(enough.warnings.size(), 1u);
  EXPECT_EQ(enough.warnings[0],
            "법인 목록.xlsx / Sheet1: 제목 줄이 없어 A~D열을 상호·대표자·주요사업·주소로 읽음 (20행)");

  // One address fewer: 13 of 20 is 65 %, and the whole sheet is skipped.
  auto short_of = read("목록.xlsx", {{"Sheet1", headerless_rows(13, 7)}});
  EXPECT_TRUE(short_of.rows.empty());
  ASSERT_EQ(short_of.warnings.size(), 1u);
  EXPECT_EQ(short_of.warnings[0], "목록.xlsx / Sheet1: '상호' 열을 찾지 못해 시트를 건너뜀");

  // Rows past the sample are read too; the sample is only the first 20.
  Rows long_rows = headerless_rows(20, 0);
  // The first 20 rows are all addresses and settle the question; the 30 notes after them would
  // pull the share down to 40 % if they counted.
  auto tail = headerless_rows(0, 30);
  long_rows.insert(long_rows.end(), tail.begin(), tail.end());
  EXPECT_EQ(read("긴 목록.xlsx", {{"Sheet1", long_rows}}).rows.size(), 50u);
}

// An empty sheet or a single line gives no warning; from two lines on, a sheet without a name
// column is reported. None of them keeps the next sheet from being read.
TEST_F(ListReader, SmallSheetsWithoutATableAreSkippedSilently) {
  auto list = read("a.xlsx", {{"빈 시트", {}},
                              {"한 줄", {{"메모만 있음"}}},
                              {"두 줄", {{"메모"}, {"또 메모"}}},
                              {"명단", {{"상호"}, {"가나"}}}});
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].name, "가나");
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_EQ(list.warnings[0], "a.xlsx / 두 줄: '상호' 열을 찾지 못해 시트를 건너뜀");
}

// The header is matched anew for each sheet: the name column is 상호 in the first and 업체명 in the
// second.
TEST_F(ListReader, RowsOfAllSheetsInWorkbookOrder) {
  auto list = read("b.xlsx", {{"첫째", {{"상호"}, {"하나"}, {"둘"}}}, {"둘째", {{"업체명"}, {"셋"}}}});
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.rows[0].name, "하나");
  EXPECT_EQ(list.rows[2].name, "셋");
}

TEST_F(ListReader, ErrorValuesAreNotCompaniesNorTheirDetails) {
  auto text = [](const char* ref, const std::string& t) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  // A formula cell of type e, whose value is the error code itself. Read as plain text, the code
  // would pass for a company name.
  auto error = [](const char* ref, const char* code) {
    return std::string("<c r=\"") + ref + "\" t=\"e\"><f>VLOOKUP(A1,B:C,2)</f><v>" + code + "</v></c>";
  };
  // Three places for an error: the name with a detail beside it, a detail beside a good name, and
  // the name alone.
  const std::string rows = "<row r=\"1\">" + text("A1", "상호") + text("B1", "대표자") + "</row>" +
                           "<row r=\"2\">" + error("A2", "#N/A") + text("B2", "홍길동") + "</row>" +
                           "<row r=\"3\">" + text("A3", "가나상사") + error("B3", "#DIV/0!") + "</row>" +
                           "<row r=\"4\">" + error("A4", "#REF!") + "</row>";
  const auto p = dir_ / "오류값.xlsx";
  kit::write_zip(p, kit::minimal_xlsx({kit::sheet_xml(rows)}));
  const CompanyList list = read_company_list(p);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].name, "가나상사");
  // An error in a detail only empties that field; the row is kept.
  EXPECT_EQ(list.rows[0].ceo, "");
  // Compares the whole list, so the error in B3 must not add a warning. Row 4 is reported although
  // it has nothing but the error.
  EXPECT_EQ(list.warnings,
            (std::vector<std::string>{"오류값.xlsx / Sheet1 2행: 상호 칸이 오류 값(#N/A)이라 건너뜀",
                                      "오류값.xlsx / Sheet1 4행: 상호 칸이 오류 값(#REF!)이라 건너뜀"}));
}

TEST_F(ListReader, AFileThatIsNoWorkbookFails) {
  auto p = dir_ / "가짜.xlsx";
  // Plain text under an .xlsx name: the content counts, and the reader must throw instead of
  // returning an empty list.
  std::ofstream(p) << "상호,대표자\n";
  EXPECT_THROW(read_company_list(p), XlsxError);
}

TEST(ListStream, RowsAreHandedOutAsReadAndDamageFurtherInStillRefusesTheFile) {
  TempDir dir;
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>상호</t></is></c></row>";
  for (int r = 2; r <= 4; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>가나" + std::to_string(r) + "</t></is></c></row>";
  // Type s makes the 3 an index into the shared strings and not a text; the read is expected to
  // fail at this cell, after three good rows.
  rows += "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>3</v></c></row>";
  kit::write_zip(dir.path() / "list.xlsx", kit::minimal_xlsx({kit::sheet_xml(rows)}));

  std::vector<std::string> seen;
  // Copies the name into a string of its own, so nothing here depends on the view after the
  // callback returns.
  EXPECT_THROW(read_company_list(dir.path() / "list.xlsx",
                                 [&](const CompanyRowView& row) { seen.emplace_back(row.name); }),
               XlsxError);
  // Rows handed out before the error are not taken back. A caller of this form must be ready to
  // discard what it has received when the exception arrives.
  EXPECT_EQ(seen, (std::vector<std::string>{"가나2", "가나3", "가나4"}));
  EXPECT_THROW(read_company_list(dir.path() / "list.xlsx"), XlsxError);
}

}  // namespace
}  // namespace telvane::sheets
