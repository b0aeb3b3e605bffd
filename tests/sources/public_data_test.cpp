/*
 * Loads lists of registered online sellers from CSV and XLSX files into the public_biz table and
 * looks companies up in it. The import tests write a file into a temporary folder, run import_file
 * on an open database and read the table back with SQL. Rows are tagged with the file's name
 * without its extension, and that tag decides what a later import replaces. The matching test goes
 * one step further and compares ledger companies with the imported rows. Header recognition and
 * the domain cell are also tested directly, without a database.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <iconv.h>
#include <xlsxwriter.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "kit/evidence_builders.h"
#include "kit/temp_dir.h"
#include "pipeline/public_ledger.h"
#include "sources/public_data.h"
#include "store/db.h"
#include "util/dates.h"
#include "util/errors.h"

namespace telvane {
namespace {

using kit::ledger_company;
using kit::TempDir;
using pipeline::import_file;
using sources::match_company;

// The rows in the tests below depend on this order of twelve columns. Counting from 0, column 7 is
// the location of the server, 10 the plain address and 11 the road-name address, so a loader that
// takes the first column mentioning a location would pick the wrong one.
const char* const kHeader =
    "번호,상호,대표자명,사업자등록번호,전화번호,전자우편,인터넷도메인,호스트서버소재지,업소상태,신고일자,"
    "사업장소재지,사업장소재지(도로명)";

// Test sources are UTF-8, so CP949 input has to be produced at run time. The output buffer is
// generous, as CP949 needs at most two bytes for a character.
std::string to_cp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  // iconv takes a pointer to non-const input although it does not write through it.
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1));
  // iconv lowers out_left by what it wrote, so the difference is the real length and the zero
  // padding is cut off.
  out.resize(out.size() - out_left);
  return out;
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  // Binary mode keeps the bytes exactly as given, including the BOM, CP949 text and line ends. The
  // stream is flushed and closed on return, before an import reads the file.
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The folder is declared before the connection, which opens a database inside it. Members are
// destroyed in reverse, so the database is closed before the folder goes.
class PublicDataTest : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name) const { return dir / name; }
  // The argument is pasted in as a raw SQL condition; the default of 1 is true for each row and
  // counts the whole table.
  std::int64_t rows(const std::string& where = "1") {
    return con.execAndGet("SELECT COUNT(*) FROM public_biz WHERE " + where).getInt64();
  }

  TempDir dir;
  SQLite::Database con = store::connect(dir.path() / "data" / "companies.db");
};

TEST_F(PublicDataTest, CsvWithTitleLinesLoadsFromTheHeaderOn) {
  // A BOM and two title lines come before the header, one of them with commas of its own, so the
  // header must be found by its column names and not by its position.
  std::string text =
      std::string("\xEF\xBB\xBF") +
      "통신판매사업자 현황\n"
      "기준일자: 2024-01-31,,,\n" +
      kHeader + "\n" +
      "1,㈜한빛 소프트,김 철수,123-45-67890,02-555-1234,a@b.kr,\"hanbit.co.kr, hanbit.kr\",서버 주소,"
      "통신판매업 신고,20200101,서울특별시 강남구 역삼동 1,서울특별시 강남구 테헤란로 10\n"
      "2,가나다,이**,,010-****-1234,,,,폐업,20190101,부산광역시 해운대구 우동 1,\n"
      "3,,빈이름,,,,,,,,,\n"
      "4,짧은행,박영희\n";
  write_file(file("서울_통신판매.csv"), text);
  // Four data rows are given, but the third has no company name and is not loaded.
  EXPECT_EQ(import_file(con, file("서울_통신판매.csv")), 3);

  SQLite::Statement q(
      con,
      "SELECT name, name_norm, ceo_norm, bizno, phone, email, domain, address, biz_status, reg_date, "
      "source_file, imported_at FROM public_biz ORDER BY id");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "㈜한빛 소프트");
  // The normalised forms lose the ㈜ sign and inner spaces, while the name column keeps the
  // original spelling. Matching works with differently written names because of this.
  EXPECT_EQ(q.getColumn(1).getString(), "한빛소프트");
  EXPECT_EQ(q.getColumn(2).getString(), "김철수");
  EXPECT_EQ(q.getColumn(3).getString(), "123-45-67890");
  EXPECT_EQ(q.getColumn(4).getString(), "02-555-1234");
  EXPECT_EQ(q.getColumn(5).getString(), "");  // e-mail addresses are not loaded
  // The cell is quoted in the file, so its comma does not start a new column.
  EXPECT_EQ(q.getColumn(6).getString(), "hanbit.co.kr, hanbit.kr");
  EXPECT_EQ(q.getColumn(7).getString(), "서울특별시 강남구 테헤란로 10");  // the road-name address
  EXPECT_EQ(q.getColumn(8).getString(), "통신판매업 신고");
  EXPECT_EQ(q.getColumn(9).getString(), "20200101");
  EXPECT_EQ(q.getColumn(10).getString(), "서울_통신판매");
  // The tag is the file name without .csv.
  EXPECT_EQ(q.getColumn(11).getString(), util::today());
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "가나다");
  EXPECT_EQ(q.getColumn(4).getString(), "");  // masked number
  EXPECT_EQ(q.getColumn(7).getString(), "");  // empty road address is still the address column
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "짧은행");  // cells beyond the row's end are empty
  EXPECT_EQ(q.getColumn(4).getString(), "");
  EXPECT_FALSE(q.executeStep());
}

// Importing 서울 a second time leaves 2 rows and not 4, because rows with the same tag are replaced.
// 부산 has another tag and is untouched.
TEST_F(PublicDataTest, SameFileNameReplacesOtherRegionsStay) {
  std::string seoul = std::string(kHeader) + "\n1,가,홍길동,,,,,,,,,\n2,나,홍길동,,,,,,,,,\n";
  std::string busan = std::string(kHeader) + "\n1,다,홍길동,,,,,,,,,\n";
  write_file(file("서울.csv"), seoul);
  write_file(file("부산.csv"), busan);
  EXPECT_EQ(import_file(con, file("서울.csv")), 2);
  EXPECT_EQ(import_file(con, file("부산.csv")), 1);
  EXPECT_EQ(import_file(con, file("서울.csv")), 2);
  EXPECT_EQ(rows("source_file = '서울'"), 2);
  EXPECT_EQ(rows("source_file = '부산'"), 1);
}

// The syllable 똠 exists in CP949 but not in plain EUC-KR, so a decoder for the narrower set would
// fail on this name. The upper-case extension must be accepted as well.
TEST_F(PublicDataTest, Cp949FileIsDecoded) {
  write_file(file("경기.CSV"),
             to_cp949(std::string(kHeader) + "\n1,똠방각하 상회,홍길동,,031-214-5873,,,,,,,\n"));
  EXPECT_EQ(import_file(con, file("경기.CSV")), 1);
  EXPECT_EQ(con.execAndGet("SELECT name FROM public_biz").getString(), "똠방각하 상회");
  EXPECT_EQ(con.execAndGet("SELECT phone FROM public_biz").getString(), "031-214-5873");
}

// The cases are bytes valid in neither encoding, readable text with the wrong columns, and an
// empty file. Each reuses the name of a file already loaded, so old rows may be removed only once
// the new file has proved readable.
TEST_F(PublicDataTest, UnreadableFilesStopWithTheirMessageAndKeepEarlierRows) {
  write_file(file("대구.csv"), std::string(kHeader) + "\n1,가,홍길동,,,,,,,,,\n");
  ASSERT_EQ(import_file(con, file("대구.csv")), 1);

  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"\xFF\xFE\xFF\x80,\xFF\n", "대구.csv: 글자 인코딩을 읽을 수 없습니다 (UTF-8/CP949 아님)."},
      {"이름,주소\n가,서울\n",
       "대구.csv: '상호'와 '대표자명' 열을 찾지 못했습니다. 통신판매사업자 파일이 맞는지 확인하세요."},
      {"", "대구.csv: '상호'와 '대표자명' 열을 찾지 못했습니다. 통신판매사업자 파일이 맞는지 확인하세요."},
  };
  for (const auto& c : cases) {
    write_file(file("대구.csv"), c.bytes);
    try {
      import_file(con, file("대구.csv"));
      // Records the failure and carries on, so the row count below and the remaining cases still
      // run.
      ADD_FAILURE() << "no stop for " << c.message;
    } catch (const util::OrderlyStop& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(rows("source_file = '대구'"), 1);
  }
}

TEST_F(PublicDataTest, DamagedWorkbookStopsWithTheFileName) {
  write_file(file("강원.csv"), std::string(kHeader) + "\n1,가,홍길동,,,,,,,,,\n");
  ASSERT_EQ(import_file(con, file("강원.csv")), 1);
  // The content starts with the ZIP signature that real workbooks have, then breaks off into plain
  // text. It shares its tag with the CSV loaded before, whose row must survive.
  write_file(file("강원.xlsx"), "PK\x03\x04 this is not a workbook");
  try {
    import_file(con, file("강원.xlsx"));
    FAIL() << "no stop";
  } catch (const util::OrderlyStop& e) {
    // Only the file name at the front is fixed; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("강원.xlsx: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(PublicDataTest, XlsxFirstSheetWithNumbersAsText) {
  auto path = file("제주.xlsx");
  lxw_workbook* wb = workbook_new(path.string().c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "목록");
  worksheet_write_string(ws, 0, 0, "제주 통신판매사업자", nullptr);
  const char* headers[] = {"상호", "대표자명", "사업자등록번호", "대표전화", "도메인명", "소재지"};
  // The header goes into row 2, below a title and a blank row that have to be skipped.
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 2, c, headers[c], nullptr);
  worksheet_write_string(ws, 3, 0, "한라 상사", nullptr);
  worksheet_write_string(ws, 3, 1, "고순자", nullptr);
  // The cell holds a floating-point number, as spreadsheets store it. It must come back as the ten
  // plain digits, without an exponent or a decimal part.
  worksheet_write_number(ws, 3, 2, 6161234567, nullptr);
  worksheet_write_string(ws, 3, 3, "064-712-3456", nullptr);
  worksheet_write_string(ws, 3, 5, "제주특별자치도 제주시 중앙로 1", nullptr);
  workbook_add_worksheet(wb, "다른시트");
  // The file is written out by the close, so the import cannot come any earlier.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  EXPECT_EQ(import_file(con, path), 1);
  SQLite::Statement q(con, "SELECT name_norm, bizno, phone, address, source_file FROM public_biz");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "한라상사");
  EXPECT_EQ(q.getColumn(1).getString(), "6161234567");
  EXPECT_EQ(q.getColumn(2).getString(), "064-712-3456");
  EXPECT_EQ(q.getColumn(3).getString(), "제주특별자치도 제주시 중앙로 1");
  EXPECT_EQ(q.getColumn(4).getString(), "제주");
}

TEST_F(PublicDataTest, ManyRowsCrossTheInsertBatches) {
  std::string text = std::string(kHeader) + "\n";
  // Two full batches and 345 rows more, so the count is right only if the last, partly filled
  // batch is written too.
  const int n = static_cast<int>(pipeline::kPublicInsertBatch) * 2 + 345;
  for (int i = 0; i < n; ++i) text += std::to_string(i) + ",회사" + std::to_string(i) + ",대표,,,,,,,,,\n";
  write_file(file("전국.csv"), text);
  EXPECT_EQ(import_file(con, file("전국.csv")), n);
  EXPECT_EQ(rows(), n);
}

TEST(PublicColumnsTest, HeaderRules) {
  using sources::detail::find_public_columns;
  // Spaces inside a header do not matter, and a longer name such as the business number with an
  // added (법인) still matches. The address search passes over the server at 8 and the plain address
  // at 9 and settles on the road-name column at 10.
  auto c = find_public_columns({"상 호", "대표자 성명", "사업자등록번호(법인)", "전화", "E-mail", "도메인",
                                "운영상태", "등록일", "호스트서버 소재지", "소재지 주소", "도로명 주소"});
  EXPECT_EQ(c.name, 0);
  EXPECT_EQ(c.ceo, 1);
  EXPECT_EQ(c.bizno, 2);
  EXPECT_EQ(c.phone, 3);
  EXPECT_EQ(c.email, 4);
  EXPECT_EQ(c.domain, 5);
  EXPECT_EQ(c.biz_status, 6);
  EXPECT_EQ(c.reg_date, 7);
  EXPECT_EQ(c.address, 10);
  EXPECT_TRUE(c.is_header());

  // Without a road-name column: the first address column that is not the server's.
  auto d = find_public_columns({"업체명", "대표자", "서버주소", "호스트 소재지", "사업장 주소", "주소2"});
  // Columns 2 and 3 both belong to the server, so 4 is the first one left, and it beats 5 by
  // coming earlier.
  EXPECT_EQ(d.address, 4);
  // The first matching column wins; exact names are exact.
  auto e = find_public_columns({"상호명", "상호", "대표자명", "전화번호(대표)", "대표전화"});
  EXPECT_EQ(e.name, 0);
  // The name with (대표) added at index 3 is not accepted for the phone, so the exact one at 4 is
  // used.
  EXPECT_EQ(e.phone, 4);
  // A header needs both a company and a representative column, and 성명 by itself does not count as
  // the latter.
  EXPECT_FALSE(find_public_columns({"상호", "성명"}).is_header());
}

TEST(PublicHomepageTest, DomainCellAsUrl) {
  using sources::detail::homepage_of;
  EXPECT_EQ(homepage_of("hanbit.co.kr, hanbit.kr"), "http://hanbit.co.kr");
  EXPECT_EQ(homepage_of(" www.a.kr "), "http://www.a.kr");
  EXPECT_EQ(homepage_of("https://a.kr"), "https://a.kr");
  EXPECT_EQ(homepage_of(""), "");
}

TEST_F(PublicDataTest, MatchGradesAndReasons) {
  std::string text =
      std::string(kHeader) + "\n" +
      "1,가나다상사,홍길동,111-22-33333,02-555-1234,,ganada.kr,,정상영업,,,서울특별시 강남구 테헤란로 10\n" +
      "2,라마바,김영희,,031-222-3333,,,,,,,경기도 수원시 영통구 광교로 5\n" +
      "3,사아자,이철수,,,,,,폐업,,,부산광역시 해운대구 해운대로 1\n" +
      "4,같은이름,박일,,02-111-2222,,,,,,,서울특별시 종로구 종로 1\n" +
      "5,같은이름,박일,,02-333-4444,,,,,,,서울특별시 종로구 종로 1\n";
  write_file(file("목록.csv"), text);
  ASSERT_EQ(import_file(con, file("목록.csv")), 5);

  struct Case {
    const char* what;
    store::Company company;
    std::string confidence;  // empty: no match
    std::string reason;
  };
  const std::string prefix = "공정위 통신판매사업자 정보와 일치: ";
  // An equal name is never enough by itself: it takes the representative, the business number or
  // the full road address to get 중, and two of them together to get 상. Sharing only the district
  // gives no match. Business numbers are compared without their hyphens, 서울 agrees with 서울특별시, and
  // a differing address does not cancel a matching representative.
  const Case cases[] = {
      {"name, ceo and road address", ledger_company("(주)가나다상사", "홍길동", "서울 강남구 테헤란로 10"),
       "상", prefix + "대표자, 주소"},
      {"name and ceo only", ledger_company("가나다상사", "홍길동", "대전광역시 유성구 대학로 1"), "중",
       prefix + "대표자"},
      {"name and district only", ledger_company("가나다상사", "", "서울특별시 강남구 역삼로 2"), "", ""},
      {"business number written differently", ledger_company("가나다상사", "", "", "1112233333"), "중",
       prefix + "사업자번호"},
      {"ceo and business number", ledger_company("가나다상사", "홍길동", "", "111-22-33333"), "상",
       prefix + "대표자, 사업자번호"},
      {"road address alone scores two", ledger_company("라마바", "", "경기도 수원시 영통구 광교로 5"), "중",
       prefix + "주소"},
      {"unknown name", ledger_company("없는회사", "홍길동", ""), "", ""},
  };
  for (const auto& c : cases) {
    auto m = match_company(con, c.company);
    if (c.confidence.empty()) {
      EXPECT_FALSE(m.has_value()) << c.what;
      // There is no match to look into, and the checks below would read an empty optional.
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.what;
    EXPECT_EQ(records::grade_word(m->confidence), c.confidence) << c.what;
    EXPECT_EQ(m->reason, c.reason) << c.what;
    EXPECT_EQ(m->email, "");
  }

  auto full = match_company(con, ledger_company("가나다상사", "홍길동", "서울 강남구 테헤란로 10"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->phone, "02-555-1234");
  EXPECT_EQ(full->homepage, "http://ganada.kr");
  EXPECT_EQ(full->bizno, "111-22-33333");
  EXPECT_EQ(full->address, "서울특별시 강남구 테헤란로 10");
  // This row's status is 정상영업, which adds no note; the closed business below does get one.
  EXPECT_EQ(full->note, "");

  auto closed = match_company(con, ledger_company("사아자", "이철수", ""));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->note, "공공데이터상 업소상태: 폐업");

  auto tie = match_company(con, ledger_company("같은이름", "박일", ""));
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->phone, "02-111-2222");  // on a tie the first row wins
}

}  // namespace
}  // namespace telvane
