/*
 * Stores each pause under a lock before passing it to the fake clock, so a test can read back the
 * requested waits in order.
 */
#include "kit/recording_clock.h"

namespace telvane::kit {

void RecordingClock::sleep(double seconds) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(seconds);
  }
  fake_.sleep(seconds);
}

std::vector<double> RecordingClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::vector<double> RecordingClock::long_sleeps() const {
  std::vector<double> out;
  for (double s : sleeps())
    if (s >= 1.0) out.push_back(s);
  return out;
}

}  // namespace telvane::kit
