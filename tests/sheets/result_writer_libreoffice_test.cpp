// Opens our workbooks in a real spreadsheet program: LibreOffice converts every sheet to CSV
// and the Korean texts must come out intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "kit/workbook_probe.h"
#include "sheets/result_writer.h"

namespace telvane::testing_results {
namespace {

using kit::read_part;
using kit::sheet_part;

using namespace telvane::sheets;

using kit::find_soffice;
using kit::read_file;
using kit::soffice_convert;

// Converts every sheet of `book` to CSV; returns sheet-file contents keyed by file name.
std::map<std::string, std::string> convert(const std::filesystem::path& book,
                                           const std::filesystem::path& out) {
  // One file per sheet, named after the book and the sheet.
  soffice_convert(book, out, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1");
  // The result of the conversion is not looked at: several files come out, and a failed run shows
  // up in the callers' count of them.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out))
    if (e.path().extension() == ".csv") files[e.path().filename().string()] = read_file(e.path());
  return files;
}

class LibreOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (find_soffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    // tmp_ owns the folder and deletes it; dir_ is only its path for shorter use in the tests.
    dir_ = tmp_.path();
  }
  kit::TempDir tmp_;
  std::filesystem::path dir_;
};

TEST_F(LibreOfficeTest, DailyWorkbookOpensWithKoreanIntact) {
  FoundRow f;
  f.id = 7;
  f.name = "한빛소프트";
  f.phone = "0507-1234-5678";
  f.confidence = "상";
  // Begins like a formula on purpose. Written as one, it would not come out of the conversion as
  // this text.
  f.reason = "=SUM(1,2) 로 시작하는 근거";
  ReviewRow r;
  r.id = 8;
  r.name = "검토상사";
  r.cand = "전화: 02-555-1234";
  const auto book = dir_ / "2026-11-02_연락처조회결과.xlsx";
  // Puts one row on each table sheet and fills the summary, so every one of the five sheets has a
  // text to look for.
  write_daily_result(book, {.found = {f},
                            .review = {r},
                            .summary = {{"실행일", std::string("2026-11-02")}, {"정밀 조회", 2LL}},
                            .closed = {{9, "폐업상사", "", "", "", "근거: 국세청", "폐업자", "국세청"}},
                            .checks = {{"한빛소프트", "", "", "확보", "0507-1234-5678", 7}},
                            .show_ceo = true,
                            .with_calls = true});
  const auto files = convert(book, dir_ / "csv");
  ASSERT_EQ(files.size(), 5u);
  // LibreOffice joins book name and sheet name with a hyphen. A renamed sheet makes at() throw and
  // so fails the test.
  const auto base = std::string("2026-11-02_연락처조회결과-");
  const std::string& found = files.at(base + "신규발견.csv");
  EXPECT_NE(found.find("상호,대표자,주요사업,주소,상태,대표전화"), std::string::npos);
  EXPECT_NE(found.find("한빛소프트"), std::string::npos);
  // The row holds just the number; the note in brackets is added by the writer to this 0507
  // number.
  EXPECT_NE(found.find("0507-1234-5678 (안심번호)"), std::string::npos);
  EXPECT_NE(found.find("\"=SUM(1,2) 로 시작하는 근거\""), std::string::npos);  // text, not 3
  EXPECT_NE(files.at(base + "사람확인_번호후보.csv").find("검토상사"), std::string::npos);
  EXPECT_NE(files.at(base + "폐업제외.csv").find("폐업상사"), std::string::npos);
  // The 1 agrees with the single entry in checks, not with the 2 given in the summary.
  EXPECT_NE(files.at(base + "조회내역.csv").find("이번 실행 정밀 조회 1곳"), std::string::npos);
  EXPECT_NE(files.at(base + "요약.csv").find("사람확인 시트 사용법"), std::string::npos);
}

TEST_F(LibreOfficeTest, DropDownListsSurviveARoundTrip) {
  ReviewRow r;
  r.id = 8;
  r.name = "검토상사";
  const auto book = dir_ / "lists.xlsx";
  write_daily_result(book, {.review = {r}});
  const auto out = dir_ / "again";
  // The result keeps the name lists.xlsx, so it must go to another folder than the source.
  soffice_convert(book, out);
  // The part is looked up by sheet name, because a program that saves the book again may name its
  // sheet files differently.
  const std::string xml = read_part(out / "lists.xlsx", sheet_part(out / "lists.xlsx", "사람확인_번호후보"));
  ASSERT_NE(xml.find("<dataValidation "), std::string::npos);
  // One review row, so the list covers one cell: the ninth column in the first row below the
  // header.
  EXPECT_NE(xml.find("sqref=\"I2\""), std::string::npos);
  EXPECT_NE(xml.find("errorTitle=\"목록에서 고르세요\""), std::string::npos);
  EXPECT_NE(xml.find("prompt=\"▼를 눌러 확보 / 제외 중 선택\""), std::string::npos);
}

TEST_F(LibreOfficeTest, ExportWorkbookOpens) {
  ExportRow row;
  row.name = "장부상사";
  row.status = "확보완료";
  row.phone = "02-555-1234";
  row.id = 1;
  const auto book = dir_ / "장부.xlsx";
  write_export(book, {row}, false);
  const auto files = convert(book, dir_ / "csv");
  // Also guards the next line, which takes the first file and would be undefined on an empty map.
  ASSERT_EQ(files.size(), 1u);
  const std::string& csv = files.begin()->second;
  // Written with false as last argument, the header goes from 상호 straight to 주요사업; the daily book
  // above, with show_ceo set, has 대표자 between them.
  EXPECT_NE(csv.find("상호,주요사업,주소,사업자등록번호,상태,대표전화"), std::string::npos);
  EXPECT_NE(csv.find("장부상사"), std::string::npos);
}

}  // namespace
}  // namespace telvane::testing_results
