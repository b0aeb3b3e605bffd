/*
 * Registers, removes and reports one daily job, kept either as two systemd user units or as a
 * single marked crontab line. A Job is turned into text by service_text and timer_text or by
 * cron_line, then written to the unit folder or piped to crontab. Nothing is remembered between
 * calls: the timer file on disk and the marker ending the crontab line are what later calls look
 * for. Removal and status look at the timer file first, then at the crontab.
 */
#include "ops/user_timer.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "ops/scheduler.h"
#include "platform/command_runner.h"
#include "platform/user_dirs.h"
#include "store/paths.h"
#include "util/dates.h"
#include "util/text_util.h"

namespace telvane::ops::user_timer {
namespace {

using util::trim;

constexpr std::string_view kDescription = "Telvane - 자동 조회";
constexpr std::string_view kNewlineInPath = "경로에 줄바꿈이 있어 자동 조회를 등록할 수 없습니다";
constexpr std::string_view kNoScheduler =
    "자동 조회를 맡을 곳이 없습니다 (systemd 사용자 세션도 crontab도 없음)";
constexpr std::string_view kRegisterFailed = "등록 실패";

platform::CommandResult run(std::vector<std::string> argv, std::string input = {}) {
  platform::CommandRequest request;
  request.argv = std::move(argv);
  request.input = std::move(input);
  request.timeout_seconds = 30;
  return platform::command_runner().run(request);
}

platform::CommandResult systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), {"systemctl", "--user"});
  return run(std::move(args));
}

// The tool's error output, else its normal output, else the fallback (trimmed).
std::string failure_text(const platform::CommandResult& r, std::string_view fallback = kRegisterFailed) {
  if (!r.started) return fmt::format("{} ({})", fallback, r.error);
  std::string_view err = trim(r.err), out = trim(r.out);
  if (!err.empty()) return std::string(err);
  if (!out.empty()) return std::string(out);
  return std::string(fallback);
}

bool has_newline(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Unit files and crontabs are read line by line, so a line break inside a value would end its line
// and turn the rest into a separate setting or entry.
bool job_has_newline(const Job& job) {
  if (has_newline(store::path_text(job.program)) || has_newline(store::path_text(job.workdir))) return true;
  for (const auto& a : job.args)
    if (has_newline(a)) return true;
  for (const auto& [k, v] : job.env)
    if (has_newline(k) || has_newline(v)) return true;
  return false;
}

// systemd expands %-specifiers everywhere and $VARIABLES in command lines.
std::string unit_escape(std::string_view s, bool command) {
  // With command set, $5 50% becomes $$5 50%%. Without it the dollar sign stays single, because
  // Environment= and WorkingDirectory= don't expand variables and would keep both signs.
  std::string out;
  for (char c : s) {
    if (c == '%')
      out += "%%";
    else if (command && c == '$')
      out += "$$";
    else
      out += c;
  }
  return out;
}

std::string unit_quote(std::string_view s, bool command) {
  std::string out = "\"";
  // Percent signs are doubled first, then backslashes and quotes get a backslash, so 50%" becomes
  // "50%%\"" with the outer quotes.
  for (char c : unit_escape(s, command)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A word for /bin/sh (single-quoted), with cron's '%' (a line break to cron) escaped.
std::string sh_quote(std::string_view s) {
  // Within single quotes the shell takes everything literally except the quote itself, so that one
  // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else if (c == '%')
      out += "\\%";
    else
      out += c;
  }
  return out + "'";
}

// To the shell this is a comment, to this code the mark by which its line is found again. Changing
// the task name would orphan lines already registered.
std::string marker() { return "# " + std::string(TASK_NAME); }

struct Crontab {
  bool available = false;  // the crontab program answered
  // True when text is the user's whole crontab, including the empty text of a user who has none.
  // The crontab is rewritten only then, or other entries would be lost.
  bool ok = false;
  std::string text;
  std::string error;
};

Crontab read_crontab() {
  Crontab c;
  const auto r = run({"crontab", "-l"});
  if (!r.started) return c;
  c.available = true;
  if (r.exit_code == 0) {
    c.ok = true;
    c.text = r.out;
  } else if (r.err.find("no crontab") != std::string::npos) {
    c.ok = true;  // none yet
  } else {
    c.error = failure_text(r);
  }
  return c;
}

// The dash makes crontab read standard input and replace the whole table, so text must hold the
// user's other lines too.
platform::CommandResult write_crontab(const std::string& text) { return run({"crontab", "-"}, text); }

// Drops the marked line from the crontab when there is one; false with a message on failure.
Outcome drop_cron_line(bool* removed) {
  *removed = false;
  const Crontab c = read_crontab();
  if (!c.available) return {true, {}};
  if (!c.ok) return {false, c.error};
  if (!marked_line(c.text)) return {true, {}};
  const auto w = write_crontab(replace_marked(c.text, std::nullopt));
  if (!w.ok()) return {false, failure_text(w)};
  *removed = true;
  return {true, {}};
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f.flush());
}

std::string two(int n) { return fmt::format("{:02d}", n); }

// The next local time at hour:minute on an allowed day, as "YYYY-MM-DD HH:MM".
std::string next_run(int hour, int minute, bool weekdays_only) {
  std::time_t now = std::time(nullptr);
  std::tm t = util::local_time(now);
  // Eight days, today included, are enough. On a Friday at 08:00 a weekday job for 07:30 is past
  // for today, Saturday and Sunday are skipped, and Monday is returned at add 3.
  for (int add = 0; add < 8; ++add) {
    std::tm day = t;
    day.tm_mday += add;
    day.tm_hour = hour;
    day.tm_min = minute;
    day.tm_sec = 0;
    // Lets mktime work out daylight saving for that day. It also carries a day 32 into the next
    // month and fills in tm_wday for the weekday test.
    day.tm_isdst = -1;
    std::time_t when = std::mktime(&day);
    if (when <= now) continue;
    if (weekdays_only && (day.tm_wday == 0 || day.tm_wday == 6)) continue;
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                       day.tm_hour, day.tm_min);
  }
  return {};
}

