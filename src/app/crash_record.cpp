/*
 * Turns the exception being handled into text and appends that text to the day's crash log.
 * describe_current_exception joins the stack, type and message, and must run inside the catch
 * handler, while the exception is still current. write_crash takes finished text and masks it
 * before it reaches the disk.
 */
#include "app/crash_record.h"

#include <cxxabi.h>

#include <exception>
#include <fstream>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>

#include "store/db.h"
#include "util/dates.h"
#include "util/output_mask.h"
#include "util/throw_trace.h"
#include "util/version.h"

namespace telvane::app {
namespace {

// Where the failure was thrown when it is one of ours, else where it was caught.
std::string stack_trace() {
  // The throw-time stack is preferred because the frames below the catch are already unwound by
  // now.
  std::vector<void*> thrown = util::current_throw_stack();
  if (!thrown.empty()) return util::format_stack(thrown, "Thrown at");
  const std::vector<void*> frames = util::caller_stack();
  // [0] is this function itself; the trace starts at the code that caught the failure.
  return frames.size() > 1
             ? util::format_stack(std::span<void* const>(frames.data() + 1, frames.size() - 1), "Caught at")
             : std::string();
}

}  // namespace

CurrentFailure current_failure() {
  CurrentFailure f{"unknown", {}};
  // The runtime gives a type even for exceptions not derived from std::exception, so their kind is
  // known while the message stays empty.
  if (const std::type_info* t = abi::__cxa_current_exception_type()) f.kind = util::demangle(t->name());
  try {
    // Rethrowing is the way to reach what() from an exception_ptr; the local handlers end it here.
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
  std::string stamp = util::today();
  // 2026-10-15 becomes 20261015, giving crash_20261015.log.
  std::erase(stamp, '-');
  std::filesystem::path file = log_dir / fmt::format("crash_{}.log", stamp);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  const std::string text = util::mask_output(failure_text);
  out << "\n===== " << util::now_str() << " 프로그램 " << util::VERSION << " =====\n" << text;
  if (!text.empty() && text.back() != '\n') out << '\n';
  return file;
}

}  // namespace telvane::app
