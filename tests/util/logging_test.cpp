/*
 * Logs through several levels and channels into a day file in a temporary directory, shuts logging
 * down, then reads the file back to check which messages were kept, in what order and in what
 * shape.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "util/log.h"

namespace telvane::util {
namespace {

// "HH:MM:SS [LEVEL] message"
bool is_log_line(const std::string& line, const std::string& level, const std::string& message) {
  // Guards the fixed positions read below. In "12:34:56 [INFO] x" the digits stand at 0, 1, 3, 4,
  // 6 and 7, and the rest starts at index 8 with the space.
  if (line.size() < 9) return false;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  return line[2] == ':' && line[5] == ':' && line.substr(8) == " [" + level + "] " + message;
}

TEST(Logging, DayLogLinesAndQuietClients) {
  kit::TempDir tmp;
  const auto dir = tmp.path() / "logs";
  setup_logging(dir, "2026-10-15");
  log_info("가벼운 확인 진행: {}/{}", 50, 1000);
  log_warning("경고 {}", 1);
  log_error("오류");
  log_debug("not shown at INFO");
  log_message(LogLevel::info, "http chatter", LogChannel::http);
  log_message(LogLevel::warning, "http trouble", LogChannel::http);
  log_message(LogLevel::info, "llm chatter", LogChannel::llm);
  setup_logging(dir, "2026-10-15");  // a second command of the day appends
  log_info("두 번째");
  shutdown_logging();

  std::istringstream in(telvane::kit::read_file(dir / "2026-10-15.log"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Eight calls leave five lines: the debug message and the info messages on the http and llm
  // channels are dropped. A wrong count must stop the test here, before lines is indexed.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(is_log_line(lines[0], "INFO", "가벼운 확인 진행: 50/1000")) << lines[0];
  EXPECT_TRUE(is_log_line(lines[1], "WARNING", "경고 1")) << lines[1];
  EXPECT_TRUE(is_log_line(lines[2], "ERROR", "오류")) << lines[2];
  EXPECT_TRUE(is_log_line(lines[3], "WARNING", "http trouble")) << lines[3];
  EXPECT_TRUE(is_log_line(lines[4], "INFO", "두 번째")) << lines[4];
  std::filesystem::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace telvane::util