bool whole(std::string_view s, int lo, int hi, int* out) {
  if (s.empty() || s.size() > 2) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

std::string cron_status(const std::string& line) {
  std::istringstream in(line);
  std::string minute, hour, dom, mon, dow;
  in >> minute >> hour >> dom >> mon >> dow;
  int h = 0, m = 0;
  // A marked line edited by hand may hold steps or lists, for which no next time is worked out.
  // Missing fields stay empty and fail here too.
  if (!whole(hour, 0, 23, &h) || !whole(minute, 0, 59, &m) || (dow != "*" && dow != "1-5"))
    return "자동 조회 등록됨";
  const std::string when = next_run(h, m, dow == "1-5");
  return when.empty() ? "자동 조회 등록됨" : "다음 자동 조회: " + when;
}

}  // namespace

std::filesystem::path unit_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base = xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path();
  if (base.empty() || !base.is_absolute()) base = platform::profile_dir() / ".config";
  return base / "systemd" / "user";
}

bool systemd_answers() { return systemctl({"show-environment"}).ok(); }

std::string service_text(const Job& job) {
  std::string exec = unit_quote(store::path_text(job.program), true);
  for (const auto& a : job.args) exec += " " + unit_quote(a, true);
  std::string s;
  s += "[Unit]\n";
  s += "Description=" + std::string(kDescription) + "\n\n";
  s += "[Service]\n";
  s += "Type=oneshot\n";
  s += "WorkingDirectory=" + unit_escape(store::path_text(job.workdir), false) + "\n";
  for (const auto& [k, v] : job.env) s += "Environment=" + unit_quote(k + "=" + v, false) + "\n";
  s += "ExecStart=" + exec + "\n";
  return s;
}

std::string timer_text(const Job& job) {
  std::string s;
  s += "[Unit]\n";
  s += "Description=" + std::string(kDescription) + "\n\n";
  s += "[Timer]\n";
  s += "OnCalendar=" + std::string(job.weekdays_only ? "Mon..Fri " : "") + "*-*-* " + two(job.hour) + ":" +
       two(job.minute) + ":00\n";
  s += "Persistent=true\n";
  s += "WakeSystem=true\n";
  s += "Unit=" + std::string(SERVICE_UNIT) + "\n\n";
  s += "[Install]\n";
  s += "WantedBy=timers.target\n";
  return s;
}

std::optional<std::string> cron_line(const Job& job) {
  if (job_has_newline(job)) return std::nullopt;
  // The fields are minute, hour, day, month and weekday, so 7:30 on weekdays starts with "30 7 * *
  // 1-5". The && keeps the program from running when the folder cannot be entered.
  std::string s = fmt::format("{} {} * * {} cd {} &&", job.minute, job.hour, job.weekdays_only ? "1-5" : "*",
                              sh_quote(store::path_text(job.workdir)));
  // These assignments stand right before the program and apply to it alone. The key stays unquoted
  // because the shell would not take a quoted name as an assignment.
  for (const auto& [k, v] : job.env) s += " " + k + "=" + sh_quote(v);
  s += " " + sh_quote(store::path_text(job.program));
  for (const auto& a : job.args) s += " " + sh_quote(a);
  // The run writes its own day log; cron would only mail the same lines.
  s += " >/dev/null 2>&1 " + marker();
  return s;
}

