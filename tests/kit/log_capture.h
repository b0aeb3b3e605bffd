#pragma once
// The day log routed into a temporary folder, readable as text.
#include <string>

#include "kit/temp_dir.h"

namespace telvane::kit {

// Sends the day log of a fixed date into its own folder while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;
  // Lines of the log that hold `part`.
  int count(const std::string& part) const;

 private:
  TempDir dir_;
};

}  // namespace telvane::kit
