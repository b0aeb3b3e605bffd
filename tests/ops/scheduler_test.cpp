// The daily run's schedule: the Windows task definition on its bytes, and the systemd timer and
// crontab line this system keeps instead, asserted as the argument vectors that would run.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/recording_runner.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "ops/user_timer.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"

namespace telvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Argv = std::vector<std::string>;

const Argv kShowEnv = {"systemctl", "--user", "show-environment"};
const Argv kCrontabList = {"crontab", "-l"};
const Argv kCrontabWrite = {"crontab", "-"};

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(TELVANE_SOURCE_DIR) / "tests" / "ops" / "fixtures" / name;
}

TEST(TaskDefinition, MatchesTheRegisteredFileByteForByte) {
  struct Case {
    std::string file, date, command, workdir, hhmm;
    bool weekdays;
  };
  const std::vector<Case> cases = {
      {"task_daily.xml", "2026-12-22", "C:\\Program Files\\Telvane\\Telvane.exe",
       "C:\\Program Files\\Telvane", "7:05", false},
      {"task_weekdays.xml", "2027-01-01", "D:\\R&D <영업>\\Telvane.exe", "D:\\R&D <영업>", "18:30", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string xml = ops::build_xml_for(c.date, c.command, "run", c.workdir, c.hhmm, c.weekdays);
    const std::string expected = kit::read_file(fixture(c.file));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ops::task_file_bytes(xml), expected);
  }
}

TEST(TaskDefinition, StartsTomorrowAtTheChosenTime) {
  const std::string xml = ops::build_xml("C:\\T\\Telvane.exe", "run", "C:\\T", "7:05");
  const std::string tomorrow = util::add_days(util::today(), 1);
  EXPECT_THAT(xml, HasSubstr("<StartBoundary>" + tomorrow + "T07:05:00</StartBoundary>"));
  EXPECT_THAT(xml, HasSubstr("<DaysInterval>1</DaysInterval>"));
  EXPECT_THROW(ops::build_xml("a", "run", "b", "25:00"), std::invalid_argument);
}

TEST(TaskDefinition, Utf16KeepsCharactersBeyondTheBasicPlane) {
  // U+1F600 becomes a surrogate pair; Hangul one unit each.
  EXPECT_EQ(ops::task_file_bytes("가\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x00\xAC\x3D\xD8\x00\xDE", 8));
}

TEST(TaskTime, ReadsHourAndMinute) {
  const std::vector<std::pair<std::string, std::optional<std::pair<int, int>>>> cases = {
      {"7:05", std::pair{7, 5}},    {"07:30", std::pair{7, 30}}, {"0:00", std::pair{0, 0}},
      {"23:59", std::pair{23, 59}}, {"24:00", std::nullopt},     {"7:60", std::nullopt},
      {"7:5", std::nullopt},        {"0730", std::nullopt},      {"", std::nullopt},
      {"a:bc", std::nullopt},       {" 7:30", std::nullopt},     {"007:30", std::nullopt},
      {"-1:30", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ops::parse_hhmm(text), expected) << text;
}

class UserTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.set("TELVANE_HOME", (tmp / "home").string());
    env.unset("TELVANE_WORK_DIR");
    base = tmp / "program";
    units = tmp / "config" / "systemd" / "user";
  }
  std::filesystem::path timer_file() const { return units / "telvane-daily.timer"; }
  std::filesystem::path service_file() const { return units / "telvane-daily.service"; }

  kit::TempDir tmp;
  kit::ScopedEnv env;
  kit::ScopedRunner runner;
  std::filesystem::path base, units;
};

