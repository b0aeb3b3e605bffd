/*
 * Sleeps off what is left of the interval since the recorded start.
 */
#include "sources/spacing.h"

namespace telvane::sources {

double StartSpacing::wait(util::Clock& clock, double interval) const {
  double now = clock.monotonic();
  if (!started_) return now;
  const double left = last_ + interval - now;
  if (left <= 0) return now;
  clock.sleep(left);
  // Read anew, since `now` predates the sleep.
  return clock.monotonic();
}

}  // namespace telvane::sources
