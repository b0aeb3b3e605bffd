#pragma once
// The values behind the scheduled re-check panel: re-search periods, daily-run times and the
// two notification addresses.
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

}  // namespace telvane::app
