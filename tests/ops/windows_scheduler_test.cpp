// The scheduled run through the real schtasks. It registers a task of the user running it, so it
// runs only under Wine, in the throwaway prefix of scripts/test-windows.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "kit/windows_child.h"
#include "ops/scheduler.h"
#include "store/paths.h"
#include "util/wide.h"

namespace telvane::ops {
namespace {

std::filesystem::path task_file() {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::filesystem::path(std::wstring(dir, n)) / L"tasks" / store::u8path(std::string(TASK_NAME));
}

TEST(WindowsScheduler, RegistersReplacesAndRemovesTheDailyRun) {
  if (!kit::under_wine()) GTEST_SKIP() << "would register a task of this Windows user; runs under Wine only";
  kit::TempDir tmp;
  // "&" must be escaped in the task definition ("<" and ">" cannot be in a Windows name at all).
  const auto base = tmp.path() / store::u8path("프로그램 & 폴더");
  std::filesystem::create_directories(base);

  auto r = register_task(base, "7:05");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "매일 7:05에 자동 조회합니다 (절전 중이면 깨워서 실행)");
  const std::string stored = kit::read_file(task_file());
  // Wine keeps the description and the settings; it drops triggers and the action when it
  // stores a definition, so those are checked in the XML tests instead.
  EXPECT_NE(stored.find("<Description>Telvane - 자동 조회</Description>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<WakeToRun>true</WakeToRun>"), std::string::npos);
  EXPECT_NE(stored.find("<ExecutionTimeLimit>PT8H</ExecutionTimeLimit>"), std::string::npos);

  r = register_task(base, "18:30", true);  // /F replaces the task
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "평일 18:30에 자동 조회합니다 (절전 중이면 깨워서 실행)");

  // The temporary definition file is gone either way.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(store::path_text(e.path().filename()).rfind("telvane_task_", 0), std::string::npos);

  r = unregister_task();
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "자동 조회를 껐습니다");
  EXPECT_FALSE(std::filesystem::exists(task_file()));
  r = unregister_task();
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.message.empty());
  // Wine's schtasks /Query answers success with no output for any name, so task_status() cannot be
  // checked here; its reading of the output is tested in TaskQuery.
}

TEST(WindowsScheduler, ABadTimeIsRefusedBeforeSchtasksRuns) {
  const auto r = register_task("C:\\Telvane", "25:00");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "시각은 HH:MM 형식으로 적어 주세요: '25:00'");
}

}  // namespace
}  // namespace telvane::ops
#endif
