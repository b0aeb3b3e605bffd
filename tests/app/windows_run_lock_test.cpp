// The run lock on Windows: the holder's id checked with OpenProcess, a lock left by an ended
// process taken over, and a data folder with a Korean name.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/run_lock.h"
#include "kit/temp_dir.h"
#include "kit/windows_child.h"
#include "store/paths.h"
#include "util/errors.h"
#include "util/wide.h"

namespace telvane::app {
namespace {

[[maybe_unused]] const bool child_mode = kit::windows_child_mode();

// A child of this executable that lives for a minute, ended by the destructor.
class LiveChild {
 public:
  LiveChild() {
    ::_wputenv_s(L"TELVANE_TEST_CHILD", L"sleep");
    std::wstring line = L"\"" + util::widen(kit::self_program()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &si, &pi_);
    ::_wputenv_s(L"TELVANE_TEST_CHILD", L"");
  }
  ~LiveChild() { end(); }
  void end() {
    if (!started_) return;
    ::TerminateProcess(pi_.hProcess, 0);
    ::WaitForSingleObject(pi_.hProcess, 10000);
    ::CloseHandle(pi_.hThread);
    ::CloseHandle(pi_.hProcess);
    started_ = false;
  }
  bool started() const { return started_; }
  long pid() const { return static_cast<long>(pi_.dwProcessId); }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST(WindowsRunLock, ALiveHolderStopsTheCommandAndAnEndedOneIsTakenOver) {
  kit::TempDir tmp;
  const auto path = tmp.path() / store::u8path("김 대리") / "data" / "run.lock";
  std::filesystem::create_directories(path.parent_path());
  LiveChild holder;
  ASSERT_TRUE(holder.started());
  std::ofstream(path, std::ios::binary) << holder.pid();
  try {
    RunLock lock(path);
    ADD_FAILURE() << "took a live lock";
  } catch (const util::OrderlyStop& e) {
    EXPECT_EQ(std::string(e.what()),
              "이미 실행 중입니다 (PID " + std::to_string(holder.pid()) + "). 중복 실행을 막았습니다.");
  }
  EXPECT_EQ(kit::read_file(path), std::to_string(holder.pid()));  // left alone

  holder.end();
  {
    RunLock lock(path);
    EXPECT_EQ(kit::read_file(path), std::to_string(::GetCurrentProcessId()));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace telvane::app
#endif
