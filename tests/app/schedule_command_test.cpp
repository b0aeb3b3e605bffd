// `telcon schedule` run for real against this machine's crontab: register, report, remove.
// The user's crontab is borrowed (saved first, put back afterwards); a machine whose systemd user
// instance answers is left alone (the command would register a real timer there).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "kit/user_crontab.h"
#include "platform/command_runner.h"

namespace telvane::testing {
namespace {

using ::testing::HasSubstr;

// Runs the real program against the real crontab, with its home and configuration pointed into a
// temporary folder. The tests are skipped where that crontab cannot be borrowed.
class ScheduleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked before the crontab is touched, so a machine with a systemd user instance is left
    // without any change.
    if (real.run({{"systemctl", "--user", "show-environment"}, {}, 30}).ok())
      GTEST_SKIP() << "a systemd user instance answers here";
    crontab = std::make_unique<kit::BorrowedCrontab>();
    if (!crontab->unusable().empty()) GTEST_SKIP() << crontab->unusable();
    std::filesystem::create_directories(tmp / "home");
    telcon.executable = TELCON_PATH;
    telcon.env = {{"TELVANE_HOME", (tmp / "home").string()}, {"XDG_CONFIG_HOME", (tmp / "config").string()}};
    // Removed from the child's environment so that a value set on the developer's machine does not
    // reach the program.
    telcon.unset = {"TELVANE_WORK_DIR"};
    telcon.timeout_seconds = 60;
  }
  // Runs after a skip in SetUp too, where the pointer may still be empty; reset accepts that.
  void TearDown() override { crontab.reset(); }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, tmp.path());
  }
  std::string crontab_now() { return crontab->now(); }

  platform::SystemRunner real;
  std::unique_ptr<kit::BorrowedCrontab> crontab;
  kit::TempDir tmp;
  kit::Program telcon;
};

TEST_F(ScheduleCommandTest, RegistersReportsAndRemovesTheDailyRun) {
  // The cron line changes to this folder before it starts the program, so the expected text needs
  // it.
  const std::string program_dir = std::filesystem::path(TELCON_PATH).parent_path().string();

  auto r = run({"schedule", "--at", "6:15", "--weekdays"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "평일 6:15에 자동 조회합니다 (crontab: PC가 꺼져 있거나 절전 중이면 그날은 건너뜀)\n");
  // Cron puts the minute first, so 6:15 on weekdays becomes 15 6 * * 1-5. The line also carries
  // TELVANE_HOME, since cron does not start the job with the settings of this run, and ends with
  // the marker looked for below.
  EXPECT_THAT(crontab_now(),
              HasSubstr("15 6 * * 1-5 cd '" + program_dir + "' && TELVANE_HOME='" + (tmp / "home").string() +
                        "' '" + TELCON_PATH + "' 'run' >/dev/null 2>&1 # Telvane_자동조회\n"));

  r = run({"schedule"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, ::testing::StartsWith("다음 자동 조회: "));
  // The time was typed as 6:15 but is reported with two digits for the hour.
  EXPECT_THAT(r.out, ::testing::EndsWith(" 06:15\n"));

  r = run({"schedule", "--off"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "자동 조회를 껐습니다\n");
  EXPECT_THAT(crontab_now(), ::testing::Not(HasSubstr("Telvane_자동조회")));
  // Removing the entry must give back the earlier text exactly. Without an earlier crontab there
  // is nothing to compare with.
  if (crontab->had_crontab()) {
    EXPECT_EQ(crontab_now(), crontab->original());
  }

  r = run({"schedule"});
  EXPECT_EQ(r.out, "등록된 자동 조회가 없습니다\n");
  // Switching off twice is an error with status 1, while asking for the state of an absent
  // schedule is not.
  r = run({"schedule", "--off"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "등록된 자동 조회가 없습니다\n");
}

TEST_F(ScheduleCommandTest, ABadTimeIsRefusedAndNothingChanges) {
  const auto before = crontab_now();
  const auto r = run({"schedule", "--at", "7시 30분"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "시각은 HH:MM 형식으로 적어 주세요: '7시 30분'\n");
  EXPECT_EQ(crontab_now(), before);
  // Options that do not fit together exit with 2, unlike the badly written time above, which exits
  // with 1.
  EXPECT_EQ(run({"schedule", "--weekdays"}).exit_code, 2);
  EXPECT_EQ(run({"schedule", "--at", "7:30", "--off"}).exit_code, 2);
}

}  // namespace
}  // namespace telvane::testing
