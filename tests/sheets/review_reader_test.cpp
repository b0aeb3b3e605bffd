// The readers of filled-in result workbooks: our own daily workbook, workbooks the office
// rearranged or that an older version wrote, cells as other programs store them, and the
// workbooks the decision reader must refuse.
#include "sheets/review_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit/workbook_files.h"
#include "sheets/result_writer.h"
#include "sheets/xlsx_reader.h"

namespace telvane::sheets {
namespace {

using kit::TempDir;
using kit::TextSheet;

// A whole day's workbook from our own writer, nothing filled in yet.
std::filesystem::path daily_book(const TempDir& dir, bool show_ceo, bool with_calls) {
  // This number gets the forwarding mark when it is written. The call sheet test expects it back
  // without the mark, so the pair covers both directions.
  FoundRow safe;
  safe.id = 12;
  safe.name = "한빛소프트";
  safe.ceo = "김한빛";
  safe.phone = "0507-1234-5678";
  FoundRow plain;
  plain.id = 13;
  plain.name = "두리상사";
  plain.phone = "02-555-1234";
  plain.mobile = "010-2222-3333";
  ReviewRow review;
  review.id = 21;
  review.name = "검토상사";
  review.ceo = "이검토";
  // Copies the first review, so only the id, name and category differ. The category moves this one
  // to the homepage sheet, while the first has none and goes to the number sheet.
  ReviewRow homepage = review;
  homepage.id = 22;
  homepage.name = "누리집";
  homepage.cat = "홈페이지";
  // The flags become part of the name, giving day, dayc, dayk and dayck, so the variants can stand
  // side by side in one directory.
  const auto path = dir / (std::string("day") + (show_ceo ? "c" : "") + (with_calls ? "k" : "") + ".xlsx");
  write_daily_result(path,
                     {.found = {safe, plain},
                      .review = {review, homepage},
                      .summary = {{"실행일", std::string("2026-11-02")}},
                      .closed = {{31, "폐업상사", "박폐업", "", "", "근거: 국세청", "폐업자", "국세청"}},
                      .corp = {{41, "코리아상사", "최법인", "서울", "법인 표기 없음", "명단"}},
                      .show_ceo = show_ceo,
                      .with_calls = with_calls});
  return path;
}

// The two wrong-number report columns are written with and without the call helper, and they are
// enough for the reader. That is why both rows come back in all four variants, and why a row with
// nothing filled in is still returned with empty fields.
TEST(CallSheet, OurDailyWorkbookWithAndWithoutTheCallHelper) {
  TempDir dir;
  for (const bool with_calls : {true, false}) {
    for (const bool show_ceo : {true, false}) {
      SCOPED_TRACE(testing::Message() << "calls " << with_calls << " ceo " << show_ceo);
      const auto rows = read_call_sheet(daily_book(dir, show_ceo, with_calls));
      ASSERT_EQ(rows.size(), 2u);
      // Row numbers are those of the sheet, counted from 1 with the header included, so the first
      // company is in row 2.
      EXPECT_EQ(rows[0].row, 2u);
      EXPECT_EQ(rows[0].id, "12");  // a number cell gives its digits
      EXPECT_EQ(rows[0].name, "한빛소프트");
      EXPECT_EQ(rows[0].phone, "0507-1234-5678");  // the safe-number mark is not part of it
      EXPECT_EQ(rows[1].id, "13");
      EXPECT_EQ(rows[1].phone, "02-555-1234");
      EXPECT_EQ(rows[1].mobile, "010-2222-3333");
      EXPECT_EQ(rows[1].result, "");
      EXPECT_EQ(rows[1].wrong_phone, "");
    }
  }
}

// The rows follow the order of the sheets in the workbook and not the ids: 41 from the corp sheet
// comes before 31 from the closed one. The four rows are two reviews, one corp check and one
// closed company.
TEST(ReviewSheet, OurDailyWorkbookGivesEveryDecisionSheetInOrder) {
  TempDir dir;
  for (const bool show_ceo : {true, false}) {
    SCOPED_TRACE(show_ceo);
    const auto rows = read_review_sheet(daily_book(dir, show_ceo, true));
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"사람확인_번호후보", "21"}, {"사람확인_홈페이지", "22"}, {"법인확인", "41"}, {"폐업제외", "31"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(rows[i].sheet, want[i].first);
      EXPECT_EQ(rows[i].id, want[i].second);
      EXPECT_EQ(rows[i].action, "");
      EXPECT_EQ(rows[i].email, "");
    }
    // A column that isn't in the sheet gives an empty field and is no reason to refuse it, since
    // the id is there to name the company.
    EXPECT_EQ(rows[0].ceo, show_ceo ? "이검토" : "");
    EXPECT_EQ(rows[2].name, "코리아상사");
  }
}

TEST(CallSheet, ColumnsByHeaderAndTheSheetsThatGiveNothing) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<TextSheet> sheets;
    std::size_t rows;
  };
  // Reading needs the id column together with at least one call or report column. A sheet that
  // lacks either gives no rows and no error, so an ordinary workbook without call results can be
  // passed in.
  const std::vector<Case> cases = {
      {"no found sheet", {{"요약", {{"실행일", "2026-11-02"}}}}, 0},
      {"empty found sheet", {{"신규발견", {}}}, 0},
      {"no id column", {{"신규발견", {{"상호", "통화 결과"}, {"가", "연결됨"}}}}, 0},
      {"id but no call or report column", {{"신규발견", {{"상호", "업체번호"}, {"가", "1"}}}}, 0},
      {"report columns only", {{"신규발견", {{"업체번호", "대표전화 오판 신고"}, {"1", "팩스"}}}}, 1},
      // A row with no cell at all is not in the file; a row of empty relevant cells is.
      {"call column only",
       {{"신규발견", {{"업체번호", "통화 결과"}, {"1", "부재중"}, {}, {"", "", "메모"}}}},
       2},
  };
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.what) + ".xlsx");
    kit::write_text_workbook(path, c.sheets);
    EXPECT_EQ(read_call_sheet(path).size(), c.rows) << c.what;
  }

  // Columns moved about, an added column, markup and blanks in headers and values, a repeated
  // header (the rightmost counts) and a short row.
  const auto path = dir / "moved.xlsx";
  // The header with tags and doubled blanks must match 통화 결과 after tidying, and the escaped
  // ampersand in the name must come out as a plain one. The memo column appears twice, with 옛 메모
  // on the left and 다시 걸 것 on the right. The last row has just four cells, so its phone and second
  // memo lie beyond its end.
  kit::write_text_workbook(path, {{"메모장", {{"아무거나"}}},
                                  {"신규발견",
                                   {{"통화 메모", "내 열", " <b>통화  결과</b> ", "업체번호", "대표전화",
                                     "휴대폰 오판 신고", "상호", "대표전화 오판 신고", "휴대폰", "통화 메모"},
                                    {"옛 메모", "x", " 부재중 ", "7", "0505-111-2222 (안심번호)", "다른 회사",
                                     "한빛&amp;소프트", "팩스", "010-1111-2222", "다시 걸 것"},
                                    {"", "", "연결됨", "8"}}}});
  const auto rows = read_call_sheet(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 2u);
  EXPECT_EQ(rows[0].id, "7");
  EXPECT_EQ(rows[0].name, "한빛&소프트");
  EXPECT_EQ(rows[0].result, "부재중");
  EXPECT_EQ(rows[0].memo, "다시 걸 것");
  EXPECT_EQ(rows[0].phone, "0505-111-2222");
  EXPECT_EQ(rows[0].mobile, "010-1111-2222");
  EXPECT_EQ(rows[0].wrong_phone, "팩스");
  EXPECT_EQ(rows[0].wrong_mobile, "다른 회사");
  EXPECT_EQ(rows[1].id, "8");
  EXPECT_EQ(rows[1].result, "연결됨");
  EXPECT_EQ(rows[1].phone, "");
  EXPECT_EQ(rows[1].memo, "");
}

