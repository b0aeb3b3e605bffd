// Crash records want the stack of the throw, not of the catch: every throw passes through
// __cxa_throw, so this program's own definition notes the stack and hands on to the C++ runtime.
#include "app/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <typeinfo>

namespace {
constexpr int kMaxFrames = 64;
thread_local void* t_frames[kMaxFrames];
thread_local int t_count = 0;
}  // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  t_count = ::backtrace(t_frames, kMaxFrames);
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  static Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  next(object, type, destroy);
  __builtin_unreachable();
}

namespace telvane::app {

std::vector<void*> last_throw_stack() {
  // Frame 0 is __cxa_throw itself.
  if (t_count <= 1) return {};
  return std::vector<void*>(t_frames + 1, t_frames + t_count);
}

}  // namespace telvane::app
