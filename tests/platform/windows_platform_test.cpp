// The Windows side of the platform layer, for real: the Credential Manager, Korean folder and
// file names through every file edge, the environment, child processes without a console and
// the bytes they print, process ids, and the shell's known folders.
#ifdef _WIN32
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/windows_child.h"
#include "platform/command_runner.h"
#include "platform/credential_store.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "store/paths.h"
#include "util/env.h"
#include "util/log.h"
#include "util/wide.h"

namespace telvane::platform {
namespace {

// Evaluated before main. child() starts this same program again with a mode in its environment,
// and the copy has to act on it before the test framework prints anything, since the tests compare
// its output byte for byte. The value itself is not used.
[[maybe_unused]] const bool child_mode = kit::windows_child_mode();

namespace fs = std::filesystem;

TEST(WindowsCredentialStore, RoundTripUnderTheTelvaneTarget) {
  WindowsCredentialStore store;
  ASSERT_TRUE(store.available());
  // The process id keeps two test runs at the same time from overwriting each other's entry in the
  // user's real credential store.
  const std::string key = "TEST_KEY_" + std::to_string(::GetCurrentProcessId());
  ASSERT_TRUE(store.set("Telvane", key, "비밀-값 1"));
  EXPECT_EQ(store.get("Telvane", key).value_or(""), "비밀-값 1");
  ASSERT_TRUE(store.set("Telvane", key, "두번째"));
  EXPECT_EQ(store.get("Telvane", key).value_or(""), "두번째");

  // What Credential Manager shows: target "Telvane/{key}", the secret as UTF-16 text.
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(::CredReadW(util::widen("Telvane/" + key).c_str(), CRED_TYPE_GENERIC, 0, &cred));
  // CredentialBlobSize counts bytes, so it is divided by the size of wchar_t: "두번째" is 3
  // characters in 6 bytes. The length is passed explicitly because the blob need not end in a
  // null.
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(cred->CredentialBlob),
                         cred->CredentialBlobSize / sizeof(wchar_t)),
            util::widen("두번째"));
  EXPECT_EQ(util::narrow(cred->UserName), key);
  ::CredFree(cred);

  EXPECT_TRUE(store.remove("Telvane", key));
  EXPECT_FALSE(store.get("Telvane", key));
  // Removing an entry that is already gone reports false, so the caller can tell it from a removal
  // that did something.
  EXPECT_FALSE(store.remove("Telvane", key));
  EXPECT_FALSE(store.get("Telvane", "NEVER_STORED"));
}

TEST(WindowsFileNames, KoreanFolderAndFileNamesSurviveEveryFileEdge) {
  kit::TempDir dir;
  const fs::path lists = dir.path() / store::u8path("명단");
  fs::create_directories(lists / store::u8path("처리완료"));
  const fs::path file = lists / store::u8path("2026 거래처 목록.xlsx");
  // The stream is a temporary and closes at the end of the statement, so the content is on disk
  // before the file is read back.
  std::ofstream(file, std::ios::binary) << "내용";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(lists)) names.push_back(store::path_text(e.path().filename()));
  // directory_iterator promises no order. Sorted by UTF-8 bytes, the name starting with a digit
  // comes before the Korean one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2026 거래처 목록.xlsx", "처리완료"}));
  EXPECT_EQ(kit::read_file(file), "내용");
  // The C library's own open, as the wide name.
  std::FILE* f = ::_wfopen(file.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The UTF-8 text of the path reads back as the same path.
  EXPECT_EQ(store::u8path(store::path_text(file)), file);
  // The handle from _wfopen is closed by now; Windows would refuse to rename a file that the C
  // library still holds open.
  fs::rename(file, lists / store::u8path("처리완료") / store::u8path("2026-12-21_2026 거래처 목록.xlsx"));
  EXPECT_TRUE(
      fs::exists(lists / store::u8path("처리완료") / store::u8path("2026-12-21_2026 거래처 목록.xlsx")));
}

TEST(WindowsFileNames, TheDayLogOpensUnderAKoreanFolder) {
  kit::TempDir dir;
  // Only the path is put together here. Neither the Korean folder nor "logs" exists yet, so
  // setup_logging has to create both.
  const fs::path logs = dir.path() / store::u8path("김대리 작업") / "logs";
  util::setup_logging(logs, "2026-12-21");
  util::log_info("가벼운 확인 진행: {}/{}", 1, 2);
  // Read while the log is still in use, so the line must have reached the file without waiting for
  // the logger to close.
  std::ifstream in(logs / "2026-12-21.log", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("[INFO] 가벼운 확인 진행: 1/2"), std::string::npos) << ss.str();
}