TEST_F(UserTimerTest, SystemdTimerIsWrittenEnabledAndStarted) {
  runner->answer(kCrontabList, 1, "", "no crontab for tester\n");
  for (bool weekdays : {false, true}) {
    SCOPED_TRACE(weekdays);
    runner->clear();
    const auto r = ops::register_task(base, "7:05", weekdays);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message,
              std::string(weekdays ? "평일" : "매일") + " 7:05에 자동 조회합니다 (절전 중이면 깨워서 실행)");
    EXPECT_THAT(runner->argvs(),
                ElementsAre(kShowEnv, Argv{"systemctl", "--user", "daemon-reload"},
                            Argv{"systemctl", "--user", "enable", "telvane-daily.timer"},
                            Argv{"systemctl", "--user", "restart", "telvane-daily.timer"}, kCrontabList));
    const std::string timer = kit::read_file(timer_file());
    EXPECT_THAT(timer, HasSubstr(weekdays ? "\nOnCalendar=Mon..Fri *-*-* 07:05:00\n"
                                          : "\nOnCalendar=*-*-* 07:05:00\n"));
    EXPECT_THAT(timer, HasSubstr("\nPersistent=true\n"));
    EXPECT_THAT(timer, HasSubstr("\nWakeSystem=true\n"));
    EXPECT_THAT(timer, HasSubstr("\nWantedBy=timers.target\n"));
    const std::string service = kit::read_file(service_file());
    EXPECT_THAT(service, HasSubstr("\nExecStart=\"" + (base / "telcon").string() + "\" \"run\"\n"));
    EXPECT_THAT(service, HasSubstr("\nWorkingDirectory=" + base.string() + "\n"));
    EXPECT_THAT(service, HasSubstr("\nEnvironment=\"TELVANE_HOME=" + (tmp / "home").string() + "\"\n"));
  }
}

TEST_F(UserTimerTest, SystemdTakingOverDropsAnOlderCrontabLine) {
  runner->answer(kCrontabList, 0,
                 "MAILTO=\"\"\n0 1 * * * backup\n30 7 * * * cd /old && /old/telcon run # Telvane_자동조회\n");
  ASSERT_TRUE(ops::register_task(base, "08:00").ok);
  const auto calls = runner->calls();
  ASSERT_EQ(calls.back().argv, kCrontabWrite);
  EXPECT_EQ(calls.back().input, "MAILTO=\"\"\n0 1 * * * backup\n");
}

TEST_F(UserTimerTest, UnitTextsEscapeWhatSystemdWouldExpand) {
  ops::user_timer::Job job;
  job.program = "/opt/a b/100%/$HOME/\"q\"/telcon";
  job.args = {"run"};
  job.workdir = "/opt/a b/100%";
  job.env = {{"TELVANE_HOME", "/h/50%"}};
  const std::string s = ops::user_timer::service_text(job);
  EXPECT_THAT(s, HasSubstr("\nExecStart=\"/opt/a b/100%%/$$HOME/\\\"q\\\"/telcon\" \"run\"\n"));
  EXPECT_THAT(s, HasSubstr("\nWorkingDirectory=/opt/a b/100%%\n"));
  EXPECT_THAT(s, HasSubstr("\nEnvironment=\"TELVANE_HOME=/h/50%%\"\n"));
}

TEST_F(UserTimerTest, WithoutSystemdOneMarkedCrontabLineReplacesTheOldOne) {
  runner->answer(kShowEnv, 1, "", "Failed to connect to bus: No medium found\n");
  runner->answer(kCrontabList, 0,
                 "# mine\n0 1 * * * backup\n5 6 * * 1-5 cd '/x' && '/x/telcon' 'run' >/dev/null 2>&1 # "
                 "Telvane_자동조회\n");
  const auto r = ops::register_task(base, "18:30", true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "평일 18:30에 자동 조회합니다 (crontab: PC가 꺼져 있거나 절전 중이면 그날은 건너뜀)");
  const auto calls = runner->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].argv, kShowEnv);
  EXPECT_EQ(calls[1].argv, kCrontabList);
  EXPECT_EQ(calls[2].argv, kCrontabWrite);
  EXPECT_EQ(calls[2].input, "# mine\n0 1 * * * backup\n30 18 * * 1-5 cd '" + base.string() +
                                "' && TELVANE_HOME='" + (tmp / "home").string() + "' '" +
                                (base / "telcon").string() + "' 'run' >/dev/null 2>&1 # Telvane_자동조회\n");
  EXPECT_FALSE(std::filesystem::exists(timer_file()));
}

