// Failures are reported with the stack of the throw, not of the catch: every throw passes
// through __cxa_throw, so this program's own definition notes the stack and hands on to the
// C++ runtime. Only return addresses are kept here; naming them is left to whoever prints them.
// Anything asking for a throw stack references last_throw() and so links this definition.
#include "util/throw_hook.h"

#include <dlfcn.h>
#include <execinfo.h>

namespace {
constexpr int kMaxFrames = 64;
thread_local void* t_frames[kMaxFrames];
thread_local int t_count = 0;
thread_local int t_first = 0;  // first frame of the thrower
thread_local const void* t_object = nullptr;
thread_local const std::type_info* t_type = nullptr;
}  // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  t_count = ::backtrace(t_frames, kMaxFrames);
  // The frames before the thrower's are this function's own, and a sanitizer's when it wraps
  // backtrace().
  void* const thrower = __builtin_return_address(0);
  t_first = 1;
  for (int i = 0; i < t_count; ++i)
    if (t_frames[i] == thrower) {
      t_first = i;
      break;
    }
  t_object = object;
  t_type = type;
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  static Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  next(object, type, destroy);
  __builtin_unreachable();
}

namespace telvane::util::detail {

ThrowRecord last_throw() {
  if (t_count <= t_first) return {nullptr, 0, t_object, t_type};
  return {t_frames + t_first, t_count - t_first, t_object, t_type};
}

}  // namespace telvane::util::detail