TEST(WindowsEnvironment, KoreanValuesComeBackAsUtf8) {
  kit::ScopedEnv env;
  env.set("TELVANE_TEST_VALUE", "C:\\사용자\\김 대리");
  EXPECT_EQ(util::env_value("TELVANE_TEST_VALUE").value_or(""), "C:\\사용자\\김 대리");
  // The same kind of value seen through a real user of the environment: home_dir() must turn the
  // UTF-8 text into the right path.
  env.set("TELVANE_HOME", "C:\\사용자\\김 대리\\Telvane");
  EXPECT_EQ(store::home_dir(), store::u8path("C:\\사용자\\김 대리\\Telvane"));
  env.unset("TELVANE_TEST_VALUE");
  EXPECT_FALSE(util::env_value("TELVANE_TEST_VALUE"));
}

// Prepares a request that runs this test program again. The mode travels through this process's
// own environment, which the child inherits at its start, so run each request before calling
// child() for another mode.
CommandRequest child(const std::string& mode, std::vector<std::string> args = {}, double timeout = 60) {
  ::_wputenv_s(L"TELVANE_TEST_CHILD", util::widen(mode).c_str());
  CommandRequest r;
  r.argv = {kit::self_program()};
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  r.timeout_seconds = timeout;
  return r;
}

// Clears the child mode when a test ends, also when a failed ASSERT returns early; otherwise
// programs started by later tests would inherit it. On Windows, setting an empty value removes the
// variable.
struct ChildModeReset {
  ~ChildModeReset() { ::_wputenv_s(L"TELVANE_TEST_CHILD", L""); }
};

TEST(WindowsChildren, KoreanArgumentsArriveVerbatimAndPrintedBytesCrossThePipeUnchanged) {
  ChildModeReset reset;
  // Includes the forms that are hard to quote: spaces, inner quotes, a closing backslash after a
  // space, an empty argument, and characters that a shell would act on.
  const std::vector<std::string> args = {"명단", "2026 거래처 목록.xlsx", "say \"hi\"", "C:\\김 대리\\", "",
                                         "&|<>"};
  const auto r = SystemRunner().run(child("echo", args));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  // UTF-8 bytes, and "\n" with no "\r" added: what the window reads line by line.
  EXPECT_EQ(r.out, expected);
}

TEST(WindowsChildren, ExitCodeErrorOutputTimeOutAndAMissingProgramAreToldApart) {
  ChildModeReset reset;
  auto r = SystemRunner().run(child("exit3"));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "err");
  EXPECT_FALSE(r.ok());

  // The child outlives its 1-second limit and is ended by the runner, so it has no exit code of
  // its own and -1 stands in.
  r = SystemRunner().run(child("sleep", {}, 1));
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);

  // Built by hand, since child() would always name this program, which exists.
  CommandRequest missing;
  missing.argv = {"telvane-no-such-program"};
  r = SystemRunner().run(missing);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

TEST(WindowsChildren, StandardInputReachesTheChildWhileItsOutputIsDrained) {
  ChildModeReset reset;
  auto r = child("cat");
  // Enough to fill the pipes in both directions, so the runner has to read the output while it is
  // still writing the input.
  for (int i = 0; i < 100000; ++i) r.input += "줄 " + std::to_string(i) + "\n";  // beyond any pipe buffer
  const auto out = SystemRunner().run(r);
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(out.out, r.input);
}

TEST(WindowsProcesses, LiveAndEndedProcessIds) {
  ChildModeReset reset;
  EXPECT_TRUE(pid_alive(current_pid()));
  EXPECT_FALSE(pid_alive(0));
  EXPECT_FALSE(pid_alive(-1));
  const auto r = SystemRunner().run(child("pid"));
  ASSERT_TRUE(r.ok()) << r.error;
  // run() returns only after the child has ended, so the id it printed belongs to a finished
  // process, and pid_alive must say so.
  const long ended = std::stol(r.out);
  EXPECT_GT(ended, 0);
  EXPECT_FALSE(pid_alive(ended));
  EXPECT_EQ(executable_path(), store::u8path(kit::self_program()));
}

TEST(WindowsKnownFolders, DocumentsDesktopAndLocalAppData) {
  for (const char* key : {"DOCUMENTS", "DESKTOP"}) {
    const auto p = xdg_user_dir(key);
    ASSERT_TRUE(p) << key;
    EXPECT_TRUE(p->is_absolute()) << store::path_text(*p);
  }
  // An unknown key gives no folder instead of some default.
  EXPECT_FALSE(xdg_user_dir("MUSIC_OF_NOWHERE"));
  kit::ScopedEnv env;
  env.set("LOCALAPPDATA", "D:\\사용자\\AppData\\Local");
  EXPECT_EQ(local_app_data_dir(), store::u8path("D:\\사용자\\AppData\\Local"));
  // Without the variable the folder must come from elsewhere and still be absolute; ScopedEnv puts
  // the real value back afterwards.
  env.unset("LOCALAPPDATA");
  EXPECT_TRUE(local_app_data_dir().is_absolute());
}

}  // namespace
}  // namespace telvane::platform
#endif
