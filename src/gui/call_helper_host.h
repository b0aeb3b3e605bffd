#pragma once
// What the call helper needs from the window that opens it: the loaded settings, the window
// queue that runs background results on the UI thread, and the error handler.
#include <exception>
#include <functional>

#include "store/config.h"

namespace telvane::gui {

class CallHelperHost {
 public:
  virtual ~CallHelperHost() = default;
  virtual const store::Config& config() const = 0;
  // Thread-safe: `job` runs later on the UI thread.
  virtual void post(std::function<void()> job) = 0;
  // An unexpected error of a UI handler; the window stays open.
  virtual void report_error(const std::exception& error) = 0;
};

}  // namespace telvane::gui
