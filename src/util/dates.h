#pragma once
// Dates of the run as the ledger writes them (YYYY-MM-DD), read from util::clock().
#include <ctime>
#include <string>
#include <string_view>

namespace telvane::util {

std::string today();                                       // local date YYYY-MM-DD
std::string now_str();                                     // local YYYY-MM-DD HH:MM:SS
std::string add_days(std::string_view date, int n);        // throws std::invalid_argument on a bad date
int days_between(std::string_view a, std::string_view b);  // whole days from a to b
// The broken-down local time of `t` (localtime_r, or localtime_s on Windows).
std::tm local_time(std::time_t t);

}  // namespace telvane::util
