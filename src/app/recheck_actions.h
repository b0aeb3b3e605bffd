#pragma once
// What the scheduled re-check panel does beyond its widgets: storing its choice, registering or
// removing the daily run, and asking the judging server about notice mails. Blocking calls;
// the window runs the server ones off its UI thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/config.h"
#include "store/settings_store.h"

namespace telvane::app {

// What the panel shows the user chose.
struct RecheckChoice {
  std::string period_label;  // one of PERIODS, or "{n}일" for a value from the settings file
  std::string email1, email2;
  bool daily = false;  // "매일 자동으로 확인"
  std::string time;    // the daily run's time as typed
};

inline constexpr std::string_view TIME_REFUSAL = "시각을 09:00처럼 입력하세요.";
inline constexpr std::string_view ADDRESSES_FIRST = "메일 주소를 먼저 적어 주세요.";
// Seconds the panel waits for the judging server's state.
inline constexpr double SENDER_INFO_SECONDS = 10;

// RECHECK_PERIOD_DAYS and the two addresses, trimmed.
store::SettingsValues recheck_values(const RecheckChoice& choice);
// The first bad address's message, or empty.
std::string recheck_error(const RecheckChoice& choice);

struct RecheckSaved {
  bool ok = false;
  std::string message;
};
// Stores the values into the settings file, then registers the every-day run of the program in
// base_dir or removes a registered one. A bad address stores nothing; a bad time, or a daily
// run that could not be registered or removed, answers false with the values already stored.
RecheckSaved save_recheck(const std::filesystem::path& env_path, const RecheckChoice& choice,
                          const std::filesystem::path& base_dir);

// The info text from the judging server's state (asked within `seconds`), the fixed text when
// this PC judges, or nullopt when nothing should change (the server did not answer, or named
// no sender).
std::optional<std::string> sender_info(const store::Config& config, double seconds = SENDER_INFO_SECONDS);

// Asks the judging server for a test notice to these addresses (one new company, today's
// `day`) and answers the info text for its outcome, "시험 발송 실패: …" included. Never throws.
std::string send_test_notice(const store::Config& config, const std::vector<std::string>& emails,
                             const std::string& day);

}  // namespace telvane::app
