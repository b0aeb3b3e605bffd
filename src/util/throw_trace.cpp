#include "util/throw_trace.h"

#include <cxxabi.h>
#ifdef _WIN32
#include <windows.h>

#include "util/wide.h"
#else
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

namespace telvane::util {
namespace {

#ifdef _WIN32
// "module(+0x12) [0x...]": the program carries no symbol table to name functions by, but the
// offset into the module finds the line with addr2line on the build machine.
std::string readable_frame(void* address) {
  const auto pc = reinterpret_cast<std::uintptr_t>(address);
  HMODULE module = nullptr;
  if (pc == 0 || !::GetModuleHandleExW(
                     GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(pc - 1), &module))
    return fmt::format("[{}]", address);
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(module, name, MAX_PATH);
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  return fmt::format("{}(+{:#x}) [{}]", n ? narrow(std::wstring_view(name, n)) : std::string("?"), pc - base,
                     address);
}
#else
// "binary(function+0x12) [0x...]" (the layout of backtrace_symbols), the name demangled. A
// return address points just past its call, and past a call that never returns (a throw at
// the end of a function) lies the next function: the name is looked up one byte back.
std::string readable_frame(void* address) {
  const auto pc = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  link_map* map = nullptr;
  if (pc == 0 ||
      ::dladdr1(reinterpret_cast<void*>(pc - 1), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ==
          0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0')
    return fmt::format("[{}]", address);
  const std::uintptr_t from = info.dli_sname ? reinterpret_cast<std::uintptr_t>(info.dli_saddr)
                              : map          ? map->l_addr
                                             : 0;
  const std::string name = info.dli_sname ? demangle(info.dli_sname) : std::string();
  const std::uintptr_t offset = pc >= from ? pc - from : from - pc;
  return fmt::format("{}({}{}{}) [{}]", info.dli_fname, name, pc >= from ? '+' : '-',
                     offset == 0 ? std::string("0") : fmt::format("{:#x}", offset), address);
}

#endif

}  // namespace

// Not inlined: the frames up to this constructor's caller are skipped by its return address.
[[gnu::noinline]] ThrowSite::ThrowSite() noexcept {
  // A few more than kept: this constructor's own frame, and a sanitizer's when it wraps
  // backtrace(), come first.
  void* raw[kMaxFrames + 4];
#ifdef _WIN32
  const int n = ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(std::size(raw)), raw, nullptr);
#else
  const int n = ::backtrace(raw, static_cast<int>(std::size(raw)));
#endif
  void* const caller = __builtin_return_address(0);
  const auto found = std::find(raw, raw + n, caller);
  void* const* first = found != raw + n ? found : raw + std::min(n, 1);
  count_ = std::min<std::size_t>(static_cast<std::size_t>(raw + n - first), kMaxFrames);
  std::copy_n(first, count_, frames_.begin());
}

// Not inlined, so that its own frame is the one skipped.
[[gnu::noinline]] std::vector<void*> caller_stack() {
  void* raw[64];
#ifdef _WIN32
  // Everything up to this function's own return address is this function (and the capture).
  const int n = ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(std::size(raw)), raw, nullptr);
  const auto found = std::find(raw, raw + n, __builtin_return_address(0));
  return std::vector<void*>(found != raw + n ? found : raw, raw + n);
#else
  const int n = ::backtrace(raw, static_cast<int>(std::size(raw)));
  return n > 1 ? std::vector<void*>(raw + 1, raw + n) : std::vector<void*>();
#endif
}

std::vector<void*> throw_stack(const std::exception& e) {
  const auto* site = dynamic_cast<const ThrowSite*>(&e);
  if (!site) return {};
  return {site->stack().begin(), site->stack().end()};
}

std::vector<void*> current_throw_stack() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    std::rethrow_exception(current);
  } catch (const ThrowSite& site) {
    return {site.stack().begin(), site.stack().end()};
  } catch (...) {
  }
  return {};
}

std::string format_stack(std::span<void* const> frames, std::string_view title) {
  std::string out = fmt::format("{} (most recent call first):\n", title);
  for (std::size_t i = 0; i < frames.size(); ++i)
    out += fmt::format("  #{} {}\n", i, readable_frame(frames[i]));
  return out;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace telvane::util
