#include "app/crash_record.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include "store/db.h"
#include "util/version.h"

namespace telvane::app {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string stack_trace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
  std::string out = "Stack (most recent call first):\n";
  for (int i = 1; i < n; ++i) out += fmt::format("  #{} {}\n", i - 1, symbols ? symbols.get()[i] : "?");
  return out;
}

}  // namespace

std::string describe_current_exception() {
  std::string kind = "unknown";
  if (const std::type_info* t = abi::__cxa_current_exception_type()) kind = demangle(t->name());
  std::string message;
  try {
    if (auto e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return fmt::format("{}{}: {}\n", stack_trace(), kind, message);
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
