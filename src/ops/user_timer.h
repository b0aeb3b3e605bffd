#pragma once
// The daily run kept by this system's own schedulers: a systemd user timer, or one marked line
// in the user's crontab. Every outside program goes through platform::command_runner().
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::ops::user_timer {

inline constexpr std::string_view TIMER_UNIT = "telvane-daily.timer";
inline constexpr std::string_view SERVICE_UNIT = "telvane-daily.service";

// What the scheduled job runs: the program, its arguments, its folder and the environment
// that moved the per-user and work folders when it was registered.
struct Job {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path workdir;
  std::map<std::string, std::string> env;
  int hour = 7;
  int minute = 30;
  bool weekdays_only = false;
};

struct Outcome {
  bool ok = false;
  std::string message;
};

// ~/.config/systemd/user (or $XDG_CONFIG_HOME/systemd/user).
std::filesystem::path unit_dir();
// Whether a systemd user instance answers.
bool systemd_answers();

std::string service_text(const Job& job);
std::string timer_text(const Job& job);
// One crontab line ending in the marker comment; nullopt when a path cannot be written in one.
std::optional<std::string> cron_line(const Job& job);
// The crontab text with every marked line dropped (and `line` appended when given).
std::string replace_marked(std::string_view crontab, const std::optional<std::string>& line);
// The marked line of a crontab text, if any.
std::optional<std::string> marked_line(std::string_view crontab);

// Register/remove/status through systemd; the crontab line is dropped when systemd takes over.
Outcome register_systemd(const Job& job);
Outcome register_crontab(const Job& job);
// Removes whatever holds the daily run; false with a message when nothing did.
Outcome unregister_all();
// "다음 자동 조회: ..." / "자동 조회 등록됨" / empty.
std::string status_text();

}  // namespace telvane::ops::user_timer
