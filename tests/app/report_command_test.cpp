// `telcon report` run for real: the zip lands on the desktop (or in the per-user folder) and the
// command says where.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"

namespace telvane::testing {
namespace {

class ReportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp / "home";
    profile = tmp / "profile";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(profile / ".config");
    std::filesystem::create_directories(tmp / "scratch");
    telcon = kit::isolated_program(TELCON_PATH, home);
    telcon.env["HOME"] = profile.string();
    telcon.env["XDG_CONFIG_HOME"] = (profile / ".config").string();
    telcon.timeout_seconds = 60;
    std::ofstream(home / ".env") << "NAVER_CLIENT_SECRET=ReportCmdSecret123\n";
  }

  kit::ProgramResult run() { return kit::run_program(telcon, {"report"}, tmp / "scratch"); }

  // The one report zip in a folder.
  static std::filesystem::path report_in(const std::filesystem::path& dir) {
    std::filesystem::path found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".zip") found = e.path();
    return found;
  }

  kit::TempDir tmp;
  std::filesystem::path home, profile;
  kit::Program telcon;
};

TEST_F(ReportCommandTest, PrintsWhereTheZipWentAndTakesNoLock) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows always has its Desktop known folder, so the per-user fall-back cannot be shown";
#endif
  // Without a desktop the per-user folder takes it.
  auto r = run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto zip = report_in(home);
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(r.out, "문제 보고 파일: " + zip.string() + "\n");
  EXPECT_EQ(kit::read_file(zip).find("ReportCmdSecret123"), std::string::npos);

  std::filesystem::remove(zip);
  std::filesystem::create_directories(profile / "Desktop");
  std::filesystem::create_directories(home / "data");
  std::ofstream(home / "data" / "run.lock") << ::getpid();  // a live holder does not matter
  r = run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  zip = report_in(profile / "Desktop");
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(r.out, "문제 보고 파일: " + zip.string() + "\n");
  EXPECT_TRUE(report_in(home).empty());
}

}  // namespace
}  // namespace telvane::testing
