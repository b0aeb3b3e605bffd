/*
 * Provides temporary folders and a day log captured inside one.
 */
#include "support.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "util/log.h"

namespace telvane::testing {

namespace {
std::atomic<int> g_counter{0};
}

TempDir::TempDir() {
  // The process id separates parallel test processes, and the counter separates folders within one
  // process.
  path_ = std::filesystem::temp_directory_path() /
          ("telvane-search-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() { util::setup_logging(dir_.path(), "2026-01-01"); }

// Logging stops here, before the dir_ member removes the folder.
LogCapture::~LogCapture() { util::shutdown_logging(); }

std::string LogCapture::text() const {
  // The date must be the one given to setup_logging.
  std::ifstream in(util::day_log_path(dir_.path(), "2026-01-01"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int LogCapture::count(const std::string& part) const {
  std::istringstream in(text());
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

}  // namespace telvane::testing
