// `diagnose` run for real by the console program while another run holds the lock.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "kit/fake_judge_server.h"
#include "kit/fake_naver.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/paths.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Puts one company in the ledger and points both services the program calls at loopback fakes, so
// a test only starts the program and reads what came back.
class DiagnoseCommandTest : public ::testing::Test {
 protected:
  DiagnoseCommandTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(home() / "data");
    telcon.executable = TELCON_PATH;
    // The fakes are members, so they are already listening when this body asks for their
    // addresses.
    telcon.env = {{"TELVANE_HOME", home().string()},
                  {"NAVER_CLIENT_ID", "id"},
                  {"NAVER_CLIENT_SECRET", "secret"},
                  {"NAVER_BASE_URL", naver.base_url()},
                  {"JUDGE_MODE", "server"},
                  {"JUDGE_SERVER_URL", server.base_url()},
                  {"FETCH_INTERVAL", "0"}};
    // A folder set in the shell that runs the tests would otherwise be inherited and could lead
    // the program away from home().
    telcon.unset = {"TELVANE_WORK_DIR", "DATA_DIR", "LOG_DIR", "PUBLIC_DATA_DIR"};
    telcon.timeout_seconds = 120;
    // The connection is local to the constructor and closes at its end, before a test starts the
    // program on the same ledger.
    auto db = store::connect(home() / "data" / "companies.db");
    kit::add_company(db, "가나상사", {{"ceo", "홍길동"}, {"address", "서울특별시 마포구 양화로 12"}});
  }
  fs::path home() const { return root / "home"; }

  kit::TempDir root;
  kit::FakeNaver naver;
  kit::FakeJudgeServer server;
  kit::Program telcon;
};

TEST_F(DiagnoseCommandTest, RunsBesideAHeldLockAndSavesTheTextWithoutTouchingTheJudge) {
  // This test process is alive: its id holds the lock as a running command would.
  std::ofstream(home() / "data" / "run.lock") << getpid();
  // One name is in the ledger and one is not; the unknown one gets its own line and does not turn
  // the exit code into a failure.
  const auto r = kit::run_program(telcon, {"diagnose", "가나상사", "없는상사"}, root / "scratch");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("### 가나상사 / 대표 홍길동 / 서울특별시 마포구 양화로 12\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("### 없는상사: 장부에 없음 (상호 철자를 확인하세요)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("네이버 호출 3회\n"), std::string::npos) << r.out;
  // JUDGE_MODE is server here, so a count of zero shows that diagnose leaves the judge alone even
  // when one is configured.
  EXPECT_EQ(server.count(), 0u);
  EXPECT_TRUE(fs::exists(home() / "data" / "run.lock"));

  const std::string marker = "진단 결과를 저장했습니다: ";
  const auto at = r.out.find(marker);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The path runs from the end of the marker to the end of that line. With the marker at 100, 40
  // bytes long, and the newline at 190, this takes 50 bytes from 140.
  const fs::path saved =
      store::u8path(r.out.substr(at + marker.size(), r.out.find('\n', at) - at - marker.size()));
  EXPECT_EQ(saved.parent_path(), home() / "logs");
  EXPECT_TRUE(fs::exists(saved));
}

TEST_F(DiagnoseCommandTest, WithoutANameTheCommandLineIsRefused) {
  const auto r = kit::run_program(telcon, {"diagnose"}, root / "scratch");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(naver.count(), 0u);
}

}  // namespace
}  // namespace telvane
