#pragma once
// A small logging front that keeps spdlog out of the headers of every other folder.
// Lines look like "09:12:33 [INFO] message" in the day log and on standard output.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace telvane::util {

enum class LogLevel { debug, info, warning, error };

// Where a line comes from: the HTTP and language-model clients are kept at WARNING and above.
enum class LogChannel { main, http, llm };

// Creates the log folder, drops earlier sinks, and sends every line to
// {log_dir}/{run_date}.log (appended) and to standard output. Root level INFO.
void setup_logging(const std::filesystem::path& log_dir, std::string_view run_date);

// Path of the day log for a run date.
std::filesystem::path day_log_path(const std::filesystem::path& log_dir, std::string_view run_date);

void log_message(LogLevel level, std::string_view message, LogChannel channel = LogChannel::main);

template <typename... Args>
void log_debug(fmt::format_string<Args...> f, Args&&... args) {
  log_message(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_message(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_warning(fmt::format_string<Args...> f, Args&&... args) {
  log_message(LogLevel::warning, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
  log_message(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
}

// Flushes and closes the sinks (the day log stays on disk).
void shutdown_logging();

}  // namespace telvane::util
