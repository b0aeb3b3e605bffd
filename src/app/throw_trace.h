#pragma once
// The call stack of the most recent throw on this thread, kept for crash records.
#include <vector>

namespace telvane::app {

// Return addresses captured when the last exception on this thread was thrown (empty if none).
std::vector<void*> last_throw_stack();

}  // namespace telvane::app