TEST(ReviewSheet, RearrangedOlderAndPartialSheets) {
  TempDir dir;
  const auto path = dir / "office.xlsx";
  // A sheet is chosen by its name first: 내 메모 has a decision header and is still passed over. A
  // sheet named like a review sheet but with no rows at all gives nothing and raises no complaint
  // about missing columns.
  kit::write_text_workbook(
      path, {{"요약", {{"실행일", "2026-11-02"}}},
             {"폐업제외", {{"업체번호", "상호", "처리(복구)"}, {"31", "폐업상사", "복구"}}},
             {"내 메모", {{"처리(확보/제외)"}, {"확보"}}},
             // Columns inserted before the decision column and the columns reordered.
             {"사람확인_번호후보",
              {{"추가 열", "처리(확보/제외)", "다른 열", "업체번호", "확정_휴대폰", "상호", "확정_대표전화",
                "대표자"},
               {"x", " 확보 ", "y", "21", "010-3333-4444", "검토상사", "02-555-7777 사무실", "이검토"},
               {"", "제외", "", "22", "", "둘째상사"}}},
             // An older version's column, which also offered 보류.
             {"사람확인_옛날", {{"상호", "업체번호", "처리(확보/제외/보류)"}, {"옛상사", "23", "보류"}}},
             // A sheet written without ids still reads by representative.
             {"법인확인", {{"상호", "대표자", "처리(법인/제외)"}, {"코리아상사", "최법인", "법인"}}},
             {"사람확인_빈시트", {}}});
  const auto rows = read_review_sheet(path);
  // One row from the closed sheet, two from the number sheet and one each from 사람확인_옛날 and 법인확인.
  // The closed sheet comes first here because it stands first in this workbook.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].sheet, "폐업제외");
  EXPECT_EQ(rows[0].action, "복구");
  EXPECT_EQ(rows[1].sheet, "사람확인_번호후보");
  EXPECT_EQ(rows[1].row, 2u);
  EXPECT_EQ(rows[1].id, "21");
  EXPECT_EQ(rows[1].name, "검토상사");
  EXPECT_EQ(rows[1].ceo, "이검토");
  EXPECT_EQ(rows[1].action, "확보");
  EXPECT_EQ(rows[1].phone, "02-555-7777 사무실");  // as typed: the application normalizes
  EXPECT_EQ(rows[1].mobile, "010-3333-4444");
  EXPECT_EQ(rows[1].homepage, "");
  EXPECT_EQ(rows[2].row, 3u);
  EXPECT_EQ(rows[2].action, "제외");
  EXPECT_EQ(rows[2].ceo, "");  // beyond the end of a short row
  EXPECT_EQ(rows[3].sheet, "사람확인_옛날");
  EXPECT_EQ(rows[3].action, "보류");
  EXPECT_EQ(rows[4].sheet, "법인확인");
  // The id column is missing and the sheet is still read, because the representative can name the
  // company. With neither column it is refused, as the noid case of RefusalsNameWhatToPutRight
  // shows.
  EXPECT_EQ(rows[4].id, "");
  EXPECT_EQ(rows[4].ceo, "최법인");
}

