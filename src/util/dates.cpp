/*
 * Turns clock readings into local date text and does calendar arithmetic on such text. The
 * arithmetic parses its input strictly and counts in sys_days, so month ends and leap years come
 * out right and the time zone plays no part. The current-time functions go through local_time
 * instead, so their result follows the machine's zone.
 */
#include "util/dates.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

#include "util/clock.h"

namespace telvane::util {
namespace {

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  return local_time(tt);
}

std::chrono::year_month_day parse_date(std::string_view date) {
  // Does no bounds check of its own, so it may run only after the length check below.
  auto digits = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (date[i] < '0' || date[i] > '9') throw std::invalid_argument("bad date: " + std::string(date));
      v = v * 10 + (date[i] - '0');
    }
    return v;
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-')
    throw std::invalid_argument("bad date: " + std::string(date));
  std::chrono::year_month_day ymd{std::chrono::year(digits(0, 4)), std::chrono::month(unsigned(digits(5, 2))),
                                  std::chrono::day(unsigned(digits(8, 2)))};
  // Digits alone are not enough: 2023-02-29 has the right shape and is refused here.
  if (!ymd.ok()) throw std::invalid_argument("bad date: " + std::string(date));
  return ymd;
}

std::string format_date(std::chrono::year_month_day ymd) {
  return fmt::format("{:04d}-{:02d}-{:02d}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

}  // namespace

std::tm local_time(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::string today() {
  std::tm tm = local_tm(clock().wall_now());
  // tm counts years from 1900 and months from 0: 124 and 1 give 2024-02.
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string now_str() {
  std::tm tm = local_tm(clock().wall_now());
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string add_days(std::string_view date, int n) {
  std::chrono::sys_days d{parse_date(date)};
  // 2024-02-28 plus 2 gives 2024-03-01; a negative n goes back.
  return format_date(std::chrono::year_month_day{d + std::chrono::days(n)});
}

int days_between(std::string_view a, std::string_view b) {
  std::chrono::sys_days da{parse_date(a)}, db{parse_date(b)};
  // Negative when b is the earlier date.
  return static_cast<int>((db - da).count());
}

}  // namespace telvane::util
