#pragma once
// The one scheduled daily run of this user: started every day (or every weekday) at a fixed
// time, a missed run started as soon as the PC is on, the user's own rights, no stored password.
// Windows keeps it as a task-scheduler task built from build_xml; here a systemd user timer
// keeps it, or one marked line in the user's crontab when no systemd user instance answers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace telvane::ops {

inline constexpr std::string_view TASK_NAME = "Telvane_자동조회";
inline constexpr std::string_view NOTHING_REGISTERED = "등록된 자동 조회가 없습니다";

// "H:MM" or "HH:MM" as (hour, minute); nullopt for anything else or a time that does not exist.
std::optional<std::pair<int, int>> parse_hhmm(std::string_view hhmm);

// The task definition (Task Scheduler 1.2) as UTF-8 text, starting tomorrow at hhmm.
// Throws std::invalid_argument when hhmm is not a time.
std::string build_xml(std::string_view command, std::string_view arguments, std::string_view workdir,
                      std::string_view hhmm = "07:30", bool weekdays_only = false);
// The same with the start date (YYYY-MM-DD) given.
std::string build_xml_for(std::string_view start_date, std::string_view command, std::string_view arguments,
                          std::string_view workdir, std::string_view hhmm, bool weekdays_only);
// The bytes of the task file: UTF-16 little endian with a byte-order mark.
std::string task_file_bytes(std::string_view xml_utf8);

// The window's line from the output of `schtasks /Query /FO LIST` (English or Korean Windows):
// "다음 자동 조회: {time}" from the first "Next Run"/"다음 실행" line, else "자동 조회 등록됨".
std::string status_from_query(std::string_view output);

struct ScheduleOutcome {
  bool ok = false;
  std::string message;
};

// Registers (or replaces) the daily run of `run` by the program in base_dir at hhmm.
ScheduleOutcome register_task(const std::filesystem::path& base_dir, std::string_view hhmm,
                              bool weekdays_only = false);
ScheduleOutcome unregister_task();
// One line for the window: when the next run is, or empty when none is registered.
std::string task_status();

}  // namespace telvane::ops
