#pragma once
// A fake clock that also remembers every pause asked of it.
#include <chrono>
#include <mutex>
#include <vector>

#include "util/clock.h"

namespace telvane::kit {

// Time moves only by sleep() and advance(), instantly; sleeps are kept in order.
class RecordingClock final : public util::Clock {
 public:
  double monotonic() override { return fake_.monotonic(); }
  void sleep(double seconds) override;
  std::chrono::system_clock::time_point wall_now() override { return fake_.wall_now(); }
  void advance(double seconds) { fake_.advance(seconds); }
  std::vector<double> sleeps() const;
  // Pauses of at least one second: the retry pauses, without the sub-second throttle waits.
  std::vector<double> long_sleeps() const;

 private:
  util::FakeClock fake_;
  mutable std::mutex mutex_;
  std::vector<double> sleeps_;
};

}  // namespace telvane::kit
