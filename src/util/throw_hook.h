#pragma once
// The raw record the __cxa_throw hook keeps per thread. Only util/throw_trace.cpp reads it; the
// hook has a translation unit of its own because the compiler's implicit declaration of
// __cxa_throw, made as soon as a file contains a throw, does not match its real signature.
#include <typeinfo>

namespace telvane::util::detail {

struct ThrowRecord {
  void* const* frames = nullptr;  // innermost first: frames[0] is in the thrower
  int count = 0;
  const void* object = nullptr;  // the thrown object
  const std::type_info* type = nullptr;
};

// The last throw of the calling thread (count 0 when there was none).
ThrowRecord last_throw();

}  // namespace telvane::util::detail
