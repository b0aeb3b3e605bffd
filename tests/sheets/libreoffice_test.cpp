// Workbooks saved by a real spreadsheet program (LibreOffice) must read like our own.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fstream>

#include "kit/workbook_files.h"
#include "sheets/list_reader.h"
#include "sheets/xlsx_reader.h"

namespace telvane::sheets {
namespace {

using kit::TempDir;

// The cells of one sheet by (row number, column).
struct Grid {
  // Sparse: read_cells stores only cells that are not empty. Rows count from 1 and columns from 0,
  // so the header's first cell is at(1, 0).
  std::map<std::pair<std::uint32_t, std::size_t>, Cell> cells;
  // A position without a cell gives an empty one instead of throwing, so a lost cell shows up as a
  // failed comparison. The lookup adds nothing to the map.
  const Cell& at(std::uint32_t row, std::size_t col) const {
    // Static because a reference to it is returned and must outlive the call.
    static const Cell empty;
    auto it = cells.find({row, col});
    return it == cells.end() ? empty : it->second;
  }
};

Grid read_cells(const std::filesystem::path& p, std::size_t sheet = 0) {
  Grid out;
  XlsxReader book(p);
  book.read_sheet(sheet, [&](std::uint32_t n, const Row& row) {
    for (std::size_t c = 0; c < row.size(); ++c)
      if (!row[c].empty()) out.cells[{n, c}] = row[c];
    return true;
  });
  return out;
}

class LibreOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests need no check of their own.
    if (kit::find_soffice().empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  TempDir dir_;
};

TEST_F(LibreOffice, CsvSavedAsXlsxKeepsTextNumbersAndDates) {
  auto csv = dir_ / "명단.csv";
  {
    // The inner block closes the stream, so the converter finds the whole text on disk.
    std::ofstream out(csv, std::ios::binary);
    out << "상호,대표자,설립일,자본금,비고\n"
           "주식회사 가나,홍길동,2024-10-01,50000000,\"쉼표, 포함\"\n"
           "(주)다라,김**,2023-01-15,1.5,TRUE\n";
  }
  auto out_dir = dir_ / "out";
  std::filesystem::create_directories(out_dir);
  // Comma separated, double quotes, UTF-8 (76), from line 1.
  auto xlsx = kit::soffice_convert(csv, out_dir, "xlsx:Calc MS Excel 2007 XML", "CSV:44,34,76,1");
  ASSERT_FALSE(xlsx.empty()) << "LibreOffice did not convert the CSV";
  auto cells = read_cells(xlsx);
  EXPECT_EQ(cells.at(1, 0).as_text(), "상호");
  EXPECT_EQ(cells.at(2, 0).as_text(), "주식회사 가나");
  EXPECT_EQ(cells.at(3, 1).as_text(), "김**");
  // The CSV holds plain text; the spreadsheet program turns it into a date on import, and the
  // reader must return the same year-month-day form from the stored day number.
  EXPECT_EQ(cells.at(2, 2).type, CellType::date);
  EXPECT_EQ(cells.at(2, 2).as_text(), "2024-10-01");
  EXPECT_EQ(cells.at(3, 2).as_text(), "2023-01-15");
  EXPECT_EQ(cells.at(2, 3).type, CellType::number);
  EXPECT_EQ(cells.at(2, 3).as_text(), "50000000");
  EXPECT_EQ(cells.at(3, 3).as_text(), "1.5");
  EXPECT_EQ(cells.at(2, 4).as_text(), "쉼표, 포함");
  EXPECT_EQ(cells.at(3, 4).type, CellType::boolean);
}

TEST_F(LibreOffice, ResavedWorkbookKeepsSheetsFormulasAndDates) {
  // A re-saved book keeps its file name, so source and result need separate folders or one would
  // land on the other.
  auto src_dir = dir_ / "src";
  std::filesystem::create_directories(src_dir);
  auto src = src_dir / "원본.xlsx";
  {
    lxw_workbook* wb = workbook_new(src.string().c_str());
    lxw_worksheet* a = workbook_add_worksheet(wb, "법인 명단");
    lxw_worksheet* b = workbook_add_worksheet(wb, "두번째");
    lxw_format* date = workbook_add_format(wb);
    // Excel stores a date as a number, and only the number format marks it as a date. The quoted
    // Korean units make the format harder to recognise than plain yyyy-mm-dd.
    format_set_num_format(date, "yyyy\"년\" mm\"월\" dd\"일\"");
    lxw_datetime d = {2026, 10, 15, 0, 0, 0};
    worksheet_write_string(a, 0, 0, "회사명", nullptr);
    worksheet_write_string(a, 0, 1, "설립일자", nullptr);
    worksheet_write_string(a, 1, 0, "주식회사 마바", nullptr);
    worksheet_write_datetime(a, 1, 1, &d, date);
    worksheet_write_number(a, 2, 0, 21, nullptr);
    // Row 2, column 1 counted from 0 is B3, and A3 holds 21, so the stored result is 42. The
    // reader must give that value and not the formula.
    worksheet_write_formula_num(a, 2, 1, "=A3*2", nullptr, 42);
    // Writing counts rows from 0, reading from 1: row 4 here is at(5, 3) below. The empty rows
    // above must not shift it.
    worksheet_write_string(b, 4, 3, "서울특별시 중구 세종대로 110", nullptr);
    // Closing is what writes the file, so a failure here would make the later checks meaningless.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  auto out_dir = dir_ / "out";
  std::filesystem::create_directories(out_dir);
  auto xlsx = kit::soffice_convert(src, out_dir, "xlsx:Calc MS Excel 2007 XML");
  ASSERT_FALSE(xlsx.empty()) << "LibreOffice did not re-save the workbook";
  XlsxReader book(xlsx);
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.sheets()[0].name, "법인 명단");
  EXPECT_EQ(book.sheets()[1].name, "두번째");
  auto cells = read_cells(xlsx);
  EXPECT_EQ(cells.at(2, 0).as_text(), "주식회사 마바");
  EXPECT_EQ(cells.at(2, 1).type, CellType::date);
  EXPECT_EQ(cells.at(2, 1).as_text(), "2026-10-15");
  EXPECT_EQ(cells.at(3, 1).as_text(), "42");
  EXPECT_EQ(read_cells(xlsx, 1).at(5, 3).as_text(), "서울특별시 중구 세종대로 110");

  // And the list reader takes the re-saved list as it would the original.
  auto list = read_company_list(xlsx);
  // At least one, because the line with 21 and 42 also stands under the headers; whether it counts
  // as a company is left open here.
  ASSERT_GE(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].name, "주식회사 마바");
  EXPECT_EQ(list.rows[0].first_seen, "2026-10-15");
  // The sheet name speaks of corporations too, yet the reason cites the column: evidence in the
  // header goes before names.
  EXPECT_EQ(list.rows[0].corp_list, "법인 명단('설립일자' 열)");
}

}  // namespace
}  // namespace telvane::sheets
