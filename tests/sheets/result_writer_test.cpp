/*
 * Writes workbooks with write_daily_result and write_export, then reads them back from disk, so
 * these checks cover the finished file and not the writer's inner state. Most tests start from
 * full_book, which puts at least one row into every table of the day. Cell text comes back through
 * read_book, sheet order through XlsxReader, and types, fills, panes, widths and drop-downs from
 * the workbook's own parts. Column letters and indexes are written out by hand, so a column added
 * to or dropped from a sheet shifts the expectations of several tests at once. The last two tests
 * call the text helpers directly, without a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "kit/workbook_probe.h"
#include "sheets/result_writer.h"
#include "sheets/xlsx_reader.h"

namespace telvane::testing_results {
namespace {

using kit::cell_fill;
using kit::cell_type;
using kit::column_letter;
using kit::column_width;
using kit::font_everywhere;
using kit::frozen_at;
using kit::has_list;
using kit::read_book;
using kit::read_part;
using kit::sheet_part;

using namespace telvane::sheets;

// GoogleTest builds a new fixture object for each test and runs SetUp before the body, so dir_ is
// set afresh each time and tests may reuse file names. The static row builders keep constant what
// the tests don't vary.
class ResultWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() / "out";  // not there yet: the writer makes it
  }

  // Only the id, name, phone and confidence differ between rows; the other texts set here are
  // fixed and not empty, so a value landing in the wrong column is noticed. The mobile number is
  // not set and keeps its default.
  static FoundRow found(std::int64_t id, const std::string& name, const std::string& phone,
                        const std::string& confidence) {
    FoundRow r;
    r.id = id;
    r.name = name;
    r.ceo = "김대표";
    r.business = "소프트웨어";
    r.address = "서울 강남구 테헤란로 1";
    r.status = "확보완료";
    r.phone = phone;
    r.confidence = confidence;
    r.src = "대표: 홈페이지";
    r.reason = "푸터";
    r.date = "2026-11-02";
    r.list = "리스트";
    return r;
  }
  // The category picks the sheet: 홈페이지 and 장소 each have their own, and an empty one goes to the
  // number sheet. The candidate text holds a line break on purpose, because
  // SheetsInOrderWithTheirHeaders checks that it survives the trip through the file.
  static ReviewRow review(std::int64_t id, const std::string& name, const std::string& cat) {
    ReviewRow r;
    r.id = id;
    r.name = name;
    r.ceo = "박";
    r.cand = "전화: 02-555-1234\n번호가 나온 부분: 문의";
    r.reason = "확신 부족";
    r.confidence = "중";
    r.list = "리스트";
    r.cat = cat;
    return r;
  }

  // Every call writes to the same path, two directories below tmp_, and neither directory exists
  // at the first call. A second call in one test therefore replaces the earlier workbook, so
  // whatever is needed from that one must be read first. The row counts matter to the callers: two
  // found rows give list ranges from row 2 to 3, and one row on each decision sheet gives 2 to 2.
  std::filesystem::path full_book(bool show_ceo, bool with_calls) {
    const auto path = dir_ / "out" / "결과.xlsx";
    // The second name looks like a formula and must come back as plain text. Its confidence is
    // empty, which gives the styling test a cell without a fill beside the coloured one of the
    // first row.
    std::vector<FoundRow> f = {found(1, "가나소프트", "0507-1234-5678", "중"),
                               found(2, "=HYPERLINK(\"http://x\")", "02-555-1234", "")};
    // Holds two control characters to be dropped and a line break and a tab to be kept. The hex
    // escapes end where they should because the bytes of the Korean letters that follow are no hex
    // digits.
    f[1].reason = std::string("줄\x01바꿈\x07끝\n둘째 줄\tTAB");
    std::vector<ReviewRow> r = {review(3, "홈만", "홈페이지"), review(4, "번호", ""),
                                review(5, "기타분류", "장소")};
    std::vector<ClosedRow> closed = {{6, "닫힌곳", "최", "도매", "부산", "근거: 국세청", "폐업자", "국세청"}};
    std::vector<CorpCheckRow> corp = {{7, "법인몰라", "정", "대구", "법인 표기 없음", "리스트"}};
    // This row type is filled by position, and unlike the closed and corp rows above it takes the
    // id last.
    std::vector<CheckListRow> check = {{"가나소프트", "김대표", "서울", "확보", "0507-1234-5678", 1}};
    // One value is text and the other an integer, so the summary sheet has to show both a string
    // cell and a number cell.
    std::vector<SummaryPair> summary = {{"실행일", std::string("2026-11-02")}, {"신규 등록", 12LL}};
    // Designated initializers must keep the order in which the members are declared, so a new
    // field has to be slotted in at its place. The check note is left out here, which makes the
    // writer compose its own; CheckAndSummarySheetLayouts relies on that.
    write_daily_result(path, {.found = f,
                              .review = r,
                              .summary = summary,
                              .closed = closed,
                              .corp = corp,
                              .checks = check,
                              .show_ceo = show_ceo,
                              .with_calls = with_calls});
    return path;
  }

  kit::TempDir tmp_;
  std::filesystem::path dir_;
};

// The three review rows have three different categories, so each lands on a sheet of its own. The
// order is taken from XlsxReader because read_book is looked up by sheet name and says nothing
// about position.
TEST_F(ResultWriterTest, SheetsInOrderWithTheirHeaders) {
  const auto path = full_book(true, false);
  XlsxReader reader(path);
  std::vector<std::string> names;
  for (const auto& s : reader.sheets()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"신규발견", "사람확인_번호후보", "사람확인_홈페이지",
                                             "사람확인_장소", "법인확인", "폐업제외", "조회내역", "요약"}));
  auto book = read_book(path);
  // The positions in this header are what other tests spell as letters: 신뢰도 is the seventh column,
  // G, and 처리(확보/제외) the tenth, J. The id closes the row here as on the other decision sheets.
  EXPECT_EQ(
      book["사람확인_번호후보"][0],
      (std::vector<std::string>{"상호", "대표자", "주요사업", "주소", "후보·근거", "AI 판단", "신뢰도",
                                "확정_대표전화", "확정_휴대폰", "처리(확보/제외)", "리스트", "업체번호"}));
  EXPECT_EQ(book["법인확인"][0],
            (std::vector<std::string>{"상호", "대표자", "주소", "법인 확인이 필요한 이유", "리스트",
                                      "처리(법인/제외)", "업체번호"}));
  EXPECT_EQ(book["폐업제외"][0],
            (std::vector<std::string>{"상호", "대표자", "주요사업", "주소", "근거", "판단 근거", "확인 방법",
                                      "처리(복구)", "업체번호"}));
  // Empty category counts as 번호후보.
  ASSERT_EQ(book["사람확인_번호후보"].size(), 2u);
  // Two rows are the header and the review with id 4, the one built with an empty category.
  EXPECT_EQ(book["사람확인_번호후보"][1][0], "번호");
  EXPECT_EQ(book["사람확인_번호후보"][1][4], "전화: 02-555-1234\n번호가 나온 부분: 문의");
}

// The four cases are one sum: 19 columns with the representative, one fewer without, and two more
// for the call helper. So 19 + 2 = 21 and 18 + 2 = 20. The id stays last in all four.
TEST_F(ResultWriterTest, FoundSheetColumnsFollowCeoAndCallHelper) {
  struct Case {
    bool show_ceo, with_calls;
    std::size_t columns;
  } cases[] = {{true, false, 19}, {false, false, 18}, {true, true, 21}, {false, true, 20}};
  for (const auto& c : cases) {
    const auto path = full_book(c.show_ceo, c.with_calls);
    auto book = read_book(path);
    const auto& header = book["신규발견"][0];
    EXPECT_EQ(header.size(), c.columns) << c.show_ceo << c.with_calls;
    EXPECT_EQ(header.front(), "상호");
    EXPECT_EQ(header.back(), "업체번호");
    const bool has_ceo = std::find(header.begin(), header.end(), "대표자") != header.end();
    EXPECT_EQ(has_ceo, c.show_ceo);
    for (const auto& [name, rows] : book) {
      if (name == "요약") continue;
      // The check sheet has a note in its first row, so its header is one row lower than
      // elsewhere. The summary is skipped above because it has no header row.
      const auto& h = name == "조회내역" ? rows[1] : rows[0];
      EXPECT_EQ(std::find(h.begin(), h.end(), "대표자") != h.end(), c.show_ceo) << name;
    }
    if (c.with_calls) {
      EXPECT_EQ(header[header.size() - 3], "통화 결과");
      EXPECT_EQ(header[header.size() - 2], "통화 메모");
      // The call columns sit just before the id, so the result column is third from the end. With
      // 21 columns that is index 18, letter S, and without the representative index 17, letter R.
      // The list must cover rows 2 and 3, the two found rows.
      const std::string col = column_letter(header.size() - 3);
      EXPECT_TRUE(has_list(path, "신규발견", col + "2:" + col + "3",
                           "\"연결됨,부재중,없는 번호,다른 회사,팩스,연락 거부\""));
    }
  }
}

// Column 5 is the main phone, 13 the reason and 18 the id when the representative is shown and the
// call helper is off. With other flags these indexes and the letters S and A below would have to
// be worked out again.
TEST_F(ResultWriterTest, CellValuesAreTextSafeAndIdsAreNumbers) {
  const auto path = full_book(true, false);
  auto book = read_book(path);
  const auto& rows = book["신규발견"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][5], "0507-1234-5678 (안심번호)");
  EXPECT_EQ(rows[2][5], "02-555-1234");
  EXPECT_EQ(rows[2][0], "=HYPERLINK(\"http://x\")");
  EXPECT_EQ(rows[2][13], "줄바꿈끝\n둘째 줄\tTAB");
  EXPECT_EQ(rows[1][18], "1");

  // Looks at the sheet's XML because the text read back would be the same for a formula-like
  // string and for a formula with that stored result.
  const std::string xml = read_part(path, sheet_part(path, "신규발견"));
  EXPECT_EQ(xml.find("<f>"), std::string::npos);  // never a formula
  EXPECT_EQ(cell_type(path, "신규발견", "S2"), "n");
  EXPECT_EQ(cell_type(path, "신규발견", "A3"), "s");
}

// Fills are given as ARGB hex with the alpha pair first, and an empty string means no fill. Row 2
// is the found row with confidence 중, row 3 the one with none.
TEST_F(ResultWriterTest, StylesFillsAndPanes) {
  const auto path = full_book(true, false);
  EXPECT_EQ(cell_fill(path, "신규발견", "A1"), "FF1F4E78");
  EXPECT_EQ(cell_fill(path, "신규발견", "I2"), "FFFFEB9C");  // 중
  EXPECT_EQ(cell_fill(path, "신규발견", "I3"), "");          // empty confidence
  EXPECT_EQ(cell_fill(path, "신규발견", "Q2"), "FFFFF2CC");  // 대표전화 오판 신고
  EXPECT_EQ(cell_fill(path, "신규발견", "R3"), "FFFFF2CC");
  EXPECT_EQ(cell_fill(path, "사람확인_번호후보", "G2"), "FFFFEB9C");
  EXPECT_EQ(cell_fill(path, "사람확인_번호후보", "J2"), "FFFFF2CC");
  // The header fill is expected in A2, since the note takes the first row. That is also why the
  // pane is not frozen at B2 on this sheet.
  EXPECT_EQ(cell_fill(path, "조회내역", "A2"), "FFDDEBF7");
  EXPECT_TRUE(frozen_at(path, "신규발견", "B2"));
  EXPECT_TRUE(frozen_at(path, "폐업제외", "B2"));
  EXPECT_FALSE(frozen_at(path, "조회내역", "B2"));
  // Widths are asked for by a column number counted from 1, so 14 is the column that the row
  // vectors hold at index 13.
  EXPECT_EQ(column_width(path, "신규발견", 14), 50);  // 판단 근거
  EXPECT_EQ(column_width(path, "요약", 2), 70);
  EXPECT_TRUE(font_everywhere(path, "맑은 고딕"));
}

// Hiding the representative moves every later column one to the left, so each sheet has a pair of
// letters, such as J and I. A list left on the old letter would offer its choices in the
// neighbouring column.
TEST_F(ResultWriterTest, DropDownsLandOnTheirColumnsWithMessages) {
  for (bool show_ceo : {true, false}) {
    const auto path = full_book(show_ceo, false);
    const std::string decide = show_ceo ? "J" : "I";
    // The inner double quotes belong to the value: a validation list given in place is a
    // comma-separated text in quotes, and without them it would be taken for a reference.
    EXPECT_TRUE(has_list(path, "사람확인_번호후보", decide + "2:" + decide + "2", "\"확보,제외\""));
    const std::string xml = read_part(path, sheet_part(path, "사람확인_번호후보"));
    EXPECT_NE(xml.find("errorTitle=\"목록에서 고르세요\""), std::string::npos);
    EXPECT_NE(xml.find("error=\"칸을 누르면 오른쪽에 생기는 ▼에서 확보 또는 제외 중 하나를 고르세요.\""),
              std::string::npos);
    EXPECT_NE(xml.find("promptTitle=\"처리(확보/제외)\""), std::string::npos);
    EXPECT_NE(xml.find("prompt=\"▼를 눌러 확보 / 제외 중 선택\""), std::string::npos);
    EXPECT_NE(xml.find("allowBlank=\"1\""), std::string::npos);

    const std::string found = show_ceo ? "Q" : "P";
    const std::string found2 = show_ceo ? "R" : "Q";
    EXPECT_TRUE(
        has_list(path, "신규발견", found + "2:" + found + "3", "\"팩스,다른 회사,없는 번호,지원기관,기타\""));
    EXPECT_TRUE(has_list(path, "신규발견", found2 + "2:" + found2 + "3",
                         "\"팩스,다른 회사,없는 번호,지원기관,기타\""));
    const std::string found_xml = read_part(path, sheet_part(path, "신규발견"));
    // The wrong-number lists are suggestions only. Without an error alert a spreadsheet program
    // accepts text that is not on the list, while the decision columns above stop it with a
    // message. The call helper is off here, so its list is not part of this check.
    EXPECT_EQ(found_xml.find("errorTitle"), std::string::npos);
    EXPECT_EQ(found_xml.find("showErrorMessage=\"1\""), std::string::npos);

    const std::string corp = show_ceo ? "F" : "E";
    EXPECT_TRUE(has_list(path, "법인확인", corp + "2:" + corp + "2", "\"법인,제외\""));
    const std::string closed = show_ceo ? "H" : "G";
    EXPECT_TRUE(has_list(path, "폐업제외", closed + "2:" + closed + "2", "\"복구\""));
    EXPECT_NE(read_part(path, sheet_part(path, "폐업제외"))
                  .find("error=\"칸을 누르면 오른쪽에 생기는 ▼에서 복구 중 하나를 고르세요.\""),
              std::string::npos);
  }
}

// Looks columns up by their header text, the way a filled-in workbook is read later. A renamed
// header on the writing side would leave the office with files whose decisions can't be found.
TEST_F(ResultWriterTest, ReaderFindsNameIdAndDecisionColumnsByHeader) {
  const std::pair<const char*, const char*> decisions[] = {{"사람확인_번호후보", "처리(확보/제외)"},
                                                           {"사람확인_홈페이지", "처리(확보/제외)"},
                                                           {"법인확인", "처리(법인/제외)"},
                                                           {"폐업제외", "처리(복구)"}};
  for (bool show_ceo : {true, false}) {
    auto book = read_book(full_book(show_ceo, true));
    for (const auto& [sheet, decision] : decisions) {
      const auto& rows = book[sheet];
      ASSERT_GE(rows.size(), 2u) << sheet;
      const auto& h = rows[0];
      // A header that is missing gives h.size(), one past the last valid index. The three
      // ASSERT_LT lines must therefore stay ahead of the row accesses that use it.
      auto at = [&](const char* name) { return std::find(h.begin(), h.end(), name) - h.begin(); };
      ASSERT_LT(at("상호"), static_cast<long>(h.size())) << sheet;
      ASSERT_LT(at("업체번호"), static_cast<long>(h.size())) << sheet;
      ASSERT_LT(at(decision), static_cast<long>(h.size())) << sheet;
      const auto& row = rows[1];
      EXPECT_FALSE(row[at("상호")].empty()) << sheet;
      EXPECT_FALSE(row[at("업체번호")].empty()) << sheet;
      EXPECT_EQ(row[at("업체번호")].find('.'), std::string::npos) << sheet;  // a whole number
      EXPECT_EQ(row[at(decision)], "") << sheet;
    }
    const auto& found = book["신규발견"][0];
    for (const char* h : {"업체번호", "통화 결과", "통화 메모", "대표전화", "휴대폰", "대표전화 오판 신고",
                          "휴대폰 오판 신고"})
      EXPECT_NE(std::find(found.begin(), found.end(), h), found.end()) << h;
  }
}

// With no rows at all, the found and number review sheets still appear with their header, and the
// other review, corp, closed and check sheets are left out. A drop-down would have no row to
// cover, so none may be written even though the call helper is on.
TEST_F(ResultWriterTest, EmptyWorkbookKeepsFoundAndNumberReviewSheetsWithoutLists) {
  const auto path = dir_ / "빈.xlsx";
  write_daily_result(
      path, {.summary = {{"실행일", std::string("2026-11-02")}}, .show_ceo = true, .with_calls = true});
  XlsxReader reader(path);
  std::vector<std::string> names;
  for (const auto& s : reader.sheets()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"신규발견", "사람확인_번호후보", "요약"}));
  auto book = read_book(path);
  EXPECT_EQ(book["신규발견"].size(), 1u);
  EXPECT_EQ(book["신규발견"][0].size(), 21u);
  EXPECT_EQ(book["사람확인_번호후보"].size(), 1u);
  EXPECT_EQ(read_part(path, sheet_part(path, "신규발견")).find("dataValidation"), std::string::npos);
  EXPECT_EQ(read_part(path, sheet_part(path, "사람확인_번호후보")).find("dataValidation"), std::string::npos);
}

TEST_F(ResultWriterTest, CheckAndSummarySheetLayouts) {
  const auto path = full_book(true, true);
  auto book = read_book(path);
  const auto& check = book["조회내역"];
  // The three rows are the note, the header and one check row. The note names one company,
  // matching that single row.
  ASSERT_EQ(check.size(), 3u);
  EXPECT_EQ(check[0][0], "이번 실행 정밀 조회 1곳");
  EXPECT_EQ(check[1], (std::vector<std::string>{"상호", "대표자", "주소", "결과", "대표전화", "업체번호"}));
  EXPECT_EQ(check[2][3], "확보");
  EXPECT_EQ(check[2][5], "1");

  const auto& sum = book["요약"];
  // This bound guards the indexing below; the exact count is asserted later. The nine rows are two
  // summary pairs, a blank one, the title and five lines of help, the last of them only with the
  // call helper.
  ASSERT_GE(sum.size(), 9u);
  EXPECT_EQ(sum[0], (std::vector<std::string>{"실행일", "2026-11-02"}));
  EXPECT_EQ(sum[1], (std::vector<std::string>{"신규 등록", "12"}));
  EXPECT_EQ(cell_type(path, "요약", "B2"), "n");
  // A blank row may come back with no cells or with an empty first cell, and both are accepted.
  EXPECT_TRUE(sum[2].empty() || sum[2][0].empty());
  EXPECT_EQ(sum[3][0], "사람확인 시트 사용법");
  EXPECT_EQ(sum[4], (std::vector<std::string>{
                        "사람확인_번호후보",
                        "AI가 번호를 찾았지만 같은 회사인지 확신이 부족한 업체. 가장 먼저 확인할 목록"}));
  EXPECT_EQ(sum[6][0], "안심번호");
  EXPECT_EQ(sum[7][0], "오판 신고");
  ASSERT_EQ(sum.size(), 9u);
  EXPECT_EQ(
      sum[8],
      (std::vector<std::string>{
          "통화 결과", "신규발견 시트의 '통화 결과'·'통화 메모'도 [결과 파일 반영]으로 장부에 기록됩니다."}));

  // Overwrites the first workbook, which is harmless to check and sum because they refer to the
  // table already read into memory. Without the call helper the help line about calls goes away
  // and eight rows remain.
  const auto no_calls = full_book(true, false);
  EXPECT_EQ(read_book(no_calls)["요약"].size(), 8u);
}

TEST_F(ResultWriterTest, GivenCheckNoteIsUsed) {
  const auto path = dir_ / "note.xlsx";
  write_daily_result(
      path,
      {.checks = {{"가", "", "", "확보", "", 1}}, .check_note = "이번 정밀 조회 1곳", .show_ceo = true});
  EXPECT_EQ(read_book(path)["조회내역"][0][0], "이번 정밀 조회 1곳");
}

TEST_F(ResultWriterTest, ExportLayout) {
  // The number starts with 0505, a second prefix that gets the forwarding mark beside 0507. The
  // note starts with a plus sign and must still be stored as written.
  ExportRow row;
  row.name = "가나";
  row.ceo = "김";
  row.status = "확보완료";
  row.phone = "0505-123-4567";
  row.confidence = "상";
  row.note = "+82 메모";
  row.light_count = 3;
  row.detail_count = 1;
  row.phone_src = "홈페이지";
  row.id = 42;
  // The expected header without the representative is the full one with its second entry removed,
  // and off moves every later index by one. The id, for example, is at 21 with the representative
  // and at 20 without.
  for (bool show_ceo : {true, false}) {
    const auto path = dir_ / (show_ceo ? "export_ceo.xlsx" : "export.xlsx");
    write_export(path, {row, row}, show_ceo);
    auto book = read_book(path);
    ASSERT_EQ(book.size(), 1u);
    const auto& rows = book["업체장부"];
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> header_ceo = {"상호",
                                                 "대표자",
                                                 "주요사업",
                                                 "주소",
                                                 "사업자등록번호",
                                                 "상태",
                                                 "대표전화",
                                                 "휴대폰",
                                                 "홈페이지",
                                                 "신뢰도",
                                                 "근거 URL",
                                                 "메모",
                                                 "최초등록일",
                                                 "발견일",
                                                 "마지막 가벼운확인",
                                                 "마지막 정밀조회",
                                                 "다음 확인일",
                                                 "가벼운확인 횟수",
                                                 "정밀조회 횟수",
                                                 "대표번호 출처",
                                                 "휴대폰 출처",
                                                 "업체번호"};
    std::vector<std::string> header = header_ceo;
    if (!show_ceo) header.erase(header.begin() + 1);
    EXPECT_EQ(rows[0], header);
    const std::size_t off = show_ceo ? 0 : 1;
    EXPECT_EQ(rows[1][6 - off], "0505-123-4567 (안심번호)");
    EXPECT_EQ(rows[1][11 - off], "+82 메모");
    EXPECT_EQ(rows[1][17 - off], "3");
    EXPECT_EQ(rows[1][21 - off], "42");
    EXPECT_EQ(rows[1][19 - off], "홈페이지");
    // These letters hold only for the full layout: J is index 9, the confidence, and V is index
    // 21, the id.
    if (show_ceo) {
      EXPECT_EQ(rows[1][1], "김");
      EXPECT_EQ(cell_fill(path, "업체장부", "J2"), "FFC6EFCE");
      EXPECT_EQ(cell_type(path, "업체장부", "V2"), "n");
    }
    EXPECT_TRUE(frozen_at(path, "업체장부", "B2"));
    EXPECT_EQ(read_part(path, sheet_part(path, "업체장부")).find("dataValidation"), std::string::npos);
  }
}

TEST_F(ResultWriterTest, TablesBeyondTheSheetLimitContinueOnSheetsOfTheSameLayout) {
  struct Case {
    std::size_t rows, per_sheet;
    std::vector<std::size_t> sheet_rows;  // data rows of 업체장부, 업체장부_2, ...
  };
  // Seven rows at three a sheet give 3, 3 and 1. Six fill two sheets exactly and must not leave an
  // empty third, and no rows at all still give one sheet with just the header.
  const Case cases[] = {{7, 3, {3, 3, 1}}, {6, 3, {3, 3}}, {2, 3, {2}}, {0, 3, {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.per_sheet) + " a sheet");
    std::vector<ExportRow> rows(c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) {
      rows[i].name = "업체" + std::to_string(i);
      rows[i].id = static_cast<std::int64_t>(i + 1);
    }
    const auto path = dir_ / ("split_" + std::to_string(c.rows) + ".xlsx");
    write_export(path, rows, true, c.per_sheet);
    const auto book = read_book(path);
    ASSERT_EQ(book.size(), c.sheet_rows.size());
    std::vector<std::string> names_in_order;
    for (std::size_t s = 0; s < c.sheet_rows.size(); ++s) {
      const std::string name = continued_sheet_name(kExportSheet, s + 1);
      ASSERT_TRUE(book.count(name)) << name;
      const auto& sheet = book.at(name);
      ASSERT_EQ(sheet.size(), c.sheet_rows[s] + 1) << name;
      EXPECT_EQ(sheet[0], book.at(std::string(kExportSheet))[0]) << name;  // the same header
      for (std::size_t r = 1; r < sheet.size(); ++r) names_in_order.push_back(sheet[r][0]);
    }
    std::vector<std::string> want;
    for (const auto& r : rows) want.push_back(r.name);
    EXPECT_EQ(names_in_order, want);  // every row once, in order
  }

  // The day's tables split the same way, each part with its own drop-downs.
  DailyWorkbook day;
  // Five rows at two a sheet make three parts. Counting the header they have 3, 3 and 2 rows, and
  // the fifth, 발견4, stands alone on the last. That last part is checked for a drop-down because
  // its range has to be worked out from its own row count.
  for (int i = 0; i < 5; ++i) {
    FoundRow f;
    f.id = i + 1;
    f.name = "발견" + std::to_string(i);
    f.status = "확보완료";
    day.found.push_back(f);
  }
  day.summary = {{"실행일", std::string("2026-11-02")}};
  day.max_sheet_rows = 2;
  const auto path = dir_ / "day_split.xlsx";
  write_daily_result(path, day);
  const auto book = read_book(path);
  EXPECT_EQ(book.at("신규발견").size(), 3u);
  EXPECT_EQ(book.at("신규발견_2").size(), 3u);
  EXPECT_EQ(book.at("신규발견_3").size(), 2u);
  EXPECT_EQ(book.at("신규발견_3")[1][0], "발견4");
  for (const char* name : {"신규발견", "신규발견_3"})
    EXPECT_NE(read_part(path, sheet_part(path, name)).find("<dataValidations"), std::string::npos) << name;
}

TEST_F(ResultWriterTest, UnwritablePathFails) {
  // The directory has to be made here because opening an output stream doesn't create one. A
  // regular file is then put where the writer needs a folder, so creating the path below it must
  // fail.
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  try {
    write_export(dir_ / "file" / "x.xlsx", {}, true);
    FAIL();
  } catch (const std::runtime_error& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text may go on after it, for instance with the system's reason.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "'" + (dir_ / "file").string() + "' 폴더에 파일 'x.xlsx'을(를) 저장할 수 없습니다", 0),
              0u)
        << e.what();
  }
  EXPECT_THROW(write_daily_result(dir_ / "file" / "y.xlsx", {.show_ceo = true}), std::runtime_error);
}

// 0507 is marked as a forwarding number, while 070, which also starts with 0 and 7 among its
// digits, is not. An empty number stays empty and doesn't turn into a lone mark.
TEST(PhoneCell, ForwardingNumbersMarked) {
  EXPECT_EQ(detail::phone_cell(""), "");
  EXPECT_EQ(detail::phone_cell("0507-1234-5678"), "0507-1234-5678 (안심번호)");
  EXPECT_EQ(detail::phone_cell("070-1234-5678"), "070-1234-5678");
  EXPECT_EQ(detail::phone_cell("02-555-1234"), "02-555-1234");
}

// The literal is split after each hex escape because the letters b and c are hex digits themselves
// and would otherwise be read as part of the escape.
TEST(XlsxSafe, DropsWhatACellCannotHold) {
  EXPECT_EQ(detail::xlsx_safe("a\x01"
                              "b\x1f"
                              "c\td\ne\rf"),
            "abc\td\ne\rf");
  EXPECT_EQ(detail::xlsx_safe("한\xff글"), "한글");      // a broken byte
  EXPECT_EQ(detail::xlsx_safe("x\xef\xbf\xbfy"), "xy");  // U+FFFF
  // A cell holds at most 32767 characters, so the longer text is cut to that length and not
  // refused.
  EXPECT_EQ(detail::xlsx_safe(std::string(40000, 'a')).size(), 32767u);
}

}  // namespace
}  // namespace telvane::testing_results
