// The window's line about the scheduled run, read from `schtasks /Query /FO LIST` in either
// language of Windows.
#include <gtest/gtest.h>

#include "ops/scheduler.h"

namespace telvane::testing {
namespace {

TEST(TaskQuery, TheNextRunLineInEnglishOrKoreanGivesTheTime) {
  struct Case {
    const char* output;
    const char* expected;
  } cases[] = {
      {"\r\nFolder: \\\r\nHostName:      PC1\r\nTaskName:      \\Telvane_자동조회\r\nNext Run Time: "
       "2026-12-22 "
       "오전 7:30:00\r\nStatus:        Ready\r\n",
       "다음 자동 조회: 2026-12-22 오전 7:30:00"},
      {"폴더: \\\r\n호스트 이름: PC1\r\n작업 이름: \\Telvane_자동조회\r\n다음 실행 시간: 2026-12-22 오전 "
       "7:30:00\r\n상태: "
       "준비\r\n",
       "다음 자동 조회: 2026-12-22 오전 7:30:00"},
      // Only the first colon splits: the time keeps its own.
      {"Next Run Time:   7:05:00 AM\n", "다음 자동 조회: 7:05:00 AM"},
      {"TaskName: \\Telvane_자동조회\r\nStatus: Ready\r\n", "자동 조회 등록됨"},
      {"Next Run Time without a colon\n", "자동 조회 등록됨"},
      {"", "자동 조회 등록됨"},
  };
  for (const auto& c : cases) EXPECT_EQ(ops::status_from_query(c.output), c.expected) << c.output;
}

}  // namespace
}  // namespace telvane::testing
