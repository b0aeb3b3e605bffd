/*
 * Carries out the panel's choice: it saves the settings, registers or removes the daily task, and
 * asks the judging server about notice mails. save_recheck works in a fixed order of address
 * check, save, then schedule, so a failure in the schedule leaves the settings saved and the
 * message says both. The two server calls each build their own client from the config and turn
 * standard exceptions into an answer for the panel.
 */
#include "app/recheck_actions.h"

#include <exception>

#include "app/recheck_settings.h"
#include "app/stage_options.h"
#include "judging/remote_engine.h"
#include "ops/scheduler.h"
#include "util/text_util.h"

namespace telvane::app {
namespace {

constexpr const char* kSaved = "정기 재검색 설정을 저장했습니다.";

judging::RemoteEngine server_client_for(const store::Config& config) {
  return judging::RemoteEngine(engine_settings(config).server);
}

}  // namespace

// The label is stored as a number of days. save_recheck reads a negative number as switched off.
store::SettingsValues recheck_values(const RecheckChoice& choice) {
  return {{"RECHECK_PERIOD_DAYS", std::to_string(period_days(choice.period_label))},
          {"NOTIFY_EMAIL", std::string(util::trim(choice.email1))},
          {"NOTIFY_EMAIL2", std::string(util::trim(choice.email2))}};
}

std::string recheck_error(const RecheckChoice& choice) { return address_error(choice.email1, choice.email2); }

RecheckSaved save_recheck(const std::filesystem::path& env_path, const RecheckChoice& choice,
                          const std::filesystem::path& base_dir) {
  if (auto error = recheck_error(choice); !error.empty()) return {false, error};
  store::save_settings(env_path, recheck_values(choice));
  std::string message = kSaved;
  if (period_days(choice.period_label) < 0 || !choice.daily) {
    // "사용 안 함" also switches the daily run off: it would only find nothing due.
    if (ops::task_status().empty()) return {true, message};
    const auto off = ops::unregister_task();
    if (!off.ok) return {false, message + " (자동 확인 끄기 실패: " + off.message + ")"};
    return {true, message + " 매일 자동 확인을 껐습니다."};
  }
  // The time is checked only on this path, so a badly typed one does not matter while the daily
  // run is off.
  if (!is_hh_mm(choice.time)) return {false, std::string(TIME_REFUSAL)};
  const auto on = ops::register_task(base_dir, choice.time);
  message += " 매일 " + choice.time + " 자동 확인: ";
  // A run that is not registered is not a success, whatever was stored before it.
  if (!on.ok) return {false, message + "등록 실패 - " + on.message};
  return {true, message + "등록함"};
}

std::optional<std::string> sender_info(const store::Config& config, double seconds) {
  // Decided before a client is built, so a PC that judges by itself makes no network call.
  if (config.judge_mode != store::JudgingPlace::server) return std::string(ONLY_THROUGH_SERVER);
  try {
    auto client = server_client_for(config);
    // The channels and sender are asked for only after the server has answered the check in time;
    // otherwise the panel keeps its present text.
    if (!client.check_within(seconds).ok) return std::nullopt;
    return sender_text(client.notify_channels(), client.notify_from());
  } catch (const std::exception&) {
    return std::nullopt;  // a client that cannot even be built tells the user nothing new
  }
}

std::string send_test_notice(const store::Config& config, const std::vector<std::string>& emails,
                             const std::string& day) {
  try {
    auto client = server_client_for(config);
    std::map<std::string, ChannelOutcome> outcomes;
    // Outcomes are keyed by channel, so they reach the text in name order, whatever order the
    // reply had.
    for (const auto& [channel, sent] : client.notify(1, 0, emails, day, true))
      outcomes[channel] = {sent.ok, sent.message};
    return test_notice_text(outcomes);
  } catch (const std::exception& e) {
    return std::string("시험 발송 실패: ") + e.what();
  }
}

}  // namespace telvane::app
