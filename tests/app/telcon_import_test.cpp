// `telcon import` on a folder of realistic lists, run as the real program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <SQLiteCpp/SQLiteCpp.h>

#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"

namespace telvane::pipeline {
namespace {

namespace fs = std::filesystem;
using kit::TempDir;
using kit::TextSheet;

// Standard output and error together in `out`.
kit::ProgramResult run_telcon(const fs::path& home, const std::vector<std::string>& args) {
  const kit::Program telcon = kit::isolated_program(TELCON_PATH, home);
  return kit::run_program(telcon, args, kit::OutputFiles{home / "telcon_output.txt", {}});
}

// Keeps the lines that have the prefix at their very start, in printed order and without their
// line ends, so a test can compare whole lines or take the last one.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Fills the folder with one case per file: three readable lists, a broken file, an Excel lock file
// and a list in a subfolder. The test calls it twice, and the second call puts back the files the
// first import moved away.
void write_lists(const fs::path& input) {
  // Two lines stand above the real header, so the header has to be searched for. The dates come in
  // two spellings, and one representative's name is masked.
  kit::write_text_workbook(
      input / store::u8path("1_법인설립.xlsx"),
      {TextSheet{
          "10월",
          {{"2026년 10월 설립 현황"},
           {"", "", "", "", "(자료: 등기소)"},
           {"No", "법인명", "대표이사", "본점소재지", "설립일자", "자본금"},
           {"1", "주식회사 한빛소프트", "김**", "서울특별시 강남구 테헤란로 1", "2026.10.01", "10000000"},
           {"2", "(주)바다건설", "박영수", "부산광역시 해운대구 센텀로 5", "20261002", "50000000"}}}});
  // The header words and their order differ from the first list. The rows cover a company already
  // listed, a sole trader told by the business number, a company with no number, and a row with no
  // name.
  kit::write_text_workbook(
      input / store::u8path("2_거래처.xlsx"),
      {TextSheet{"거래처",
                 {{"상호명", "대표자 성명", "대표전화", "사업자 등록 번호", "업태", "사업장 소재지"},
                  {"주식회사 한빛소프트", "김철수", "02-000-0000", "120-81-11111", "소프트웨어", ""},
                  {"동네분식", "최영희", "", "120-05-22222", "음식점", "서울 마포구 독막로 3"},
                  {"미래상사", "정민", "", "", "도소매", "대전광역시 서구 둔산로 7"},
                  {"", "", "02-123-4567", "", "", ""}}}});
  // There is no header row here, so the meaning of the columns has to come from their position.
  kit::write_text_workbook(
      input / store::u8path("3_주소록.xlsx"),
      {TextSheet{"Sheet1",
                 {{"가온테크 주식회사", "이가온", "제조", "경기도 수원시 영통구 광교로 10"},
                  {"나래산업(주)", "윤나래", "제조", "인천광역시 연수구 송도로 20"}}}});
  std::ofstream(input / store::u8path("4_깨진파일.xlsx")) << "엑셀에서 저장하다 만 파일";
  // Excel gives its lock files the "~$" prefix. This one is a readable workbook, so it has to be
  // passed over because of its name.
  kit::write_text_workbook(input / store::u8path("~$2_거래처.xlsx"), {TextSheet{"S", {{"상호"}, {"잠금"}}}});
  fs::create_directories(input / store::u8path("보관"));
  kit::write_text_workbook(input / store::u8path("보관") / "old.xlsx",
                           {TextSheet{"S", {{"상호"}, {"(주)옛날"}}}});
}

TEST(TelconImport, RealisticFolderThenTheSameListsAgain) {
  TempDir home;
  const fs::path input = home.path() / "input";
  fs::create_directories(input);
  write_lists(input);

  auto first = run_telcon(home.path(), {"import"});
  ASSERT_EQ(first.exit_code, 0) << first.out;
  const std::string today = util::today();

  auto warnings = lines_starting(first.out, "경고: ");
  // Row 5 counts the header as row 1: three companies are on rows 2 to 4, and the row without a
  // name comes next.
  const std::vector<std::string> expected = {
      "경고: 2_거래처.xlsx / 거래처 5행: 상호가 비어 있어 건너뜀",
      "경고: 2_거래처.xlsx: 개인사업자·단체 1곳은 대상이 아니라 등록하지 않음 (사업자등록번호 기준)",
      "경고: 2_거래처.xlsx: 법인인지 확인할 수 없는 1곳은 '법인확인필요'로 등록하고 조회하지 않음 "
      "(사업자등록번호 "
      "열을 넣거나, 파일 이름에 '법인'을 넣거나, 결과 파일 '법인확인' 시트에서 확인)",
      "경고: 3_주소록.xlsx / Sheet1: 제목 줄이 없어 A~D열을 상호·대표자·주요사업·주소로 읽음 (2행)",
  };
  // The one extra warning is for the broken file. Its text ends with a reason in brackets, so only
  // its beginning is compared below.
  ASSERT_EQ(warnings.size(), expected.size() + 1) << first.out;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(warnings[i], expected[i]);
  EXPECT_EQ(warnings.back().rfind("경고: 4_깨진파일.xlsx: 엑셀 파일로 읽을 수 없어 등록하지 않음 (", 0), 0u);
  // Two new companies come from the first list, one from the second and two from the third. The
  // one update is 한빛소프트, met again in the second list.
  EXPECT_EQ(lines_starting(first.out, "신규 ").back(), "신규 5곳 등록, 기존 1곳 갱신");
  EXPECT_NE(first.out.find("업체 리스트 등록: 3_주소록.xlsx (신규 5, 기존 갱신 누적 1)"), std::string::npos);

  {
    SQLite::Database db((home.path() / "data" / "companies.db").string());
    SQLite::Statement q(
        db,
        "SELECT name, ceo, status, needs_detail, next_check, first_seen, source_file, corp_type, "
        "detail_reason, bizno, address FROM companies ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (q.executeStep()) {
      std::vector<std::string> r;
      for (int i = 0; i < 11; ++i) r.push_back(q.getColumn(i).getString());
      rows.push_back(r);
    }
    // A company whose type is unconfirmed gets this far-off date and needs_detail 0, which keeps
    // it out of the due checks.
    const std::string never = "9999-12-31";
    const std::vector<std::vector<std::string>> want = {
        {"주식회사 한빛소프트", "김철수", "미확보", "1", today, "2026-10-01", "1_법인설립.xlsx", "법인",
         "신규", "120-81-11111", "서울특별시 강남구 테헤란로 1"},
        {"(주)바다건설", "박영수", "미확보", "1", today, "2026-10-02", "1_법인설립.xlsx", "법인", "신규", "",
         "부산광역시 해운대구 센텀로 5"},
        {"미래상사", "정민", "법인확인필요", "0", never, today, "2_거래처.xlsx", "확인필요", "신규", "",
         "대전광역시 서구 둔산로 7"},
        {"가온테크 주식회사", "이가온", "미확보", "1", today, today, "3_주소록.xlsx", "법인", "신규", "",
         "경기도 수원시 영통구 광교로 10"},
        {"나래산업(주)", "윤나래", "미확보", "1", today, today, "3_주소록.xlsx", "법인", "신규", "",
         "인천광역시 연수구 송도로 20"},
    };
    EXPECT_EQ(rows, want);
  }
  // A list that was read is moved, not copied, and gets the day in front of its name; the
  // unreadable file goes to a folder of its own.
  for (const char* name : {"1_법인설립.xlsx", "2_거래처.xlsx", "3_주소록.xlsx"}) {
    EXPECT_FALSE(fs::exists(input / store::u8path(name))) << name;
    EXPECT_TRUE(fs::exists(input / store::u8path("처리완료") / store::u8path(today + "_" + name))) << name;
  }
  EXPECT_TRUE(fs::exists(input / store::u8path("읽지못한파일") / store::u8path(today + "_4_깨진파일.xlsx")));
  EXPECT_TRUE(fs::exists(input / store::u8path("~$2_거래처.xlsx")));
  EXPECT_TRUE(fs::exists(input / store::u8path("보관") / "old.xlsx"));

  // The same lists dropped again: every company is updated, none duplicated, no broken file.
  fs::remove(input / store::u8path("~$2_거래처.xlsx"));
  // The lists moved by the first run still lie in 처리완료 under the same dated names, so the second
  // import also has to cope with names already taken.
  write_lists(input);
  fs::remove(input / store::u8path("4_깨진파일.xlsx"));
  auto second = run_telcon(home.path(), {"import"});
  ASSERT_EQ(second.exit_code, 0) << second.out;
  // Six rows match stored companies, two from each list, yet 한빛소프트 is in two lists, so the ledger
  // still holds five.
  EXPECT_EQ(lines_starting(second.out, "신규 ").back(), "신규 0곳 등록, 기존 6곳 갱신");
  SQLite::Database db((home.path() / "data" / "companies.db").string());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM companies").getInt(), 5);
}

}  // namespace
}  // namespace telvane::pipeline
