/*
 * Looks a variable up and returns its value as a string of its own, independent of later changes
 * to the environment.
 */
#include "util/env.h"

#include <cstdlib>

#ifdef _WIN32
#include "util/wide.h"
#endif

namespace telvane::util {

std::optional<std::string> env_value(const char* name) {
#ifdef _WIN32
  const wchar_t* v = ::_wgetenv(widen(name).c_str());
  if (!v) return std::nullopt;
  return narrow(v);
#else
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

}  // namespace telvane::util
