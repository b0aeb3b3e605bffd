#pragma once
// Crash records: crash_{YYYYMMDD}.log in the log folder, appended.
#include <filesystem>
#include <string>

namespace telvane::app {

// Appends a blank line, the header "===== {time} 프로그램 {version} =====" and the failure text
// with the stack trace; creates the log folder; returns the file path.
std::filesystem::path write_crash(const std::filesystem::path& log_dir, const std::string& failure_text);

// The failure in flight: its type name, demangled ("unknown" when none is known), and its
// message (empty unless it is a std::exception).
struct CurrentFailure {
  std::string kind;
  std::string message;
};
CurrentFailure current_failure();

// A readable description of the failure in flight: type, message, and the current stack.
std::string describe_current_exception();

}  // namespace telvane::app