TEST(ReviewSheet, TheCurrentDecisionColumnWinsOverTheOldOne) {
  TempDir dir;
  // The two decision columns disagree, 보류 against 확보, so the result shows which of them was read.
  const auto path = dir / "both.xlsx";
  kit::write_text_workbook(
      path,
      {{"사람확인_번호후보",
        {{"상호", "업체번호", "처리(확보/제외/보류)", "처리(확보/제외)"}, {"가", "1", "보류", "확보"}}}});
  const auto rows = read_review_sheet(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "확보");
}

TEST(ReviewSheet, RefusalsNameWhatToPutRight) {
  TempDir dir;
  struct Case {
    const char* file;
    std::vector<TextSheet> sheets;
    std::string message;
  };
  // Each sheet fails for a reason that the office can put right. In both.xlsx the name and the
  // decision column are missing, and the message must name the first of these, 상호. In corp.xlsx
  // the header is a valid decision column for another sheet, but each kind of sheet needs its own.
  const std::vector<Case> cases = {
      {"none.xlsx",
       {{"신규발견", {{"업체번호", "통화 결과"}, {"1", "연결됨"}}}, {"요약", {{"a"}}}},
       "'none.xlsx'에 '사람확인' 시트가 없습니다."},
      {"renamed.xlsx",
       {{"사람확인_번호후보", {{"상호", "업체번호", "처리"}, {"가", "1", "확보"}}}},
       "'사람확인_번호후보' 시트에 '처리(확보/제외)' 열이 없습니다. 열 이름을 바꾸지 마세요."},
      {"both.xlsx",
       {{"사람확인_번호후보", {{"이름", "업체번호"}, {"가", "1"}}}},
       "'사람확인_번호후보' 시트에 '상호' 열이 없습니다. 열 이름을 바꾸지 마세요."},
      {"noid.xlsx",
       {{"사람확인_번호후보", {{"상호", "처리(확보/제외)"}, {"가", "확보"}}}},
       "'사람확인_번호후보' 시트에 '업체번호' 열이 없습니다. 열 이름을 바꾸지 마세요."},
      {"corp.xlsx",
       {{"사람확인_번호후보", {{"상호", "업체번호", "처리(확보/제외)"}}},
        {"법인확인", {{"상호", "업체번호", "처리(확보/제외)"}, {"가", "1", "법인"}}}},
       "'법인확인' 시트에 '처리(법인/제외)' 열이 없습니다. 열 이름을 바꾸지 마세요."},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.file;
    kit::write_text_workbook(path, c.sheets);
    try {
      read_review_sheet(path);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.file << " was read";
    } catch (const ReviewSheetError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.file;
    }
  }
}

