// Failures the user can mend are told in Korean with what to do; the rest are left to the crash
// record. Through the real console program where the machine allows it.
#include "app/failure_text.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "kit/fake_naver.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "util/dates.h"

namespace telvane::app {
namespace {

namespace fs = std::filesystem;

std::string explained(const std::function<void()>& fail) {
  try {
    fail();
  } catch (...) {
    return explain_current_failure().value_or("<none>");
  }
  return "<no failure>";
}

// The generic category gives the number its errno meaning, and the path is attached so that the
// tests can check whether the text names the folder.
fs::filesystem_error fs_error(int code) {
  return fs::filesystem_error("cannot create directories", fs::path("/srv/office/data"),
                              std::error_code(code, std::generic_category()));
}

// The same trouble can arrive as a file system error, as a SQLite error or as bad_alloc, and must
// begin with the same Korean heading whichever way it came. Program faults and unlisted error
// numbers stay unexplained.
TEST(FailureText, EachMendableFailureIsToldWithWhatToDo) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* starts;  // the expected beginning, "<none>" when it is not explained
    const char* names;   // a part the text must hold, or ""
  } cases[] = {
      {"disk full", [] { throw fs_error(ENOSPC); }, "[디스크 공간 부족]", "/srv/office/data"},
      {"read-only folder", [] { throw fs_error(EROFS); }, "[쓰기 불가]", "/srv/office/data"},
      {"no permission", [] { throw fs_error(EACCES); }, "[쓰기 불가]", "권한"},
      {"file where a folder belongs", [] { throw fs_error(ENOTDIR); }, "[폴더 오류]", "DATA_DIR"},
      {"ledger full", [] { throw SQLite::Exception("database or disk is full", SQLITE_FULL); },
       "[디스크 공간 부족]", "companies.db"},
      {"ledger read-only",
       [] { throw SQLite::Exception("attempt to write a readonly database", SQLITE_READONLY); },
       "[쓰기 불가]", "companies.db"},
      {"ledger damaged", [] { throw SQLite::Exception("database disk image is malformed", SQLITE_CORRUPT); },
       "[장부 손상]", "복사"},
      {"not a ledger", [] { throw SQLite::Exception("file is not a database", SQLITE_NOTADB); },
       "[장부 손상]", ""},
      {"out of memory", [] { throw std::bad_alloc(); }, "[메모리 부족]", "다른 프로그램을 닫고"},
      {"ledger out of memory", [] { throw SQLite::Exception("out of memory", SQLITE_NOMEM); },
       "[메모리 부족]", ""},
      {"a program fault", [] { throw std::logic_error("bug"); }, "<none>", ""},
      {"an unknown error number", [] { throw fs_error(EXDEV); }, "<none>", ""},
  };
  for (const auto& c : cases) {
    const std::string text = explained(c.fail);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // beginning and not of the whole text.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.name << ": " << text;
    // An empty part is found at position 0, so cases that leave it empty pass here without
    // demanding anything.
    EXPECT_NE(text.find(c.names), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << c.name << ": no English library text";
  }
}

// Runs the real program in a home of its own that starts without settings, ledger or logs; each
// test plants one obstacle there and then looks at the messages and the files left behind.
class ClearFailureTest : public ::testing::Test {
 protected:
  ClearFailureTest() {
    fs::create_directories(home);
    fs::create_directories(root.path() / "scratch");
    telcon = kit::isolated_program(TELCON_PATH, home);
    telcon.timeout_seconds = 60;
  }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, root.path() / "scratch");
  }
  // Counts the crash records by the start of their file names. A logs folder that was never
  // created counts as zero, not as an error.
  int crash_records() const {
    int n = 0;
    if (fs::is_directory(home / "logs"))
      for (const auto& e : fs::directory_iterator(home / "logs"))
        n += e.path().filename().string().rfind("crash_", 0) == 0 ? 1 : 0;
    return n;
  }

  kit::TempDir root;
  // Built from root, so root has to stay declared before it.
  fs::path home = root.path() / "home";
  kit::Program telcon;
};

