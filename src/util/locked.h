#pragma once
// A copy of a value that another thread may be writing, taken under its mutex.
#include <mutex>

namespace telvane::util {

template <class T, class Mutex>
T locked_copy(Mutex& mutex, const T& value) {
  std::lock_guard lock(mutex);
  return value;
}

}  // namespace telvane::util
