/*
 * Converts local calendar readings to time points through mktime, and uses one to set the process
 * clock for as long as a FakeTime lives.
 */
#include "kit/local_time.h"

#include <ctime>

namespace telvane::kit {

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: November 2026 is 126 and 10.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // whatever the zone says for that day
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

FakeTime::FakeTime() : clock_(std::make_shared<util::FakeClock>(local_time(2026, 11, 2, 10, 0, 0))) {
  util::set_clock(clock_);
}

FakeTime::~FakeTime() { util::set_clock(nullptr); }

}  // namespace telvane::kit
