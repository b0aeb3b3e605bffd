/*
 * Turns a time such as "07:30" into a job that the operating system runs, and reads its state
 * back. On Windows register_task writes the XML of build_xml as UTF-16 to a temporary file, lets
 * schtasks load it and deletes the file; status and removal use schtasks under the same TASK_NAME.
 * Elsewhere it fills a user_timer::Job and hands it to systemd, or to crontab when systemd does
 * not answer. In both builds parse_hhmm rejects a bad time before anything is registered.
 */
#include "ops/scheduler.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "ops/user_timer.h"
#include "platform/command_runner.h"
#include "platform/process.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"
#include "util/env.h"
#include "util/text_util.h"
#include "util/utf8.h"

namespace telvane::ops {
namespace {

// The standard escape of element text.
std::string xml_escape(std::string_view s) {
  // Each source character is looked at once, so the ampersand of an escape just written is not
  // escaped again. Quotes pass through unchanged, which suits element text but not an attribute
  // value.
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
  // Takes one or two ASCII digits, no sign or blank, and writes *out only on success. "99" passes
  // here; the range is left to parse_hhmm.
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

std::string when_word(bool weekdays_only) { return weekdays_only ? "평일" : "매일"; }

#ifndef _WIN32
// The environment that moved the folders goes with the job, so the scheduled run finds them too.
std::map<std::string, std::string> folder_environment() {
  // Unset and empty variables are left out, so the job gets no blank folder setting.
  std::map<std::string, std::string> env;
  for (const char* name : {"TELVANE_HOME", "TELVANE_WORK_DIR"}) {
    if (auto v = util::env_value(name); v && !v->empty()) env[name] = *v;
  }
  return env;
}
#endif

}  // namespace

std::optional<std::pair<int, int>> parse_hhmm(std::string_view hhmm) {
  const auto colon = hhmm.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int h = 0, m = 0;
  const std::string_view minutes = hhmm.substr(colon + 1);
  // The hour may have one digit, the minutes must have two: "7:30" gives (7, 30), while "7:5",
  // ":30" and "07:30:00" fail, the last because everything after the first colon counts as
  // minutes.
  if (!two_digits_or_one(hhmm.substr(0, colon), &h) || minutes.size() != 2 || !two_digits_or_one(minutes, &m))
    return std::nullopt;
  if (h > 23 || m > 59) return std::nullopt;
  return std::make_pair(h, m);
}

std::string build_xml(std::string_view command, std::string_view arguments, std::string_view workdir,
                      std::string_view hhmm, bool weekdays_only) {
  // Starting tomorrow keeps the start boundary in the future whatever hhmm is, for example when
  // 07:30 is registered at 09:00.
  return build_xml_for(util::add_days(util::today(), 1), command, arguments, workdir, hhmm, weekdays_only);
}

std::string build_xml_for(std::string_view start_date, std::string_view command, std::string_view arguments,
                          std::string_view workdir, std::string_view hhmm, bool weekdays_only) {
  // start_date goes into the XML as it is, so it must already be YYYY-MM-DD; command, arguments
  // and workdir are escaped.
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
  // The declaration says UTF-16 although this string is UTF-8, so it must go through
  // task_file_bytes before Task Scheduler reads it. The padded fields turn "7:30" into T07:30:00.
  // InteractiveToken needs no stored password but requires the user to be logged on.
  // StartWhenAvailable catches up a missed start, IgnoreNew drops a start while the last run is
  // still going, and PT8H ends a run after eight hours.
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
      // Code points above U+FFFF need two units. For U+1F600, v is 0xF600, which gives 0xD83D and
      // 0xDE00, written low byte first as 3D D8 00 DE.
      const std::uint32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string status_from_query(std::string_view output) {
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(from, end - from);
    // Moved on before the tests, so that each continue below goes to the next line; after a last
    // line without a line feed it lies past the end and stops the loop.
    from = end + 1;
    // Only the first colon separates label and value, because the time has colons too: "Next Run
    // Time: 7:30:00" gives "7:30:00".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (line.find("Next Run") == std::string_view::npos && line.find("다음 실행") == std::string_view::npos)
      continue;
    return "다음 자동 조회: " + std::string(util::trim(line.substr(colon + 1)));
  }
  return "자동 조회 등록됨";
}

#ifdef _WIN32
namespace {

platform::CommandResult schtasks(std::vector<std::string> args) {
  platform::CommandRequest request;
  request.argv = {"schtasks"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  auto r = platform::command_runner().run(request);
  // Both streams are converted before use, since status_from_query compares the output with UTF-8
  // literals and failure_text shows it to the user.
  r.out = platform::tool_output_text(r.out);
  r.err = platform::tool_output_text(r.err);
  return r;
}

std::string failure_text(const platform::CommandResult& r, std::string_view fallback) {
  // A program that did not start has no output of its own. Otherwise stderr is preferred to
  // stdout, and the fallback serves when both are blank.
  if (!r.started) return std::string(fallback);
  if (auto err = util::trim(r.err); !err.empty()) return std::string(err);
  if (auto out = util::trim(r.out); !out.empty()) return std::string(out);
  return std::string(fallback);
}

}  // namespace

ScheduleOutcome register_task(const std::filesystem::path& base_dir, std::string_view hhmm,
                              bool weekdays_only) {
  // Checked here so that a mistyped time returns a message; build_xml would throw on it.
  const auto time = parse_hhmm(hhmm);
  if (!time) return {false, fmt::format("시각은 HH:MM 형식으로 적어 주세요: '{}'", hhmm)};
  // The windowed program runs a command without a window; the console program alone would show one.
  std::error_code ec;
  std::filesystem::path program = base_dir / "Telvane.exe";
  if (!std::filesystem::is_regular_file(program, ec)) program = base_dir / "telcon.exe";
  const std::string xml =
      build_xml(store::path_text(program), "run", store::path_text(base_dir), hhmm, weekdays_only);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      store::u8path(fmt::format("telvane_task_{}_{}.xml", platform::current_pid(),
                                std::chrono::steady_clock::now().time_since_epoch().count()));
  {
    // The enclosing block ends the life of this stream, so the file is closed before schtasks
    // opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string bytes = task_file_bytes(xml);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write the task file " + store::path_text(file));
  }
  // /F replaces a task of the same name, so changing the time needs no unregistering first.
  const auto r = schtasks({"/Create", "/TN", std::string(TASK_NAME), "/XML", store::path_text(file), "/F"});
  // Removed before the result is looked at, so a refused registration does not leave the file
  // behind either.
  std::filesystem::remove(file, ec);
  if (!r.ok()) return {false, failure_text(r, "등록 실패")};
  return {true,
          fmt::format("{} {}에 자동 조회합니다 (절전 중이면 깨워서 실행)", when_word(weekdays_only), hhmm)};
}

ScheduleOutcome unregister_task() {
  const auto r = schtasks({"/Delete", "/TN", std::string(TASK_NAME), "/F"});
  if (!r.ok()) return {false, failure_text(r, "자동 조회를 끄지 못했습니다")};
  return {true, "자동 조회를 껐습니다"};
}

std::string task_status() {
  const auto r = schtasks({"/Query", "/TN", std::string(TASK_NAME), "/FO", "LIST"});
  // A failed query counts as no task, since schtasks also fails when the name is unknown.
  if (!r.ok()) return {};
  return status_from_query(r.out);
}

#else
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
  // The choice is made once: when systemd answers but the registration fails, that error is
  // returned and crontab is not tried.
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

#endif

}  // namespace telvane::ops
