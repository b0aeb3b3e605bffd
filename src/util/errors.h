#pragma once
// Failures that end a command with their own message and no crash record.
#include <stdexcept>
#include <string>

#include "util/throw_trace.h"

namespace telvane::util {

// A stop the user caused or can fix (bad setting, held run lock, rejected key): the message is
// printed on standard error and the process ends with exit status 1, without a crash record.
class OrderlyStop : public std::runtime_error, public ThrowSite {
 public:
  explicit OrderlyStop(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace telvane::util
