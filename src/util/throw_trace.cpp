#include "util/throw_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include "util/throw_hook.h"

namespace telvane::util {
namespace {

// "binary(function+0x12) [0x...]" (the layout of backtrace_symbols), the name demangled. A
// return address points just past its call, and past a call that never returns (a throw at
// the end of a function) lies the next function: the name is looked up one byte back.
std::string readable_frame(void* address) {
  const auto pc = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  link_map* map = nullptr;
  if (pc == 0 || ::dladdr1(reinterpret_cast<void*>(pc - 1), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0')
    return fmt::format("[{}]", address);
  const std::uintptr_t from = info.dli_sname ? reinterpret_cast<std::uintptr_t>(info.dli_saddr) : map ? map->l_addr : 0;
  const std::string name = info.dli_sname ? demangle(info.dli_sname) : std::string();
  const std::uintptr_t offset = pc >= from ? pc - from : from - pc;
  return fmt::format("{}({}{}{}) [{}]", info.dli_fname, name, pc >= from ? '+' : '-',
                     offset == 0 ? std::string("0") : fmt::format("{:#x}", offset), address);
}

}  // namespace

std::vector<void*> last_throw_stack() {
  const detail::ThrowRecord last = detail::last_throw();
  return std::vector<void*>(last.frames, last.frames + last.count);
}

std::vector<void*> throw_stack(const std::exception& e) {
  // A thrown object is a complete object: its address is that of the most derived type.
  const detail::ThrowRecord last = detail::last_throw();
  if (!last.object || last.object != dynamic_cast<const void*>(&e) || *last.type != typeid(e)) return {};
  return last_throw_stack();
}

std::vector<void*> current_throw_stack() {
  const std::exception_ptr current = std::current_exception();
  const std::type_info* last_type = detail::last_throw().type;
  if (!current || !last_type) return {};
  try {
    std::rethrow_exception(current);  // rethrowing does not pass through __cxa_throw
  } catch (const std::exception& e) {
    return throw_stack(e);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type && *type == *last_type ? last_throw_stack() : std::vector<void*>{};
  }
}

std::string format_stack(std::span<void* const> frames, std::string_view title) {
  std::string out = fmt::format("{} (most recent call first):\n", title);
  for (std::size_t i = 0; i < frames.size(); ++i) out += fmt::format("  #{} {}\n", i, readable_frame(frames[i]));
  return out;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace telvane::util
