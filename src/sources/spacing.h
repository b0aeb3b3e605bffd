#pragma once
// Spacing of request starts: a start waits until the interval since the previous one has passed.
#include "util/clock.h"

namespace telvane::sources {

// Not locked itself: callers hold the lock that queues the threads taking turns, across the wait,
// so that the waits of all threads add up.
class StartSpacing {
 public:
  // Sleeps until `interval` seconds have passed since the last recorded start (not at all before
  // the first one) and returns the time then. Records nothing.
  double wait(util::Clock& clock, double interval) const;
  void record(double start) {
    last_ = start;
    started_ = true;
  }
  // wait() and record() in one.
  void take_turn(util::Clock& clock, double interval) { record(wait(clock, interval)); }

 private:
  double last_ = 0;
  bool started_ = false;
};

}  // namespace telvane::sources
