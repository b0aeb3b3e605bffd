/*
 * Routes log lines through three loggers that share their sinks and are swapped as a group under
 * one mutex. A fallback set serves until setup_logging succeeds and again after shutdown_logging.
 * log_message picks a logger by channel, masks the text and writes outside that mutex. The loggers
 * are never registered with spdlog's global registry, so they are reached only through loggers().
 */
#include "util/log.h"

#include "util/errors.h"
#include "util/output_mask.h"

#include <memory>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#ifdef _WIN32
#include <share.h>

#include <cerrno>
#include <cstdio>

#include <spdlog/sinks/base_sink.h>
#endif

namespace telvane::util {
namespace {

#ifdef _WIN32
// The day log under a folder with a Korean name: spdlog's own file sink opens its file through
// the ANSI code page, this one through the wide file name.
class DayFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Binary append keeps "\n" as written and leaves the day's earlier lines in place; _SH_DENYNO
  // lets other processes open the file meanwhile. A failed open throws the same type as spdlog's
  // own file sink, so setup_logging handles both with one catch.
  explicit DayFileSink(const std::filesystem::path& path)
      : file_(::_wfsopen(path.c_str(), L"ab", _SH_DENYNO)) {
    if (!file_) throw spdlog::spdlog_ex("cannot open " + path.string(), errno);
  }
  ~DayFileSink() override {
    if (file_) std::fclose(file_);
  }
  DayFileSink(const DayFileSink&) = delete;
  DayFileSink& operator=(const DayFileSink&) = delete;

 protected:
  // base_sink calls this and flush_ with its mutex held, so lines from several threads do not mix
  // in the file.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::fwrite(formatted.data(), 1, formatted.size(), file_);
  }
  void flush_() override { std::fflush(file_); }

 private:
  std::FILE* file_;
};
#endif

// Standard level names in upper case (spdlog's own are lower case and "warning" is "warn").
class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      case spdlog::level::warn:
        name = "WARNING";
        break;
      case spdlog::level::err:
        name = "ERROR";
        break;
      case spdlog::level::critical:
        name = "CRITICAL";
        break;
      default:
        name = "NOTSET";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a pattern formatter together with its custom flags, so each copy needs a flag
  // object of its own.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  // Lines end in "\n" on Windows too: spdlog would write "\r\n" there, while everything else the
  // program prints (and the window reads line by line) ends in "\n".
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  // The flag must be added before the pattern is set: set_pattern compiles the pattern at once and
  // looks up '*' then.
  f->add_flag<LevelNameFlag>('*').set_pattern("%H:%M:%S [%*] %v");
  return f;
}

struct Loggers {
  std::shared_ptr<spdlog::logger> main, http, llm;
};

std::mutex& loggers_mutex() {
  static std::mutex m;
  return m;
}

// Until logging is set up, only warnings and errors reach standard error.
Loggers make_fallback() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_formatter(make_formatter());
  Loggers l;
  l.main = std::make_shared<spdlog::logger>("telvane", sink);
  l.http = std::make_shared<spdlog::logger>("http", sink);
  l.llm = std::make_shared<spdlog::logger>("llm", sink);
  for (auto* p : {&l.main, &l.http, &l.llm}) (*p)->set_level(spdlog::level::warn);
  return l;
}

// Built with the fallback on first use. The reference is to shared state: hold loggers_mutex while
// reading or replacing it.
Loggers& loggers() {
  static Loggers l = make_fallback();
  return l;
}

spdlog::level::level_enum to_spd(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return spdlog::level::debug;
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warning:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

std::filesystem::path day_log_path(const std::filesystem::path& log_dir, std::string_view run_date) {
  return log_dir / (std::string(run_date) + ".log");
}

void setup_logging(const std::filesystem::path& log_dir, std::string_view run_date) {
  std::filesystem::create_directories(log_dir);
#ifdef _WIN32
  std::shared_ptr<DayFileSink> file;
  try {
    file = std::make_shared<DayFileSink>(day_log_path(log_dir, run_date));
  }
#else
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  try {
    file =
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(day_log_path(log_dir, run_date).string(), false);
  }
#endif
  catch (const spdlog::spdlog_ex&) {
    throw OrderlyStop(
        fmt::format("[기록 파일 오류] 작업 기록 파일 {}을(를) 열 수 없어 시작하지 않았습니다. 그 자리에 같은 "
                    "이름의 폴더가 "
                    "없는지, logs 폴더에 쓸 권한과 디스크 공간이 있는지 확인한 뒤 다시 실행하세요.",
                    day_log_path(log_dir, run_date).string()));
  }
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  // A sink takes ownership of its formatter, so each gets its own.
  file->set_formatter(make_formatter());
  out->set_formatter(make_formatter());
  spdlog::sinks_init_list sinks{file, out};
  Loggers l;
  l.main = std::make_shared<spdlog::logger>("telvane", sinks);
  l.http = std::make_shared<spdlog::logger>("http", sinks);
  l.llm = std::make_shared<spdlog::logger>("llm", sinks);
  l.main->set_level(spdlog::level::info);
  // The HTTP and language-model clients are chatty: warnings only.
  l.http->set_level(spdlog::level::warn);
  l.llm->set_level(spdlog::level::warn);
  // trace is the lowest level, so every accepted line is flushed at once instead of waiting in a
  // buffer that a crash would lose.
  for (auto* p : {&l.main, &l.http, &l.llm}) (*p)->flush_on(spdlog::level::trace);
  // The new set is complete by now, so a failed open above leaves the old one in use. The old
  // loggers are flushed, then let go; their sinks close once no log_message call still holds one.
  std::lock_guard lock(loggers_mutex());
  for (auto* p : {&loggers().main, &loggers().http, &loggers().llm}) (*p)->flush();
  loggers() = std::move(l);
}

void log_message(LogLevel level, std::string_view message, LogChannel channel) {
  std::shared_ptr<spdlog::logger> logger;
  {
    // Only the pointer is copied under the lock: slow output does not hold up a swap, and the
    // logger stays alive if one happens meanwhile.
    std::lock_guard lock(loggers_mutex());
    auto& l = loggers();
    logger = channel == LogChannel::http ? l.http : channel == LogChannel::llm ? l.llm : l.main;
  }
  // Masking comes before spdlog's level check, so dropped lines pay for it too.
  logger->log(to_spd(level), mask_output(std::string(message)));
}

void shutdown_logging() {
  std::lock_guard lock(loggers_mutex());
  for (auto* p : {&loggers().main, &loggers().http, &loggers().llm}) (*p)->flush();
  // Replacing the set releases the file sink; later warnings and errors still reach standard
  // error.
  loggers() = make_fallback();
}

}  // namespace telvane::util
