// `public` and `verify` run for real by the console program: what they print and leave.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "kit/fake_web.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/paths.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Runs the built console program as a separate process on a throwaway home folder and checks its
// exit code, its output and what it leaves on disk. The cases prepare that home from outside: they
// insert rows straight into the ledger, drop files in `public_data` or serve pages from a local
// site, then call `run()` with the command's arguments. Ledger connections opened here sit in
// inner blocks, so they are closed before the program starts.
class SideCommandsTest : public ::testing::Test {
 protected:
  SideCommandsTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(root / "home");
    telcon = kit::isolated_program(TELCON_PATH, root / "home");
    telcon.env["FETCH_ALLOW_PRIVATE"] = "1";  // the fake sites are on loopback
    telcon.timeout_seconds = 120;
  }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, root / "scratch");
  }
  fs::path home() const { return root / "home"; }

  kit::TempDir root;
  kit::Program telcon;
};

TEST_F(SideCommandsTest, PublicLoadsTheFolderAndPrintsWhatItApplied) {
  // With nothing to load, all counts are 0. The case later writes into `public_data` without
  // creating it, unlike the unreadable-file case, which has no earlier run and makes the folder
  // itself.
  auto r = run({"public"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("공공데이터 0건 적재 → 확보 0, 일부 0, 사람확인 0\n"), std::string::npos) << r.out;

  {
    auto db = store::connect(home() / "data" / "companies.db");
    // The ledger keeps the business number as bare digits while the register below writes
    // 123-45-67890, so the match behind 확보 1 has to hold across the hyphens.
    kit::insert_row(db, "companies",
                    {{"name", "가나상사"},
                     {"name_norm", "가나상사"},
                     {"ceo", "홍길동"},
                     {"ceo_norm", "홍길동"},
                     {"bizno", "1234567890"},
                     {"first_seen", "2026-01-05"},
                     {"status", "미확보"},
                     {"next_check", "2026-01-05"}});
  }
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the program reads it.
  std::ofstream(home() / "public_data" / "reg.csv", std::ios::binary)
      << "상호,대표자명,사업자등록번호,전화번호\n가나상사,홍길동,123-45-67890,02-3142-7788\n";
  r = run({"public"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("공공데이터 1건 적재 → 확보 1, 일부 0, 사람확인 0\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(home() / "public_data" / "reg.csv"));
}

TEST_F(SideCommandsTest, PublicStopsOnAnUnreadableFileWithItsNameAndKeepsIt) {
  fs::create_directories(home() / "public_data");
  std::ofstream(home() / "public_data" / "bad.csv", std::ios::binary) << "아무,열\n1,2\n";
  const auto r = run({"public"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("bad.csv: '상호'와 '대표자명' 열을 찾지 못했습니다."), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(home() / "public_data" / "bad.csv"));
}

TEST_F(SideCommandsTest, VerifyReadsThePagesAgainAndListsTheRemovedNumbers) {
  kit::FakeWebSite site;
  // No page is set for `/gone`, so the number recorded there cannot be seen again.
  site.page("/kept", "<html><body><footer>상담 010-5932-8174</footer></body></html>");
  {
    auto db = store::connect(home() / "data" / "companies.db");
    auto holder = [&](const std::string& name, const std::string& mobile, const std::string& path) {
      const auto id = kit::insert_row(db, "companies",
                                      {{"name", name},
                                       {"name_norm", name},
                                       {"first_seen", "2026-01-05"},
                                       {"status", "확보완료"},
                                       {"phone", "02-3142-7788"},
                                       {"mobile", mobile},
                                       {"mobile_src", "홈페이지"},
                                       {"found_at", "2026-01-05"},
                                       {"next_check", "2027-01-05"}});
      // `snippet_url` ties the mobile to the page it came from, which decides whether the number
      // is seen again.
      kit::insert_row(db, "findings",
                      {{"company_id", std::to_string(id)},
                       {"run_date", "2026-01-05"},
                       {"source", "정밀조회"},
                       {"verdict", "확보완료"},
                       {"mobile", mobile},
                       {"snippet_url", site.url(path)}});
      // Missed once already: a second miss removes it.
      kit::insert_row(db, "num_checks",
                      {{"company_id", std::to_string(id)},
                       {"number", mobile},
                       {"last_checked", "2026-01-05"},
                       {"misses", "1"},
                       {"last_result", "없음 2026-01-06"}});
    };
    holder("가나상사", "010-4821-3956", "/gone");
    holder("나다상사", "010-5932-8174", "/kept");
  }
  // A limit of 0 checks nothing and sends no request, so both numbers still stand at one miss for
  // the full run below.
  auto r = run({"verify", "--limit", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("다시 확인 0개 → 그대로 0, 처음 안 보임 0, 지움 0, 확인 못 함 0\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(site.count(), 0u);

  r = run({"verify"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // 010-5932-8174 is still on its page and stays; 010-4821-3956 goes from one miss to two and is
  // removed, hence 그대로 1 and 지움 1.
  EXPECT_NE(
      r.out.find(
          "다시 확인 2개 → 그대로 1, 처음 안 보임 0, 지움 1, 확인 못 함 0\n  지움: 가나상사 010-4821-3956\n"),
      std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace telvane
