#pragma once
// The values behind the scheduled re-check panel: re-search periods, daily-run times and the
// two notification addresses.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::app {

struct Period {
  const char* label;
  int days;
};
// In the order the choice offers them; -1 switches the re-search off.
inline constexpr Period PERIODS[] = {
    {"30일", 30}, {"3개월", 90}, {"6개월", 180}, {"1년", 365}, {"사용 안 함", -1}};

// The label shown for a configured period: 0 (the default) is "30일", a value of no label "{n}일".
std::string period_label(int days);
// The days stored for a chosen label: 30 for a label that is none of PERIODS.
int period_days(std::string_view label);
// Every half hour from 06:00 to 22:30.
std::vector<std::string> daily_times();
// Two digits, ":", two digits.
bool is_hh_mm(std::string_view time);
// Whether an address reads as name@domain.tld (tld of at least two ASCII letters).
bool is_mail_address(std::string_view address);
// The message for the first bad non-empty address of the two (trimmed), or empty.
std::string address_error(std::string_view first, std::string_view second);

// The panel's info text under the addresses until the judging server says more.
inline constexpr std::string_view ADDRESS_HINT =
    "비워 두면 메일을 보내지 않습니다. 하나를 놓쳐도 다른 메일에서 볼 수 있게 두 곳을 적을 수 있습니다.";
// The info text when this PC judges: notices only go out from runs judged on the server.
inline constexpr std::string_view ONLY_THROUGH_SERVER =
    "알림 메일은 판단 서버를 통해서만 보냅니다. 이 PC에서 판단하는 지금 설정(JUDGE_MODE)으로는 메일이 가지 "
    "않습니다.";

// The info text from the judging server's state: its notice channels and sender address;
// nullopt leaves the text as it is.
std::optional<std::string> sender_text(const std::vector<std::string>& notify_channels,
                                       const std::string& notify_from);

// One channel's outcome of a test notice.
struct ChannelOutcome {
  bool ok = false;
  std::string message;
};
// The info text after a test notice: each channel's outcome, or that nothing could send it.
std::string test_notice_text(const std::map<std::string, ChannelOutcome>& sent);

}  // namespace telvane::app
