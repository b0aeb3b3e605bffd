#pragma once
// Points in time given as local wall-clock readings, as the office sees them.
#include <chrono>

namespace telvane::kit {

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour = 0, int minute = 0,
                                                 int second = 0);

}  // namespace telvane::kit
