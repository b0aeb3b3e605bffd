#pragma once
// Points in time given as local wall-clock readings, as the office sees them, and the process
// clock held at one of them.
#include <chrono>
#include <memory>

#include "util/clock.h"

namespace telvane::kit {

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour = 0, int minute = 0,
                                                 int second = 0);

// Installs a fake clock at 10:00:00 of kRunDate (2026-11-02) as the process clock while it lives.
class FakeTime {
 public:
  FakeTime();
  ~FakeTime();
  FakeTime(const FakeTime&) = delete;
  FakeTime& operator=(const FakeTime&) = delete;
  util::FakeClock& clock() { return *clock_; }

 private:
  std::shared_ptr<util::FakeClock> clock_;
};

}  // namespace telvane::kit
