// A day that meets bad input and a dead service, through the real telcon process: a
// password-protected list next to the good one, and a NAVER_BASE_URL where nothing listens. The
// run stops with clear Korean messages, keeps the good list and postpones no company.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/fake_service.h"
#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/paths.h"
#include "util/dates.h"
#include "world.h"

namespace telvane::e2e {
namespace {

namespace fs = std::filesystem;

// An address on loopback where nothing listens.
std::string closed_loopback_url() {
  std::string url;
  {
    kit::FakeService gone;
    url = gone.base_url();
  }
  return url;
}

// An encrypted workbook as Excel saves it: an OLE container holding an EncryptionInfo stream.
void write_locked_workbook(const fs::path& path) {
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  std::string encryption_info;
  for (char c : std::string("EncryptionInfo")) encryption_info += std::string{c, '\0'};
  std::ofstream(path, std::ios::binary)
      << ole + std::string(70000, '\0') + encryption_info + std::string(512, '\0');
}

TEST(HostileDay, LockedListAndDeadNaverStopClearlyAndPostponeNothing) {
  sim::World world;
  kit::TempDir dir;
  const std::string dead_naver = closed_loopback_url();
  {
    std::ofstream env(dir.path() / ".env");
    for (const auto& line : world.env_lines())
      if (line.rfind("NAVER_BASE_URL=", 0) != 0) env << line << "\n";
    env << "NAVER_BASE_URL=" << dead_naver << "\n";
    env << "INPUT_DIR=input\nOUTPUT_DIR=output\n" << kit::kQuickDaySettings;
  }
  world.write_company_list(dir.path() / "input" / store::u8path("좋은_명단.xlsx"));
  write_locked_workbook(dir.path() / "input" / store::u8path("잠긴_명단.xlsx"));
  const std::string today = util::today();

  kit::Program telcon = kit::isolated_program(TELCON_PATH, dir.path());
  telcon.cwd = dir.path();
  telcon.timeout_seconds = 240;
  kit::ProgramResult run = kit::run_program(telcon, {"run"}, kit::OutputFiles{dir.path() / "run.log", {}});
  ASSERT_FALSE(run.timed_out) << run.out;

  // The locked list is named as such and moved aside with the run's date.
  EXPECT_NE(run.out.find("암호가 걸린 파일이라 읽을 수 없습니다"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir.path() / "input" / store::u8path("읽지못한파일") /
                         store::u8path(today + "_잠긴_명단.xlsx")))
      << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "input" / store::u8path("잠긴_명단.xlsx")));
  // The stop names the service and the setting to check.
  EXPECT_NE(run.out.find("[네이버 연결 오류] 네이버 검색(" + dead_naver + ")"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("NAVER_BASE_URL 설정을 확인하세요"), std::string::npos) << run.out;

  SQLite::Database db((dir.path() / "data" / "companies.db").string());
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  // The good list is in the ledger.
  SQLite::Statement named(db, "SELECT COUNT(*) FROM companies WHERE name = ?");
  int imported = 0;
  for (const auto& c : world.companies()) {
    named.bind(1, c.listed.name);
    named.executeStep();
    imported += named.getColumn(0).getInt() > 0 ? 1 : 0;
    named.reset();
  }
  EXPECT_GT(imported, 0);
  EXPECT_GE(imported * 10, static_cast<int>(world.companies().size()) * 9) << imported;
  // Nothing was postponed: every company is still due today at the latest. A corporation listed
  // without its registration number waits for the office at import, before any search.
  SQLite::Statement later(
      db, "SELECT name, next_check FROM companies WHERE next_check > ? AND status <> '법인확인필요'");
  later.bind(1, today);
  while (later.executeStep())
    ADD_FAILURE() << later.getColumn(0).getString() << " moved to " << later.getColumn(1).getString();
}

}  // namespace
}  // namespace telvane::e2e
