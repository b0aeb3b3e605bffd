#pragma once
// Every wait of seconds and every wall-clock reading goes through a Clock, so tests can
// replace time with a fake that advances instantly.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace telvane::util {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds since an arbitrary origin.
  virtual double monotonic() = 0;
  // Blocks the calling thread for the given seconds (a fake advances its time instead).
  virtual void sleep(double seconds) = 0;
  // Local wall-clock time as seconds since the Unix epoch.
  virtual std::chrono::system_clock::time_point wall_now() = 0;
};

// The real clock of the process.
class SystemClock final : public Clock {
 public:
  double monotonic() override;
  void sleep(double seconds) override;
  std::chrono::system_clock::time_point wall_now() override;
};

// A clock for tests: sleeping advances time at once; wall time starts where it is set.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
  double monotonic() override;
  void sleep(double seconds) override;
  std::chrono::system_clock::time_point wall_now() override;
  void advance(double seconds);
  double slept_total() const;  // sum of every sleep() so far

 private:
  mutable std::mutex mutex_;
  double mono_ = 1000.0;
  double slept_ = 0.0;
  std::chrono::system_clock::time_point wall_;
};

// The process-wide clock: SystemClock unless a test installs another.
Clock& clock();
void set_clock(std::shared_ptr<Clock> clock);  // nullptr restores the system clock

}  // namespace telvane::util
