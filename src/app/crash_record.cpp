#include "app/crash_record.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include "app/throw_trace.h"
#include "store/db.h"
#include "util/version.h"

namespace telvane::app {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// "binary(_ZN3fooEv+0x12) [0x...]" with the function name demangled.
std::string readable_frame(const char* symbol) {
  std::string line = symbol ? symbol : "?";
  size_t open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
    std::string mangled = line.substr(open + 1, plus - open - 1);
    line.replace(open + 1, plus - open - 1, demangle(mangled.c_str()));
  }
  return line;
}

std::string format_stack(void* const* frames, int n, const char* title) {
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
  std::string out = fmt::format("{} (most recent call first):\n", title);
  for (int i = 0; i < n; ++i)
    out += fmt::format("  #{} {}\n", i, readable_frame(symbols ? symbols.get()[i] : nullptr));
  return out;
}

std::string stack_trace() {
  std::vector<void*> thrown = last_throw_stack();
  if (!thrown.empty()) return format_stack(thrown.data(), static_cast<int>(thrown.size()), "Thrown at");
  void* frames[64];
  int n = ::backtrace(frames, 64);
  return n > 1 ? format_stack(frames + 1, n - 1, "Caught at") : std::string();
}

}  // namespace

CurrentFailure current_failure() {
  CurrentFailure f{"unknown", {}};
  if (const std::type_info* t = abi::__cxa_current_exception_type()) f.kind = demangle(t->name());
  try {
    if (auto e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    f.message = e.what();
  } catch (...) {
  }
  return f;
}

std::string describe_current_exception() {
  const CurrentFailure f = current_failure();
  return fmt::format("{}{}: {}\n", stack_trace(), f.kind, f.message);
}

std::filesystem::path write_crash(const std::filesystem::path& log_dir, const std::string& failure_text) {
  std::filesystem::create_directories(log_dir);
  std::string stamp = store::today();
  std::erase(stamp, '-');
  std::filesystem::path file = log_dir / fmt::format("crash_{}.log", stamp);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << "\n===== " << store::now_str() << " 프로그램 " << util::VERSION << " =====\n" << failure_text;
  if (!failure_text.empty() && failure_text.back() != '\n') out << '\n';
  return file;
}

}  // namespace telvane::app