TEST(ReviewSheet, CellsAsOtherProgramsStoreThem) {
  // Inline strings, shared strings, formula cells by their cached value, a number id.
  TempDir dir;
  // Row 2 is left out, so the data row must report number 3. The formula cells count by their
  // stored results, 21 and 확보. The phone was stored as a number without its leading zero, and the
  // digits come back just as they are, with no attempt to restore it.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>상호</t></is></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>처리(확보/제외)</t></is></c>"
      "<c r=\"D1\" t=\"inlineStr\"><is><t>확정_대표전화</t></is></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\"><f>20+1</f><v>21</v></c>"
      "<c r=\"C3\" t=\"str\"><f>\"확\"&amp;\"보\"</f><v>확보</v></c><c r=\"D3\"><v>25551234</v></c></row>";
  const std::string sst = "<sst><si><t>업체번호</t></si><si><r><t>검토</t></r><r><t>상사</t></r></si></sst>";
  auto parts = kit::minimal_xlsx({kit::sheet_xml(rows)}, sst);
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") {
      const auto at = content.find("name=\"Sheet1\"");
      // 13 is the length of the text being replaced, the attribute name, the equals sign and the
      // quoted Sheet1. The sheet needs a review name, or the reader would refuse the workbook
      // before it looked at any cell.
      content.replace(at, 13, "name=\"사람확인_번호후보\"");
    }
  const auto path = dir / "other.xlsx";
  kit::write_zip(path, parts);
  const auto got = read_review_sheet(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].row, 3u);
  EXPECT_EQ(got[0].name, "검토상사");
  EXPECT_EQ(got[0].id, "21");
  EXPECT_EQ(got[0].action, "확보");
  EXPECT_EQ(got[0].phone, "25551234");
}

TEST(ReviewSheet, AFileThatIsNoWorkbookFailsInBothReaders) {
  TempDir dir;
  const auto path = dir / "memo.xlsx";
  {
    // The inner block closes the stream, so the text is on disk before the readers open the file.
    std::ofstream out(path);
    out << "업체번호,처리\n1,확보\n";
  }
  // The failure is the workbook reader's own error type and not ReviewSheetError, which stands for
  // a readable workbook with the wrong sheets or columns. A missing file is reported in the same
  // way.
  EXPECT_THROW(read_call_sheet(path), XlsxError);
  EXPECT_THROW(read_review_sheet(path), XlsxError);
  EXPECT_THROW(read_call_sheet(dir / "missing.xlsx"), XlsxError);
}

}  // namespace
}  // namespace telvane::sheets