std::optional<std::string> marked_line(std::string_view crontab) {
  for (auto line : util::split_lines(crontab)) {
    std::string_view t = trim(line);
    // The marker must end the line, and lines starting with # are passed over, so an entry the
    // user commented out counts as not registered. replace_marked must keep the same test.
    if (!t.empty() && t.front() != '#' && t.size() >= marker().size() &&
        t.substr(t.size() - marker().size()) == marker())
      return std::string(t);
  }
  return std::nullopt;
}

std::string replace_marked(std::string_view crontab, const std::optional<std::string>& line) {
  std::string out;
  const std::string mark = marker();
  for (auto l : util::split_lines(crontab)) {
    std::string_view t = trim(l);
    if (!t.empty() && t.front() != '#' && t.size() >= mark.size() && t.substr(t.size() - mark.size()) == mark)
      continue;
    // Other lines are copied untrimmed, each with a line feed, so a table that lacks the last one
    // cannot run into the new entry.
    out.append(l);
    out += '\n';
  }
  if (line) out += *line + "\n";
  return out;
}

Outcome register_systemd(const Job& job) {
  if (job_has_newline(job)) return {false, std::string(kNewlineInPath)};
  const auto dir = unit_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!write_file(dir / std::string(SERVICE_UNIT), service_text(job)) ||
      !write_file(dir / std::string(TIMER_UNIT), timer_text(job)))
    return {false, fmt::format("{} ({} 에 쓰지 못함)", kRegisterFailed, store::path_text(dir))};
  // The order matters: systemd must reload to see the new files before it can enable the timer,
  // and restart, unlike start, makes a timer that is already running take up a changed time.
  for (std::vector<std::string> step : {std::vector<std::string>{"daemon-reload"},
                                        std::vector<std::string>{"enable", std::string(TIMER_UNIT)},
                                        std::vector<std::string>{"restart", std::string(TIMER_UNIT)}}) {
    const auto r = systemctl(step);
    if (!r.ok()) return {false, failure_text(r)};
  }
  // Reached only once systemd has accepted the timer, so a failed registration leaves an existing
  // crontab line in place.
  bool removed = false;
  drop_cron_line(&removed);  // one daily run per user: an older crontab line goes
  return {true, {}};
}

Outcome register_crontab(const Job& job) {
  const auto line = cron_line(job);
  if (!line) return {false, std::string(kNewlineInPath)};
  const Crontab c = read_crontab();
  if (!c.available) return {false, std::string(kNoScheduler)};
  if (!c.ok) return {false, c.error};
  const auto w = write_crontab(replace_marked(c.text, line));
  if (!w.ok()) return {false, failure_text(w)};
  return {true, {}};
}

Outcome unregister_all() {
  bool any = false;
  const auto dir = unit_dir();
  const auto timer = dir / std::string(TIMER_UNIT);
  std::error_code ec;
  if (std::filesystem::exists(timer, ec)) {
    any = true;
    if (systemd_answers()) {
      // disable reads the unit's [Install] section, so it has to run while the file still exists.
      // If it fails, nothing is deleted and the call can be repeated.
      const auto r = systemctl({"disable", "--now", std::string(TIMER_UNIT)});
      if (!r.ok()) return {false, failure_text(r, "끄기 실패")};
    }
    std::filesystem::remove(timer, ec);
    std::filesystem::remove(dir / std::string(SERVICE_UNIT), ec);
    if (systemd_answers()) systemctl({"daemon-reload"});
  }
  bool removed = false;
  const Outcome cron = drop_cron_line(&removed);
  if (!cron.ok) return cron;
  if (!any && !removed) return {false, std::string(NOTHING_REGISTERED)};
  return {true, {}};
}

std::string status_text() {
  std::error_code ec;
  if (std::filesystem::exists(unit_dir() / std::string(TIMER_UNIT), ec)) {
    const auto r =
        systemctl({"show", std::string(TIMER_UNIT), "--property=NextElapseUSecRealtime", "--value"});
    // A timer file that systemd cannot report on gives an empty text, and the crontab is not
    // consulted.
    if (!r.ok()) return {};
    const std::string_view next = trim(r.out);
    if (next.empty() || next == "n/a" || next == "0") return "자동 조회 등록됨";
    return "다음 자동 조회: " + std::string(next);
  }
  const Crontab c = read_crontab();
  if (!c.ok) return {};
  const auto line = marked_line(c.text);
  return line ? cron_status(*line) : std::string();
}

}  // namespace telvane::ops::user_timer