TEST_F(ClearFailureTest, SettingsFileThatIsAFolderIsNamed) {
  // The inner folder makes it visible afterwards whether the program emptied or replaced the
  // folder that stood in its way.
  fs::create_directories(home / ".env" / "inside");
  const auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  // The whole error output is compared, so an additional line, such as a pointer to a crash
  // record, would fail the test too.
  EXPECT_EQ(r.err, "[설정 오류] 설정 파일 자리(" + (home / ".env").string() +
                       ")에 같은 이름의 폴더가 있습니다. 그 폴더를 다른 곳으로 옮기거나 이름을 바꾼 뒤 다시 "
                       "실행하세요.\n");
  EXPECT_TRUE(fs::is_directory(home / ".env" / "inside"));  // left as it was
}

TEST_F(ClearFailureTest, FolderSettingNamingAFileIsToldAndRecorded) {
  std::ofstream(home / "afile") << "keep me";
  // DATA_DIR names a plain file, so the data folder cannot be created in that place.
  std::ofstream(home / ".env") << "DATA_DIR=afile\n";
  const auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  // Unlike the settings error above, this failure is both explained on the screen and kept in a
  // crash record, whose place the message gives.
  EXPECT_EQ(r.err.rfind("[폴더 오류]", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("자세한 기록: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("#0 "), std::string::npos) << "no stack on the screen: " << r.err;
  EXPECT_EQ(crash_records(), 1);
  std::ifstream kept(home / "afile");
  // The file in the way belongs to the user and must keep its content.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

TEST_F(ClearFailureTest, DayLogThatCannotBeOpenedIsNamedAndTheLockIsGone) {
  // A folder in the log's place makes opening it fail whatever rights the user has, whereas
  // removed permissions would not stop root.
  fs::create_directories(home / "logs" / (util::today() + ".log"));  // a folder where the day log goes
  const auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("[기록 파일 오류] 작업 기록 파일 ", 0), 0u) << r.err;
  // The failure comes at the start of a command, and a lock left behind would stand in the way of
  // the next one.
  EXPECT_FALSE(fs::exists(home / "data" / "run.lock"));
}

#ifndef _WIN32  // signals are POSIX's
// Ctrl-C and SIGTERM in the middle of a run: one Korean line, the lock gone, the company untouched.
TEST_F(ClearFailureTest, StopSignalPrintsOneLineAndLeavesNoLock) {
  // Each signal gets its own fake server and an emptied home, so the second round cannot pass on
  // files or requests of the first.
  for (int sig : {SIGTERM, SIGINT}) {
    kit::FakeNaver naver;
    kit::Reply slow = kit::Reply::json(kit::FakeNaver::web_body({}));
    slow.delay = 20;  // the run is surely inside its light check when the signal comes
    // One fake stands in for both Naver and the AI service, since the settings below give both the
    // same address.
    naver.route("GET", "*", [slow](const kit::RecordedRequest&) { return slow; });
    fs::remove_all(home);
    fs::create_directories(home / "data");
    std::ofstream(home / ".env") << "NAVER_CLIENT_ID=id\nNAVER_CLIENT_SECRET=pw\nNAVER_BASE_URL="
                                 << naver.base_url()
                                 << "\nJUDGE_MODE=local\nANTHROPIC_API_KEY=k\nANTHROPIC_BASE_URL="
                                 << naver.base_url() << "\n";
    {
      // The inner block closes this connection before the program opens the ledger.
      auto db = store::connect(home / "data" / "companies.db");
      kit::add_company(db, "가나상사", {{"ceo", "홍길동"}, {"address", "서울특별시 마포구 양화로 12"}});
    }
    fs::create_directories(root.path() / "scratch");
    // Started without waiting, because the signal has to be sent while the program is still at
    // work.
    const auto child = kit::start_program(telcon, {"run"}, {root.path() / "scratch" / "out", {}});
    // The first request proves that the run is past its start and really waiting on the network. A
    // signal sent earlier could arrive before the lock exists, and the test would then show
    // nothing.
    ASSERT_TRUE(naver.wait_for(1, 30)) << sig;
    EXPECT_TRUE(fs::exists(home / "data" / "run.lock"));
    ::kill(child.pid, sig);
    const auto r = kit::finish_program(child);
    // The message begins with a line break so that it stands on its own line even after a
    // half-written progress line.
    EXPECT_NE(r.out.find("\n작업을 중간에 멈췄습니다. 다음 실행 때 멈춘 곳부터 이어서 합니다.\n"),
              std::string::npos)
        << sig << ": " << r.out;
    EXPECT_FALSE(fs::exists(home / "data" / "run.lock")) << sig;
  }
}
#endif

}  // namespace
}  // namespace telvane::app
