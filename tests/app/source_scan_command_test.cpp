// `source-scan` run for real by the console program: the two printed lines and the filled columns.
#include <gtest/gtest.h>

#include "kit/fake_web.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Runs the console program against a fresh home folder and checks both what it prints and what it
// leaves in the ledger. The constructor makes the folders, sets the environment, puts up one page
// on a fake site and stores three companies before a test body starts. A test then calls run() and
// compares the printed counts, the site's request count and the column read back by sources().
// Connections are local to the constructor and to sources(), so the test holds none open while the
// program runs.
class SourceScanCommandTest : public ::testing::Test {
 protected:
  SourceScanCommandTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(root / "home");
    telcon.executable = TELCON_PATH;
    telcon.env["TELVANE_HOME"] = (root / "home").string();
    telcon.env["FETCH_INTERVAL"] = "0";
    telcon.env["FETCH_ALLOW_PRIVATE"] = "1";  // the fake sites are on loopback
    telcon.unset = {"TELVANE_WORK_DIR", "DATA_DIR", "LOG_DIR", "PUBLIC_DATA_DIR"};
    telcon.timeout_seconds = 120;
    site.page("/list", "<html><body><footer>대표전화 02-3142-7788</footer></body></html>");
    auto db = ledger();
    holder(db, "가나상사", site.url("/list"));
    holder(db, "나다상사", site.url("/list"));
    // This evidence is plain text and no address, so the company is sorted as 공공데이터 without a page
    // request.
    holder(db, "다라상사", "공정위 통신판매사업자 정보");
  }
  SQLite::Database ledger() { return store::connect(root / "home" / "data" / "companies.db"); }
  static void holder(SQLite::Database& db, const std::string& name, const std::string& evidence_url) {
    kit::insert_row(db, "companies",
                    {{"name", name},
                     {"name_norm", name},
                     {"first_seen", "2026-01-05"},
                     {"status", "확보완료"},
                     {"phone", "02-3142-7788"},
                     {"evidence_url", evidence_url},
                     {"next_check", "2027-01-05"}});
  }
  std::string sources() {
    auto db = ledger();
    // The inner query fixes the id order. group_concat skips NULL, so COALESCE keeps an empty
    // place for a company not yet sorted.
    return kit::scalar(db,
                       "SELECT group_concat(COALESCE(phone_src, ''), ',') FROM (SELECT phone_src FROM "
                       "companies ORDER BY id)");
  }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, root / "scratch");
  }

  kit::TempDir root;
  kit::Program telcon;
  kit::FakeWebSite site;
};

TEST_F(SourceScanCommandTest, PrintsTheCountsLargestFirst) {
  const auto r = run({"source-scan"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("출처 유형 확인 3곳 (페이지 다시 읽음 1개)\n  기타사이트 2, 공공데이터 1\n"),
            std::string::npos)
      << r.out;
  // Two companies share this address, and one request serves both.
  EXPECT_EQ(site.count("/list"), 1u);
  EXPECT_EQ(sources(), "기타사이트,기타사이트,공공데이터");
}

TEST_F(SourceScanCommandTest, NoFetchWithALimitOnlyGuessesTheFirstCompanies) {
  const auto r = run({"source-scan", "2", "--no-fetch"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("출처 유형 확인 2곳 (페이지 다시 읽음 0개)\n  미분류 2\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(site.count(), 0u);
  // The limit of 2 takes the two lowest ids; the trailing comma is the third company, still unset.
  EXPECT_EQ(sources(), "미분류,미분류,");
}

TEST_F(SourceScanCommandTest, ALimitThatIsNoNumberIsRefusedAndChangesNothing) {
  const auto r = run({"source-scan", "열개"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(site.count(), 0u);
  EXPECT_EQ(sources(), ",,");
}

}  // namespace
}  // namespace telvane
