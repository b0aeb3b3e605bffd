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
thread_local const void* t_object = nullptr;
thread_local const std::type_info* t_type = nullptr;
}  // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  t_count = ::backtrace(t_frames, kMaxFrames);
  t_object = object;
  t_type = type;
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  static Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  next(object, type, destroy);
  __builtin_unreachable();
}

namespace telvane::util::detail {

ThrowRecord last_throw() { return {t_frames, t_count, t_object, t_type}; }

}  // namespace telvane::util::detail
