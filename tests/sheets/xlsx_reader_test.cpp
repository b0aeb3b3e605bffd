/*
 * Checks XlsxReader against two kinds of workbook: files written by libxlsxwriter, and zip
 * packages put together from XML text for what that library wouldn't produce. read_all collects
 * the rows that the reader hands to its callback, text_at and cell_at look cells up by sheet row
 * number, and error_of turns a refusal into its message. The refusal tests cover damaged packages,
 * files that are no zip, and sheets that would grow past the limits given in XlsxLimits. The
 * closing tests call the format, date, reference and number helpers directly.
 */
#include "sheets/xlsx_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <fstream>
#include <map>

#include "kit/workbook_files.h"

namespace telvane::sheets {
namespace {

using kit::TempDir;

// Keeps the sheet's row number beside the cells, because rows missing from the file are not
// delivered and the position in the vector doesn't tell which row it was.
struct ReadRow {
  std::uint32_t number;
  Row cells;
};

// Returning true asks for the next row. Each row is copied into the result, so nothing depends on
// how long the reader keeps the one it passes in.
std::vector<ReadRow> read_all(XlsxReader& book, std::size_t sheet) {
  std::vector<ReadRow> rows;
  book.read_sheet(sheet, [&](std::uint32_t n, const Row& r) {
    rows.push_back({n, r});
    return true;
  });
  return rows;
}

// Text of the cell at (row number, column), "" when absent.
std::string text_at(const std::vector<ReadRow>& rows, std::uint32_t row, std::size_t col) {
  // A missing row, a row that ends earlier and an empty cell all give the same empty text. Tests
  // that need to tell them apart use cell_at.
  for (const auto& r : rows)
    if (r.number == row) return col < r.cells.size() ? r.cells[col].as_text() : "";
  return "";
}

// Returns null when the row is absent or ends before the column. The pointer leads into the given
// vector and is valid only as long as that vector lives unchanged.
const Cell* cell_at(const std::vector<ReadRow>& rows, std::uint32_t row, std::size_t col) {
  for (const auto& r : rows)
    if (r.number == row) return col < r.cells.size() ? &r.cells[col] : nullptr;
  return nullptr;
}

// Binary mode and an explicit length keep the bytes as they are, including zero bytes and line
// ends.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads every sheet after opening, because a damaged sheet part may show only when its rows are
// read. An empty result means that all of it could be read. Exceptions of other types are not
// caught and fail the test.
std::string error_of(const std::filesystem::path& p, XlsxLimits limits = {}) {
  try {
    XlsxReader book(p, limits);
    for (std::size_t i = 0; i < book.sheets().size(); ++i) read_all(book, i);
  } catch (const XlsxError& e) {
    return e.what();
  }
  return "";
}

// ---- files written by libxlsxwriter ----------------------------------------------------

class XlsxWriterFile : public ::testing::Test {
 protected:
  // Builds one workbook for the whole group: a text sheet with a gap, an empty sheet, and a sheet
  // of typed values. The library counts rows and columns from 0 while the reader numbers rows from
  // 1, so what is written at row 3 here is looked up as row 4.
  void SetUp() override {
    path_ = dir_ / "written.xlsx";
    lxw_workbook* wb = workbook_new(path_.string().c_str());
    lxw_worksheet* first = workbook_add_worksheet(wb, "신규 법인");
    workbook_add_worksheet(wb, "빈 시트");
    lxw_worksheet* third = workbook_add_worksheet(wb, "Data");
    lxw_format* ymd = workbook_add_format(wb);
    format_set_num_format(ymd, "yyyy-mm-dd");
    lxw_format* korean = workbook_add_format(wb);
    // The Korean date words are quoted inside the format code, which makes them literal text. The
    // letters outside the quotes are what marks it as a date.
    format_set_num_format(korean, "yyyy\"년\" m\"월\" d\"일\"");
    lxw_format* stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* builtin14 = workbook_add_format(wb);
    // Sets the format by its built-in number, so there is no format code to examine and the reader
    // has to know number 14 itself.
    format_set_num_format_index(builtin14, 14);
    lxw_format* clock = workbook_add_format(wb);
    format_set_num_format(clock, "hh:mm");

    worksheet_write_string(first, 0, 0, "상호", nullptr);
    worksheet_write_string(first, 0, 1, "대표자", nullptr);
    worksheet_write_string(first, 1, 0, "주식회사 가나", nullptr);
    worksheet_write_string(first, 1, 1, "홍길동", nullptr);
    // Skips a whole row and the first two cells of this one, which gives a gap in both directions.
    worksheet_write_string(first, 3, 2, "다음 줄은 비어 있음", nullptr);

    lxw_datetime d1 = {2024, 10, 1, 0, 0, 0};
    lxw_datetime d2 = {2026, 3, 5, 13, 45, 30};
    worksheet_write_number(third, 0, 0, 12, nullptr);
    worksheet_write_number(third, 0, 1, 3.25, nullptr);
    worksheet_write_number(third, 0, 2, 1234.5, money);
    worksheet_write_boolean(third, 0, 3, 1, nullptr);
    worksheet_write_boolean(third, 0, 4, 0, nullptr);
    worksheet_write_datetime(third, 1, 0, &d1, ymd);
    worksheet_write_datetime(third, 1, 1, &d1, korean);
    worksheet_write_datetime(third, 1, 2, &d2, stamp);
    worksheet_write_datetime(third, 1, 3, &d1, builtin14);
    worksheet_write_number(third, 1, 4, 0.5, clock);
    // The library doesn't calculate, so the result is passed in and stored beside the formula. 24
    // is twice the 12 in A1, and 45566 further down is the serial number of 2024-10-01.
    worksheet_write_formula_num(third, 2, 0, "=A1*2", nullptr, 24);
    worksheet_write_formula_str(third, 2, 1, "=\"가\"&\"나\"", nullptr, "가나");
    worksheet_write_formula_num(third, 2, 2, "=B2", ymd, 45566);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_rich_string_tuple f1 = {nullptr, const_cast<char*>("굵은 ")};
    lxw_rich_string_tuple f2 = {bold, const_cast<char*>("글씨")};
    // The list of text runs has no length of its own; the null pointer ends it.
    lxw_rich_string_tuple* rich[] = {&f1, &f2, nullptr};
    worksheet_write_rich_string(third, 3, 0, rich, nullptr);
    worksheet_write_string(third, 3, 1, "줄\n바꿈 & <표시>", nullptr);
    // Closing is what writes the file. A fatal failure in SetUp keeps the test body from running,
    // so no test reads a workbook that wasn't finished.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }

  TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(XlsxWriterFile, SheetsComeInWorkbookOrderWithTheirNames) {
  XlsxReader book(path_);
  ASSERT_EQ(book.sheets().size(), 3u);
  EXPECT_EQ(book.sheets()[0].name, "신규 법인");
  EXPECT_EQ(book.sheets()[1].name, "빈 시트");
  EXPECT_EQ(book.sheets()[2].name, "Data");
  EXPECT_FALSE(book.date1904());
}

TEST_F(XlsxWriterFile, TextRowsKeepTheirRowNumbersAndSkipEmptyRows) {
  XlsxReader book(path_);
  auto rows = read_all(book, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].number, 4u);  // row 3 is absent from the file
  EXPECT_EQ(text_at(rows, 1, 0), "상호");
  EXPECT_EQ(text_at(rows, 2, 0), "주식회사 가나");
  EXPECT_EQ(text_at(rows, 2, 1), "홍길동");
  // The row reaches as far as its last used cell, in column C. The two cells before it were never
  // written and are filled in as empty ones, so a column index always matches its position in the
  // row.
  ASSERT_EQ(rows[2].cells.size(), 3u);
  EXPECT_TRUE(rows[2].cells[0].empty());
  EXPECT_EQ(rows[2].cells[2].as_text(), "다음 줄은 비어 있음");
  EXPECT_EQ(book.dimension_columns(0), 3u);
  EXPECT_TRUE(read_all(book, 1).empty());
}

TEST_F(XlsxWriterFile, TypedValuesAndCachedFormulaResults) {
  XlsxReader book(path_);
  auto rows = read_all(book, 2);
  struct Case {
    std::uint32_t row;
    std::size_t col;
    CellType type;
    std::string text;
  };
  // The type is checked beside the text because the text alone could hide a mistake: a date kept
  // as a string would look the same. Only formats with a calendar part turn a number into a date,
  // so the money format and the clock format leave theirs as numbers.
  const Case cases[] = {
      {1, 0, CellType::number, "12"},
      {1, 1, CellType::number, "3.25"},
      {1, 2, CellType::number, "1234.5"},  // a money format is no date
      {1, 3, CellType::boolean, "TRUE"},
      {1, 4, CellType::boolean, "FALSE"},
      {2, 0, CellType::date, "2024-10-01"},
      {2, 1, CellType::date, "2024-10-01"},  // Korean custom date format
      {2, 2, CellType::date, "2026-03-05 13:45:30"},
      {2, 3, CellType::date, "2024-10-01"},  // built-in format 14
      {2, 4, CellType::number, "0.5"},       // a time of day is no date
      {3, 0, CellType::number, "24"},        // formula: its stored result
      {3, 1, CellType::text, "가나"},
      {3, 2, CellType::date, "2024-10-01"},
      {4, 0, CellType::text, "굵은 글씨"},  // rich text runs joined
      {4, 1, CellType::text, "줄\n바꿈 & <표시>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
    const Cell* cell = cell_at(rows, c.row, c.col);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, c.type);
    EXPECT_EQ(cell->as_text(), c.text);
  }
  EXPECT_EQ(cell_at(rows, 2, 0)->date.year, 2024);
}

TEST_F(XlsxWriterFile, HandlerStopsTheSheetAndItsFailurePassesThrough) {
  XlsxReader book(path_);
  int seen = 0;
  // The counter makes the callback return false at the second row, although the sheet has four.
  // Seeing exactly 2 shows that no further row is delivered after the refusal.
  book.read_sheet(2, [&](std::uint32_t, const Row&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  // The return type must be spelled out, since a lambda that only throws would be deduced to
  // return nothing. The logic_error has to arrive unchanged and not turned into an XlsxError.
  EXPECT_THROW(book.read_sheet(2, [](std::uint32_t, const Row&) -> bool { throw std::logic_error("stop"); }),
               std::logic_error);
  // The reader stays usable after both.
  EXPECT_EQ(read_all(book, 0).size(), 3u);
}

// ---- hand-made packages ---------------------------------------------------------------

class HandMade : public ::testing::Test {
 protected:
  // Returns the path for handing straight to a reader. Calls that keep the default name within one
  // test would overwrite each other, so tests with several packages pass their own.
  std::filesystem::path write(const kit::ZipEntries& entries, std::string_view name = "hand.xlsx") {
    auto p = dir_ / name;
    kit::write_zip(p, entries);
    return p;
  }
  TempDir dir_;
};

TEST_F(HandMade, SharedStringsInlineStringsAndEscapes) {
  // The cells refer to these entries by position, from 0 to 3. In entry 2 the escaped underscore
  // must give the literal text _x0041_; decoding the result a second time would wrongly turn it
  // into the letter A.
  std::string sst =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>평범</t></si>"
      "<si><r><rPr><b/></rPr><t>서울</t></r><r><t xml:space=\"preserve\"> 강남</t></r>"
      "<rPh sb=\"0\" eb=\"2\"><t>ソウル</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>줄_x000D_끝_x005F_x0041_</t></si>"
      "<si><t/></si>"
      "</sst>";
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>인라인</t></is></c>"
      "<c r=\"B2\" t=\"inlineStr\"><is><r><t>가</t></r><r><t>나</t></r><rPh><t>カ</t></rPh></is></c>"
      "<c r=\"C2\" t=\"str\"><f>A1</f><v>수식 결과</v></c>"
      "<c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"E2\" t=\"d\"><v>2025-02-03T10:20:30</v></c>"
      "<c r=\"F2\" t=\"b\"><v>1</v></c></row>";
  XlsxReader book(write(kit::minimal_xlsx({kit::sheet_xml(rows)}, sst)));
  auto got = read_all(book, 0);
  EXPECT_EQ(text_at(got, 1, 0), "평범");
  EXPECT_EQ(text_at(got, 1, 1), "서울 강남");  // phonetic run left out
  EXPECT_EQ(text_at(got, 1, 2), "줄\r끝_x0041_");
  // The empty string is in the last cell of its row, so the row ends before it and there is no
  // cell to find.
  EXPECT_EQ(cell_at(got, 1, 3), nullptr);  // an empty shared string is an empty cell
  EXPECT_EQ(text_at(got, 2, 0), "인라인");
  EXPECT_EQ(text_at(got, 2, 1), "가나");
  EXPECT_EQ(text_at(got, 2, 2), "수식 결과");
  EXPECT_EQ(cell_at(got, 2, 3)->type, CellType::error);
  EXPECT_EQ(text_at(got, 2, 3), "#DIV/0!");
  EXPECT_EQ(cell_at(got, 2, 4)->type, CellType::date);
  // The value is an ISO date in the XML, and it reads back in the same form as a date made from a
  // serial number, with a blank in place of the T.
  EXPECT_EQ(text_at(got, 2, 4), "2025-02-03 10:20:30");
  EXPECT_EQ(text_at(got, 2, 5), "TRUE");
}

// The position attributes are optional. A cell without one goes into the column after the previous
// cell, so the 6 that follows E1 lands in F, and a row without one takes the number after the
// previous row, here 2 and later 11.
TEST_F(HandMade, CellsAndRowsWithoutReferencesFollowEachOther) {
  std::string rows =
      "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c>"
      "<c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
      "<row><c><v>7</v></c></row>"
      "<row r=\"10\"><c r=\"B10\"><v>8</v></c></row><row><c><v>9</v></c></row>";
  XlsxReader book(write(kit::minimal_xlsx({kit::sheet_xml(rows)})));
  auto got = read_all(book, 0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(text_at(got, 1, 1), "b");
  EXPECT_EQ(text_at(got, 1, 4), "5");
  EXPECT_EQ(text_at(got, 1, 5), "6");
  EXPECT_EQ(text_at(got, 2, 0), "7");
  EXPECT_EQ(text_at(got, 10, 1), "8");
  EXPECT_EQ(got[3].number, 11u);
}

TEST_F(HandMade, DatesFromBuiltInAndCustomFormatsInBothDateSystems) {
  // xf index → numFmtId: 0 general, 1 → 14, 2 → 22, 3 → 31 (Korean), 4 → 57 (Korean),
  // 5 → 164 custom date, 6 → 165 custom "[Red]0.00", 7 → 18 time, 8 → 166 elapsed hours.
  std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"3\">"
      "<numFmt numFmtId=\"164\" formatCode=\"[$-412]yyyy&quot;년&quot; mm&quot;월&quot; dd&quot;일&quot;\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"[Red]0.00\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm:ss\"/></numFmts>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf "
      "numFmtId=\"31\"/>"
      "<xf numFmtId=\"57\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"18\"/>"
      "<xf numFmtId=\"166\"/></cellXfs></styleSheet>";
  // Most cells hold the same number, 45566, under different styles, so a difference in the result
  // comes from the format alone. The last style index, 99, lies beyond the nine that exist and
  // must leave a plain number. The separate style entry with format 14 belongs to another list,
  // and mixing the two would make a date of A1.
  std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>45566</v></c><c r=\"B1\" s=\"1\"><v>45566</v></c>"
      "<c r=\"C1\" s=\"2\"><v>45566.75</v></c><c r=\"D1\" s=\"3\"><v>45566</v></c>"
      "<c r=\"E1\" s=\"4\"><v>45566</v></c><c r=\"F1\" s=\"5\"><v>45566</v></c>"
      "<c r=\"G1\" s=\"6\"><v>45566</v></c><c r=\"H1\" s=\"7\"><v>0.25</v></c>"
      "<c r=\"I1\" s=\"8\"><v>1.5</v></c><c r=\"J1\" s=\"99\"><v>45566</v></c></row>";
  const std::string expected_1900[] = {
      "45566", "2024-10-01", "2024-10-01 18:00:00", "2024-10-01", "2024-10-01", "2024-10-01", "45566", "0.25",
      "1.5",   "45566"};
  for (bool use1904 : {false, true}) {
    SCOPED_TRACE(use1904 ? "1904" : "1900");
    auto parts = kit::minimal_xlsx({kit::sheet_xml(rows)}, {}, styles,
                                   use1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>");
    XlsxReader book(write(parts, use1904 ? "d1904.xlsx" : "d1900.xlsx"));
    EXPECT_EQ(book.date1904(), use1904);
    auto got = read_all(book, 0);
    for (std::size_t col = 0; col < 10; ++col) {
      std::string want = expected_1900[col];
      // The same serial is 1462 days later in the 1904 system, so 2024-10-01 becomes 2028-10-02.
      // Just the ten characters of the date are replaced, which keeps the time of day in the third
      // cell. Plain numbers don't change.
      if (use1904 && want.rfind("2024-10-01", 0) == 0) want.replace(0, 10, "2028-10-02");
      EXPECT_EQ(text_at(got, 1, col), want) << "column " << col;
    }
  }
}

TEST_F(HandMade, PrefixedNamespacesRelativeTargetsAndChartSheets) {
  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  kit::ZipEntries parts = {
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"r\" Type=\"" +
           rel_ns + "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
      {"book/main.xml", "<x:workbook xmlns:x=\"" + main_ns + "\" xmlns:rr=\"" + rel_ns +
                            "\"><x:sheets><x:sheet name=\"둘째\" sheetId=\"2\" rr:id=\"b\"/>"
                            "<x:sheet name=\"차트\" sheetId=\"3\" rr:id=\"c\"/>"
                            "<x:sheet name=\"첫째\" sheetId=\"1\" rr:id=\"a\"/></x:sheets></x:workbook>"},
      {"book/_rels/main.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"a\" Type=\"" +
           rel_ns +
           "/worksheet\" Target=\"../data/one.xml\"/>"
           "<Relationship Id=\"b\" Type=\"" +
           rel_ns +
           "/worksheet\" Target=\"/data/two.xml\"/>"
           "<Relationship Id=\"c\" Type=\"" +
           rel_ns + "/chartsheet\" Target=\"charts/c.xml\"/></Relationships>"},
      {"data/one.xml",
       "<x:worksheet xmlns:x=\"" + main_ns +
           "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>하나</x:t>"
           "</x:is></x:c></x:row></x:sheetData></x:worksheet>"},
      {"data/two.xml", "<worksheet xmlns=\"" + main_ns +
                           "\"><sheetData><row r=\"1\"><c r=\"B1\"><v>2</v></c>"
                           "</row></sheetData></worksheet>"},
  };
  XlsxReader book(write(parts));
  ASSERT_EQ(book.sheets().size(), 2u);
  // The order is that of the sheet elements in the workbook part. Neither the sheetId values nor
  // the order of the relationships may change it.
  EXPECT_EQ(book.sheets()[0].name, "둘째");
  EXPECT_EQ(book.sheets()[1].name, "첫째");
  EXPECT_EQ(text_at(read_all(book, 0), 1, 1), "2");
  EXPECT_EQ(text_at(read_all(book, 1), 1, 0), "하나");
}

// ---- files that are no workbooks ---------------------------------------------------------

TEST_F(HandMade, BrokenFilesGiveClearErrors) {
  const std::string ok_sheet = kit::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // Gives a valid package with one part removed, so the failure has a single cause.
  auto without = [&](std::string_view entry) {
    auto parts = kit::minimal_xlsx({ok_sheet});
    std::erase_if(parts, [&](const auto& e) { return e.first == entry; });
    return parts;
  };
  // Includes a small shared string table, so there is a sharedStrings part to replace. A name that
  // matches no part would leave the package valid, and the case would then fail for want of a
  // message.
  auto replaced = [&](std::string_view entry, std::string content) {
    auto parts = kit::minimal_xlsx({ok_sheet}, "<sst><si><t>x</t></si></sst>");
    for (auto& e : parts)
      if (e.first == entry) e.second = content;
    return parts;
  };
  struct Case {
    const char* name;
    kit::ZipEntries parts;
    const char* message_part;
  };
  // Each case names a fragment of the message that points to the right cause. The string index 7
  // meets a table with a single entry, column ZZZZ lies past XFD, and the row number is beyond the
  // last possible row, 1048576. The entity case is turned away for having a DOCTYPE at all, before
  // any expansion matters.
  const Case cases[] = {
      {"no workbook", without("xl/workbook.xml"), "workbook.xml 없음"},
      {"missing sheet part", without("xl/worksheets/sheet1.xml"), "시트 'Sheet1'의 내용"},
      {"unclosed sheet xml", replaced("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
       "'xl/worksheets/sheet1.xml' 부분이 손상"},
      {"garbage workbook xml", replaced("xl/workbook.xml", "not xml at all"),
       "'xl/workbook.xml' 부분이 손상"},
      {"entity expansion",
       replaced("xl/sharedStrings.xml",
                "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                "<sst><si><t>&b;</t></si></sst>"),
       "DOCTYPE"},
      {"shared string out of range",
       replaced("xl/worksheets/sheet1.xml",
                kit::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")),
       "공유 문자열"},
      {"column past XFD",
       replaced("xl/worksheets/sheet1.xml", kit::sheet_xml("<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>")),
       "열 위치"},
      {"row number past the sheet's end",
       replaced("xl/worksheets/sheet1.xml", kit::sheet_xml("<row r=\"99999999\"><c><v>1</v></c></row>")),
       "행 번호"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg = error_of(write(c.parts, std::string(c.name) + ".xlsx"));
    EXPECT_NE(msg.find(c.message_part), std::string::npos) << msg;
  }
}

TEST_F(HandMade, FilesThatAreNoZipAtAll) {
  write_file(dir_ / "text.xlsx", "상호,대표자\n가나,홍길동\n");
  write_file(dir_ / "empty.xlsx", "");
  // Starts with the signature of a zip entry but has no directory of entries, so the first bytes
  // alone must not be enough. The explicit lengths are needed because the content has zero bytes.
  write_file(dir_ / "cut.xlsx", std::string("PK\x03\x04", 4) + std::string(100, '\0'));
  for (const char* name : {"text.xlsx", "empty.xlsx", "cut.xlsx"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(error_of(dir_ / name).find("zip 파일이 아님"), std::string::npos) << error_of(dir_ / name);
  }
  EXPECT_NE(error_of(dir_ / "missing.xlsx").find("열 수 없습니다"), std::string::npos);
  // A directory exists but can't be opened as a file, and it gives the same message as a missing
  // one.
  EXPECT_NE(error_of(dir_.path()).find("열 수 없습니다"), std::string::npos);
}

TEST_F(HandMade, OversizedPartsAreRefusedBeforeTheyAreHeld) {
  // 4 MB of cells compress to a few kilobytes: the uncompressed cap must stop it.
  std::string rows;
  std::string row = "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>";
  while (rows.size() < (4u << 20)) rows += row;
  std::string big_text(3u << 20, 'a');
  // The limits are set well below the test data: 1 MB for a part and for the shared strings, and
  // 64 KB for a single cell.
  XlsxLimits limits;
  limits.max_part_bytes = 1u << 20;
  limits.max_shared_strings_bytes = 1u << 20;
  limits.max_cell_bytes = 64u << 10;

  auto sheet_bomb = write(kit::minimal_xlsx({kit::sheet_xml(rows)}), "bomb.xlsx");
  // The packed file is smaller than any of the part limits, so a check of the file size couldn't
  // be what stops it.
  EXPECT_LT(std::filesystem::file_size(sheet_bomb), 200000u);
  EXPECT_NE(error_of(sheet_bomb, limits).find("너무 큽니다"), std::string::npos);
  EXPECT_EQ(error_of(sheet_bomb), "");  // within the default limits it is an ordinary sheet

  auto strings_bomb = write(
      kit::minimal_xlsx({kit::sheet_xml("")}, "<sst><si><t>" + big_text + "</t></si></sst>"), "sst.xlsx");
  EXPECT_NE(error_of(strings_bomb, limits).find("너무 큽니다"), std::string::npos);

  // The cell has 100 KB of text, above the cell limit, while its sheet stays far below 1 MB. Only
  // the limit for a single cell can refuse it.
  auto long_cell =
      write(kit::minimal_xlsx({kit::sheet_xml("<row><c t=\"inlineStr\"><is><t>" +
                                              std::string(100u << 10, 'b') + "</t></is></c></row>")}),
            "cell.xlsx");
  EXPECT_NE(error_of(long_cell, limits).find("너무 긴 셀"), std::string::npos);
}

TEST_F(HandMade, SheetsThatExpandBeyondTheirCellsOrTextAreRefused) {
  // A few kilobytes of XML whose cells all name one long shared string.
  const std::string long_text(32u << 10, 'z');
  const std::string sst = "<sst><si><t>" + long_text + "</t></si></sst>";
  // Builds the sheet body from copies of one row, which have no positions and therefore follow
  // each other.
  auto repeated = [](const std::string& row, int n) {
    std::string rows;
    for (int i = 0; i < n; ++i) rows += row;
    return rows;
  };
  // Only the totals for a sheet are lowered here. The limits for parts and cells keep their
  // defaults, so they don't get in before the one under test.
  XlsxLimits limits;
  limits.max_sheet_cells = 1000;
  limits.max_sheet_text_bytes = 1u << 20;
  struct Case {
    const char* name;
    std::string rows;
    const char* message;  // empty: read without complaint
  };
  // Forty cells of 32 KB make 1280 KB, over the 1 MB of text, and thirty make 960 KB, which
  // passes. A shared string counts again for every cell that names it, though the table holds it
  // once. The cells case has 501 rows of two, 1002 cells against a limit of 1000.
  const Case cases[] = {
      {"shared", repeated("<row><c t=\"s\"><v>0</v></c></row>", 40), "글자 1 MB"},
      {"inline", repeated("<row><c t=\"inlineStr\"><is><t>" + long_text + "</t></is></c></row>", 40),
       "글자 1 MB"},
      {"formula", repeated("<row><c t=\"str\"><f>A1</f><v>" + long_text + "</v></c></row>", 40), "글자 1 MB"},
      {"cells", repeated("<row><c><v>1</v></c><c><v>2</v></c></row>", 501), "칸 1000개"},
      {"within", repeated("<row><c t=\"s\"><v>0</v></c><c><v>2</v></c></row>", 30), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = write(kit::minimal_xlsx({kit::sheet_xml(c.rows)}, sst), std::string(c.name) + ".xlsx");
    const std::string msg = error_of(file, limits);
    if (std::string_view(c.message).empty()) {
      EXPECT_EQ(msg, "");
    } else {
      // The message must name the sheet as well as the limit that was passed, so the user knows
      // where to cut.
      EXPECT_NE(msg.find("'Sheet1' 시트가 너무 큽니다"), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
  }
}

TEST_F(HandMade, AMillionRowsNamingOneLongStringStopWithinTheDefaultLimits) {
  const std::string sst = "<sst><si><t>" + std::string(1000, 'q') + "</t></si></sst>";
  std::string rows;
  // One row is 32 bytes of XML, so a million of them need 32 million bytes, and the reserved space
  // holds them without growing.
  rows.reserve(34u << 20);
  for (int i = 1; i <= 1000000; ++i) rows += "<row><c t=\"s\"><v>0</v></c></row>";
  const auto file = write(kit::minimal_xlsx({kit::sheet_xml(rows)}, sst), "million.xlsx");
  EXPECT_LT(std::filesystem::file_size(file), 4u << 20);
  std::size_t seen = 0;
  try {
    XlsxReader book(file);
    // The comma expression counts the row and then returns true, so the callback never ends the
    // reading itself.
    book.read_sheet(0, [&](std::uint32_t, const Row&) { return ++seen, true; });
    FAIL() << "1 GB of text must not be handed out";
  } catch (const XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("너무 큽니다"), std::string::npos) << e.what();
  }
  // Rows are handed out before the limit is reached, so a caller has to expect an error in the
  // middle of a sheet. At 1000 characters a row, 300000 rows would be 300 MB of text, and the
  // refusal must come before that.
  EXPECT_LT(seen, 300000u);
}

TEST_F(HandMade, PasswordProtectedWorkbookIsNamedAsSuch) {
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  std::string encryption_info;
  // Puts a zero byte after each letter, which is the text in UTF-16LE. The braces matter: they
  // build a string of two characters, while parentheses would take the letter as a repeat count.
  for (char c : std::string("EncryptionInfo")) encryption_info += std::string{c, '\0'};
  // The directory entry lies past the first read block.
  write_file(dir_ / "locked.xlsx", ole + std::string(70000, '\0') + encryption_info + std::string(512, '\0'));
  // Begins with the same eight bytes as the locked file but has no encryption entry, so it must
  // get the ordinary message. The beginning of a file is therefore not enough to call it password
  // protected.
  write_file(dir_ / "old.xlsx", ole + std::string(4000, '\0') + "Workbook");
  EXPECT_NE(error_of(dir_ / "locked.xlsx").find("암호가 걸린 파일"), std::string::npos)
      << error_of(dir_ / "locked.xlsx");
  EXPECT_EQ(error_of(dir_ / "locked.xlsx").find("zip 파일이 아님"), std::string::npos);
  EXPECT_NE(error_of(dir_ / "old.xlsx").find("zip 파일이 아님"), std::string::npos);
}

// ---- pure helpers ------------------------------------------------------------------------

TEST(XlsxFormats, FormatCodesAreClassifiedByTheirTokens) {
  using detail::FormatKind;
  // The letter m is a month or a minute depending on its neighbours: mmm-yy is a date and mm:ss a
  // time. A code with both calendar and clock parts counts as a date. Letters in quotes, after a
  // backslash or in a colour name don't count, while [h] in brackets does, as elapsed hours.
  const std::pair<const char*, FormatKind> cases[] = {
      {"General", FormatKind::plain},
      {"0.00", FormatKind::plain},
      {"#,##0;[Red]-#,##0", FormatKind::plain},
      {"0.00E+00", FormatKind::plain},
      {"@", FormatKind::plain},
      {"\"d\"0", FormatKind::plain},  // quoted letters are literal
      {"\\y0", FormatKind::plain},
      {"[Magenta]0", FormatKind::plain},
      {"yyyy-mm-dd", FormatKind::date},
      {"YYYY/MM/DD", FormatKind::date},
      {"m/d/yy", FormatKind::date},
      {"mmm-yy", FormatKind::date},
      {"yyyy\"년\" m\"월\" d\"일\"", FormatKind::date},
      {"[$-412]yyyy-mm-dd aaa", FormatKind::date},
      {"ge.m.d", FormatKind::date},
      {"yyyy-mm-dd hh:mm", FormatKind::date},
      {"hh:mm", FormatKind::time},
      {"h:mm AM/PM", FormatKind::time},
      {"mm:ss", FormatKind::time},
      {"[h]:mm:ss", FormatKind::time},
      {"h\"시\" mm\"분\"", FormatKind::time},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(detail::classify_format_code(code), kind) << code;
  for (int id : {14, 15, 16, 17, 22, 27, 30, 31, 36, 50, 54, 57, 58})
    EXPECT_EQ(detail::classify_builtin_format(id), FormatKind::date) << id;
  for (int id : {18, 21, 45, 47}) EXPECT_EQ(detail::classify_builtin_format(id), FormatKind::time) << id;
  // The ids lie between and around the date and time ranges, so a range that is one too wide would
  // show. 164 is the first number for custom formats, and its meaning has to come from its own
  // format code.
  for (int id : {0, 1, 4, 10, 13, 26, 37, 49, 59, 164})
    EXPECT_EQ(detail::classify_builtin_format(id), FormatKind::plain) << id;
}

TEST(XlsxFormats, SerialNumbersBecomeDates) {
  struct Case {
    double serial;
    bool d1904;
    const char* text;
  };
  // The 1900 system counts a 29 February that didn't exist, as serial 60, so 59 is 28 February and
  // 61 is 1 March. The fraction .99999999 is within a millisecond of midnight and must round up to
  // the next day, not show 24:00:00. 44104 in the 1904 system is the same day as 45566 in the
  // other.
  const Case cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {45566, false, "2024-10-01"},
      {45566.5, false, "2024-10-01 12:00:00"},
      {45566.99999999, false, "2024-10-02"},
      {2958465, false, "9999-12-31"},
      {0, true, "1904-01-01"},
      {44104, true, "2024-10-01"},
  };
  for (const auto& c : cases) {
    Cell cell;
    cell.type = CellType::date;
    ASSERT_TRUE(detail::serial_to_datetime(c.serial, c.d1904, cell.date)) << c.serial;
    EXPECT_EQ(cell.as_text(), c.text) << c.serial;
  }
  DateTime out;
  // A negative number, the day after 9999-12-31, a number far too large for an integer and NaN
  // must all be turned down. Converting the last two to an integer without a check would be
  // undefined behaviour.
  for (double bad : {-1.0, 2958466.0, 1e300, std::nan("")})
    EXPECT_FALSE(detail::serial_to_datetime(bad, false, out));
}

TEST(XlsxFormats, ReferencesAndEscapes) {
  // The letters are a number in base 26 with digits from 1 to 26, moved down to start at 0. XFD
  // gives 24 × 676 + 6 × 26 + 4 = 16384, so index 16383, the last column. A reference without
  // letters gives -1.
  EXPECT_EQ(detail::column_of_ref("A1"), 0);
  EXPECT_EQ(detail::column_of_ref("Z9"), 25);
  EXPECT_EQ(detail::column_of_ref("AA10"), 26);
  EXPECT_EQ(detail::column_of_ref("XFD1048576"), 16383);
  EXPECT_EQ(detail::column_of_ref("b2"), 1);
  EXPECT_EQ(detail::column_of_ref("12"), -1);
  EXPECT_EQ(detail::unescape_ooxml("a_x0009_b"), "a\tb");
  // The two escapes are the halves of a surrogate pair and join to one character of four UTF-8
  // bytes. Half a pair alone becomes the replacement character, and an escape without exactly four
  // hex digits stays as it is.
  EXPECT_EQ(detail::unescape_ooxml("_xD83D__xDE00_"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(detail::unescape_ooxml("_xD83D_"), "\xEF\xBF\xBD");
  EXPECT_EQ(detail::unescape_ooxml("_x12_ _xZZZZ_"), "_x12_ _xZZZZ_");
}

TEST(XlsxCell, NumbersAsText) {
  // Whole numbers come out without a decimal point, which is what lets ids be compared as text. A
  // fraction uses its short form, so 0.1 doesn't show its binary rounding error, and the exponent
  // appears only for the very large value.
  const std::pair<double, const char*> cases[] = {
      {12, "12"}, {-3, "-3"}, {0.1, "0.1"}, {1234567890123.0, "1234567890123"}, {2.5e20, "2.5e+20"}};
  for (const auto& [x, text] : cases) {
    Cell c;
    c.type = CellType::number;
    c.number = x;
    EXPECT_EQ(c.as_text(), text);
  }
}

}  // namespace
}  // namespace telvane::sheets
