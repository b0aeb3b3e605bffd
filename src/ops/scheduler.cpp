#include "ops/scheduler.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "ops/user_timer.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"
#include "util/utf8.h"

namespace telvane::ops {
namespace {

// The standard escape of element text.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

bool two_digits_or_one(std::string_view s, int* out) {
  if (s.empty() || s.size() > 2) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

std::string when_word(bool weekdays_only) { return weekdays_only ? "평일" : "매일"; }

// The environment that moved the folders goes with the job, so the scheduled run finds them too.
std::map<std::string, std::string> folder_environment() {
  std::map<std::string, std::string> env;
  for (const char* name : {"TELVANE_HOME", "TELVANE_WORK_DIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) env[name] = v;
  }
  return env;
}

}  // namespace

std::optional<std::pair<int, int>> parse_hhmm(std::string_view hhmm) {
  const auto colon = hhmm.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int h = 0, m = 0;
  const std::string_view minutes = hhmm.substr(colon + 1);
  if (!two_digits_or_one(hhmm.substr(0, colon), &h) || minutes.size() != 2 || !two_digits_or_one(minutes, &m))
    return std::nullopt;
  if (h > 23 || m > 59) return std::nullopt;
  return std::make_pair(h, m);
}

std::string build_xml(std::string_view command, std::string_view arguments, std::string_view workdir,
                      std::string_view hhmm, bool weekdays_only) {
  return build_xml_for(util::add_days(util::today(), 1), command, arguments, workdir, hhmm, weekdays_only);
}

std::string build_xml_for(std::string_view start_date, std::string_view command, std::string_view arguments,
                          std::string_view workdir, std::string_view hhmm, bool weekdays_only) {
  const auto time = parse_hhmm(hhmm);
  if (!time) throw std::invalid_argument("not a time: " + std::string(hhmm));
  const std::string schedule = weekdays_only ? "      <ScheduleByWeek>\n"
                                               "        <DaysOfWeek>\n"
                                               "          <Monday />\n"
                                               "          <Tuesday />\n"
                                               "          <Wednesday />\n"
                                               "          <Thursday />\n"
                                               "          <Friday />\n"
                                               "        </DaysOfWeek>\n"
                                               "        <WeeksInterval>1</WeeksInterval>\n"
                                               "      </ScheduleByWeek>\n"
                                             : "      <ScheduleByDay>\n"
                                               "        <DaysInterval>1</DaysInterval>\n"
                                               "      </ScheduleByDay>\n";
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n"
      "    <Description>Telvane - 자동 조회</Description>\n"
      "  </RegistrationInfo>\n"
      "  <Triggers>\n"
      "    <CalendarTrigger>\n"
      "      <StartBoundary>{}T{:02d}:{:02d}:00</StartBoundary>\n"
      "      <Enabled>true</Enabled>\n"
      "{}"
      "    </CalendarTrigger>\n"
      "  </Triggers>\n"
      "  <Principals>\n"
      "    <Principal id=\"Author\">\n"
      "      <LogonType>InteractiveToken</LogonType>\n"
      "      <RunLevel>LeastPrivilege</RunLevel>\n"
      "    </Principal>\n"
      "  </Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <StartWhenAvailable>true</StartWhenAvailable>\n"
      "    <WakeToRun>true</WakeToRun>\n"
      "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\n"
      "    <ExecutionTimeLimit>PT8H</ExecutionTimeLimit>\n"
      "    <Enabled>true</Enabled>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Author\">\n"
      "    <Exec>\n"
      "      <Command>{}</Command>\n"
      "      <Arguments>{}</Arguments>\n"
      "      <WorkingDirectory>{}</WorkingDirectory>\n"
      "    </Exec>\n"
      "  </Actions>\n"
      "</Task>\n",
      start_date, time->first, time->second, schedule, xml_escape(command), xml_escape(arguments),
      xml_escape(workdir));
}

std::string task_file_bytes(std::string_view xml_utf8) {
  std::string out = "\xFF\xFE";
  for (const auto c : util::CodePoints(xml_utf8)) {
    const std::uint32_t cp = c.cp;
    auto unit = [&out](std::uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>((u >> 8) & 0xFF);
    };
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

ScheduleOutcome register_task(const std::filesystem::path& base_dir, std::string_view hhmm,
                              bool weekdays_only) {
  const auto time = parse_hhmm(hhmm);
  if (!time) return {false, fmt::format("시각은 HH:MM 형식으로 적어 주세요: '{}'", hhmm)};
  user_timer::Job job;
  job.program = base_dir / "telcon";
  job.args = {"run"};
  job.workdir = base_dir;
  job.env = folder_environment();
  job.hour = time->first;
  job.minute = time->second;
  job.weekdays_only = weekdays_only;
  if (user_timer::systemd_answers()) {
    const auto r = user_timer::register_systemd(job);
    if (!r.ok) return {false, r.message};
    return {true,
            fmt::format("{} {}에 자동 조회합니다 (절전 중이면 깨워서 실행)", when_word(weekdays_only), hhmm)};
  }
  const auto r = user_timer::register_crontab(job);
  if (!r.ok) return {false, r.message};
  // cron neither wakes the PC nor catches up a missed run; say so instead of promising it.
  return {true, fmt::format("{} {}에 자동 조회합니다 (crontab: PC가 꺼져 있거나 절전 중이면 그날은 건너뜀)",
                            when_word(weekdays_only), hhmm)};
}

ScheduleOutcome unregister_task() {
  const auto r = user_timer::unregister_all();
  if (!r.ok) return {false, r.message};
  return {true, "자동 조회를 껐습니다"};
}

std::string task_status() { return user_timer::status_text(); }

}  // namespace telvane::ops
