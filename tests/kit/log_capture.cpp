/*
 * Starts logging into a temporary folder, stops it on destruction, and reads the file anew for
 * each question.
 */
#include "kit/log_capture.h"

#include <sstream>

#include "util/log.h"

namespace telvane::kit {

namespace {
constexpr const char* kLogDate = "2026-01-01";
}

LogCapture::LogCapture() { util::setup_logging(dir_.path(), kLogDate); }

LogCapture::~LogCapture() { util::shutdown_logging(); }

std::string LogCapture::text() const { return read_file(util::day_log_path(dir_.path(), kLogDate)); }

int LogCapture::count(const std::string& part) const {
  std::istringstream in(text());
  int n = 0;
  // A line counts once, however often it holds `part`; an empty `part` matches each line.
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

}  // namespace telvane::kit
