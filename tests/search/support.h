#pragma once
// Small helpers shared by the search tests: a clock that records its sleeps, a capture of the
// day log, and a temporary folder.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "util/clock.h"

namespace telvane::testing {

// A fake clock that also remembers every pause asked of it, in order.
class RecordingClock final : public util::Clock {
 public:
  double monotonic() override { return fake_.monotonic(); }
  void sleep(double seconds) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(seconds);
    }
    fake_.sleep(seconds);
  }
  std::chrono::system_clock::time_point wall_now() override { return fake_.wall_now(); }
  void advance(double seconds) { fake_.advance(seconds); }
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Pauses of at least one second: the retry pauses, without the sub-second throttle waits.
  std::vector<double> long_sleeps() const {
    std::vector<double> out;
    for (double s : sleeps())
      if (s >= 1.0) out.push_back(s);
    return out;
  }

 private:
  util::FakeClock fake_;
  mutable std::mutex mutex_;
  std::vector<double> sleeps_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Routes the day log into a temporary folder for the lifetime of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text() const;
  // Lines of the log that contain `part`.
  int count(const std::string& part) const;

 private:
  TempDir dir_;
};

}  // namespace telvane::testing