// The crontab line run by a real /bin/sh, after cron's own '%' handling: folders with quotes,
// spaces, '%' and '$' reach the program exactly.
TEST_F(UserTimerTest, CrontabLineRunsTheProgramWithItsFolderAndEnvironmentIntact) {
  const auto odd = tmp / "it's 100% $HOME `x` ;";
  std::filesystem::create_directories(odd);
  const auto seen = tmp / "seen.txt";
  {
    std::ofstream script(odd / "telcon");
    script << "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$PWD\" \"$TELVANE_HOME\" \"$1\" \"$#\" > '" << seen.string()
           << "'\n";
  }
  std::filesystem::permissions(odd / "telcon", std::filesystem::perms::owner_all);
  ops::user_timer::Job job;
  job.program = odd / "telcon";
  job.args = {"run"};
  job.workdir = odd;
  job.env = {{"TELVANE_HOME", (odd / "home").string()}};
  job.hour = 6;
  job.minute = 0;
  const auto line = ops::user_timer::cron_line(job);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->substr(0, 10), "0 6 * * * ");
  // cron: an unescaped % ends the command; "\%" stands for a plain %.
  std::string command;
  const std::string rest = line->substr(10);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '%') {
      command += '%';
      ++i;
    } else {
      ASSERT_NE(rest[i], '%') << "unescaped % in " << *line;
      command += rest[i];
    }
  }
  platform::SystemRunner real;
  const auto r = real.run({{"/bin/sh", "-c", command}, {}, 30});
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(kit::read_file(seen), odd.string() + "|" + (odd / "home").string() + "|run|1");
}

TEST_F(UserTimerTest, AFolderWithALineBreakIsRefused) {
  runner->answer(kShowEnv, 1);
  const auto r = ops::register_task(tmp / "a\nb", "7:30");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "경로에 줄바꿈이 있어 자동 조회를 등록할 수 없습니다");
  for (const auto& argv : runner->argvs()) EXPECT_NE(argv, kCrontabWrite);
}

