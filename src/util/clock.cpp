/*
 * Supplies time through a replaceable process-wide clock. SystemClock uses the real clocks and
 * blocks in sleep, while FakeClock keeps its own times under a mutex and moves them forward in
 * sleep without waiting.
 */
#include "util/clock.h"

#include <thread>

namespace telvane::util {

double SystemClock::monotonic() {
  using namespace std::chrono;
  // The origin of steady_clock is unspecified, so only the difference between two readings has a
  // meaning.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::chrono::system_clock::time_point SystemClock::wall_now() { return std::chrono::system_clock::now(); }

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : wall_(start) {}

double FakeClock::monotonic() {
  std::lock_guard lock(mutex_);
  return mono_;
}

// Moves both times and adds to slept_, which advance leaves alone: sleep(1.5) and then advance(2)
// put monotonic() 3.5 further on but raise slept_total() by 1.5.
void FakeClock::sleep(double seconds) {
  if (seconds <= 0) return;
  std::lock_guard lock(mutex_);
  mono_ += seconds;
  slept_ += seconds;
  wall_ +=
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

std::chrono::system_clock::time_point FakeClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  mono_ += seconds;
  wall_ +=
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

double FakeClock::slept_total() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

namespace {
std::mutex g_clock_mutex;
std::shared_ptr<Clock> g_clock = std::make_shared<SystemClock>();
}  // namespace

// The lock covers only the lookup. The returned reference does not keep the clock alive, so it
// must not be used once set_clock has released the last owner.
Clock& clock() {
  std::lock_guard lock(g_clock_mutex);
  return *g_clock;
}

void set_clock(std::shared_ptr<Clock> c) {
  std::lock_guard lock(g_clock_mutex);
  // Null brings the real clock back, so clock() still has an object to return.
  g_clock = c ? std::move(c) : std::make_shared<SystemClock>();
}

}  // namespace telvane::util