TEST_F(UserTimerTest, FailuresComeBackAsMessages) {
  struct Case {
    std::string name;
    std::function<void(kit::RecordingRunner&)> script;
    std::string hhmm;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bad time", [](kit::RecordingRunner&) {}, "7시", "시각은 HH:MM 형식으로 적어 주세요: '7시'"},
      {"reload refused",
       [](kit::RecordingRunner& r) {
         r.answer({"systemctl", "--user", "daemon-reload"}, 1, "", "  Access denied\n");
       },
       "7:30", "Access denied"},
      {"enable silent failure",
       [](kit::RecordingRunner& r) {
         r.answer({"systemctl", "--user", "enable"}, 1);
       },
       "7:30", "등록 실패"},
      {"no scheduler at all",
       [](kit::RecordingRunner& r) {
         r.missing({"systemctl"});
         r.missing({"crontab"});
       },
       "7:30", "자동 조회를 맡을 곳이 없습니다 (systemd 사용자 세션도 crontab도 없음)"},
      {"crontab unreadable",
       [](kit::RecordingRunner& r) {
         r.answer(kShowEnv, 1);
         r.answer(kCrontabList, 1, "", "crontab: your UID isn't in the passwd file.\n");
       },
       "7:30", "crontab: your UID isn't in the passwd file."},
      {"crontab write refused",
       [](kit::RecordingRunner& r) {
         r.answer(kShowEnv, 1);
         r.answer(kCrontabList, 1, "", "no crontab for tester\n");
         r.answer(kCrontabWrite, 1, "", "crontab: installing new crontab failed\n");
       },
       "7:30", "crontab: installing new crontab failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::ScopedRunner fresh;
    c.script(*fresh);
    const auto r = ops::register_task(base, c.hhmm);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(UserTimerTest, UnregisterRemovesTheTimerAndAnyCrontabLine) {
  runner->answer(kCrontabList, 1, "", "no crontab for tester\n");
  ASSERT_TRUE(ops::register_task(base, "7:30").ok);
  runner->clear();
  runner->answer(kCrontabList, 0, "0 1 * * * backup\n1 2 * * * x # Telvane_자동조회\n");
  const auto r = ops::unregister_task();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "자동 조회를 껐습니다");
  EXPECT_THAT(
      runner->argvs(),
      ElementsAre(kShowEnv, Argv{"systemctl", "--user", "disable", "--now", "telvane-daily.timer"}, kShowEnv,
                  Argv{"systemctl", "--user", "daemon-reload"}, kCrontabList, kCrontabWrite));
  EXPECT_EQ(runner->calls().back().input, "0 1 * * * backup\n");
  EXPECT_FALSE(std::filesystem::exists(timer_file()));
  EXPECT_FALSE(std::filesystem::exists(service_file()));
}

TEST_F(UserTimerTest, UnregisterWithNothingRegisteredSaysSo) {
  runner->answer(kCrontabList, 0, "0 1 * * * backup\n");
  const auto r = ops::unregister_task();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "등록된 자동 조회가 없습니다");
  for (const auto& argv : runner->argvs()) EXPECT_NE(argv, kCrontabWrite);
}

TEST_F(UserTimerTest, StatusTellsTheNextRun) {
  const Argv show = {
      "systemctl", "--user", "show", "telvane-daily.timer", "--property=NextElapseUSecRealtime", "--value"};
  struct Case {
    std::string name;
    bool timer;
    std::function<void(kit::RecordingRunner&)> script;
    std::string expected;  // a '*' matches any text
  };
  const std::vector<Case> cases = {
      {"timer with a next run", true,
       [&](kit::RecordingRunner& r) { r.answer(show, 0, "Tue 2026-12-22 07:30:00 KST\n"); },
       "다음 자동 조회: Tue 2026-12-22 07:30:00 KST"},
      {"timer without a next run", true, [&](kit::RecordingRunner& r) { r.answer(show, 0, "n/a\n"); },
       "자동 조회 등록됨"},
      {"timer but no answer", true,
       [&](kit::RecordingRunner& r) { r.answer(show, 1, "", "Failed to connect\n"); }, ""},
      {"crontab line", false,
       [&](kit::RecordingRunner& r) {
         r.answer(kCrontabList, 0, "5 7 * * * cd '/x' && '/x/telcon' 'run' # Telvane_자동조회\n");
       },
       "다음 자동 조회: *07:05"},
      {"crontab line of an odd shape", false,
       [&](kit::RecordingRunner& r) {
         r.answer(kCrontabList, 0, "@daily /x/telcon run # Telvane_자동조회\n");
       },
       "자동 조회 등록됨"},
      {"nothing", false, [&](kit::RecordingRunner& r) { r.answer(kCrontabList, 0, "0 1 * * * backup\n"); },
       ""},
      {"no crontab program", false, [&](kit::RecordingRunner& r) { r.missing({"crontab"}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(units);
    if (c.timer) {
      std::filesystem::create_directories(units);
      std::ofstream(timer_file()) << "[Timer]\n";
    }
    kit::ScopedRunner fresh;
    c.script(*fresh);
    const std::string status = ops::task_status();
    if (const auto star = c.expected.find('*'); star != std::string::npos) {
      EXPECT_EQ(status.substr(0, star), c.expected.substr(0, star));
      EXPECT_THAT(status, ::testing::EndsWith(c.expected.substr(star + 1)));
    } else {
      EXPECT_EQ(status, c.expected);
    }
  }
}

// The real crontab program, when installed: the user's crontab is borrowed (saved first, put
// back afterwards whatever happens), and systemd is kept out so the crontab path is the one taken.
class RealCrontabTest : public ::testing::Test {
 protected:
  class CrontabOnly final : public platform::CommandRunner {
   public:
    platform::CommandResult run(const platform::CommandRequest& request) override {
      if (!request.argv.empty() && request.argv[0] == "systemctl") return {};
      return real.run(request);
    }
    bool start_detached(const std::vector<std::string>&) override { return false; }
    platform::SystemRunner real;
  };

  void SetUp() override {
    crontab = std::make_unique<kit::BorrowedCrontab>();
    if (!crontab->unusable().empty()) GTEST_SKIP() << crontab->unusable();
    env.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.set("TELVANE_HOME", (tmp / "home").string());
    platform::set_command_runner(std::make_shared<CrontabOnly>());
  }
  void TearDown() override {
    platform::set_command_runner(nullptr);
    crontab.reset();
  }
  std::string crontab_now() { return crontab->now(); }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  kit::TempDir tmp;
  kit::ScopedEnv env;
};

TEST_F(RealCrontabTest, RegistersReportsAndRemovesTheDailyRun) {
  const auto base = tmp / "program";
  const auto r = ops::register_task(base, "6:45");
  ASSERT_TRUE(r.ok) << r.message;
  const std::string after = crontab_now();
  EXPECT_THAT(after, HasSubstr("45 6 * * * cd '" + base.string() + "' && "));
  EXPECT_THAT(after, HasSubstr("'run' >/dev/null 2>&1 # Telvane_자동조회\n"));
  EXPECT_THAT(ops::task_status(), ::testing::StartsWith("다음 자동 조회: "));
  // The user's own lines survive both the registration and the removal.
  if (crontab->had_crontab()) {
    EXPECT_THAT(after, HasSubstr(crontab->original()));
  }

  const auto off = ops::unregister_task();
  ASSERT_TRUE(off.ok) << off.message;
  EXPECT_THAT(crontab_now(), ::testing::Not(HasSubstr("Telvane_자동조회")));
  EXPECT_EQ(ops::task_status(), "");
}

}  // namespace
}  // namespace telvane::testing
