// The run lock taken by many real processes at the same instant.
#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/run_lock.h"
#include "kit/temp_dir.h"
#include "util/errors.h"

namespace telvane::app {
namespace {

TEST(ParseLockPid, Texts) {
  // Text that is not wholly a number gives 0, the same as an empty file: 12x is not read as 12.
  // Surrounding white space and a plus sign are accepted.
  const std::pair<const char*, long> cases[] = {{"1234", 1234}, {" 42\n", 42}, {"", 0},  {"  ", 0},
                                                {"abc", 0},     {"12x", 0},    {"0", 0}, {"+7", 7}};
  for (const auto& [text, pid] : cases) EXPECT_EQ(parse_lock_pid(text), pid) << "'" << text << "'";
}

class RunLockTest : public ::testing::Test {
 protected:
  kit::TempDir tmp;
  // Declared in this order because each initializer uses the member before it: tmp, then dir, then
  // path.
  std::filesystem::path dir = tmp.path(), path = dir / "run.lock";
};

TEST_F(RunLockTest, HoldsOwnPidWithoutLineEndAndRemovesIt) {
  {
    RunLock lock(path);
    // The exact comparison shows that the file holds the bare process id with no line end.
    EXPECT_EQ(telvane::kit::read_file(path), std::to_string(::getpid()));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RunLockTest, RemovedWhenTheCommandFails) {
  try {
    RunLock lock(path);
    // Thrown while the lock is in scope, so unwinding must run its destructor and remove the file
    // before the handler is reached.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

#ifndef _WIN32  // the holders below are forked copies of this process
TEST_F(RunLockTest, LiveHolderIsReportedAndLeftAlone) {
  // The child does nothing but wait, which gives the test a process id that is alive until it is
  // killed below.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  std::ofstream(path) << child;
  try {
    RunLock lock(path);
    ADD_FAILURE() << "took a live lock";
  } catch (const util::OrderlyStop& e) {
    EXPECT_EQ(std::string(e.what()),
              "이미 실행 중입니다 (PID " + std::to_string(child) + "). 중복 실행을 막았습니다.");
  }
  // A refused attempt must neither rewrite nor remove the file, or the next process would find the
  // lock free while its holder still runs.
  EXPECT_EQ(telvane::kit::read_file(path), std::to_string(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Now the holder is dead: taken over.
  RunLock lock(path);
  EXPECT_EQ(telvane::kit::read_file(path), std::to_string(::getpid()));
}

// Many processes released at one instant, each recording when it holds the lock.
// The record must never show two holders at once.
void race(const std::filesystem::path& path, const std::filesystem::path& journal, int n, int& holders) {
  // The pipe is the starting gate. Nothing is ever written to it; a read returns once the last
  // copy of the write end is closed.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    // The child closes its inherited write end first, since a copy left open in any process would
    // keep the readers waiting.
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)::read(gate[0], &c, 1);  // blocks until the gate closes
      // Exit status tells the parent the outcome: 0 held the lock, 3 was refused in good order, 4
      // is any other failure.
      int status = 0;
      try {
        // Scoped to the try block so that the lock is released before _exit, which runs no
        // destructors and so also leaves the parent's temporary folder alone.
        RunLock lock(path);
        // Opened for appending, so lines from different processes do not overwrite one another.
        int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        std::string enter = "+" + std::to_string(::getpid()) + "\n";
        std::string leave = "-" + std::to_string(::getpid()) + "\n";
        (void)::write(fd, enter.data(), enter.size());
        ::usleep(20000);  // hold long enough for an overlap to show
        (void)::write(fd, leave.data(), leave.size());
        ::close(fd);
      } catch (const util::OrderlyStop&) {
        status = 3;
      } catch (...) {
        status = 4;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  holders = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    // Being refused is a proper outcome of the race; any other status fails the test.
    ASSERT_TRUE(code == 0 || code == 3) << "child failed with " << code;
    if (code == 0) ++holders;
  }
  std::istringstream lines(telvane::kit::read_file(journal));
  std::string line, inside;
  while (std::getline(lines, line)) {
    // A plus line is right only when nobody is inside, and a minus line must name the process that
    // entered last.
    if (line[0] == '+') {
      EXPECT_EQ(inside, "") << "two holders: " << inside << " and " << line.substr(1);
      inside = line.substr(1);
    } else {
      EXPECT_EQ(inside, line.substr(1));
      inside.clear();
    }
  }
  EXPECT_EQ(inside, "");
}

TEST_F(RunLockTest, NeverTwoHoldersFromAFreeStart) {
  int holders = 0;
  race(path, dir / "journal", 24, holders);
  // The number of winners is not fixed: processes may also hold the lock one after another.
  EXPECT_GE(holders, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RunLockTest, NeverTwoHoldersWhenTakingOverAStaleLock) {
  // None of these texts names a live holder, so each must be taken over, and still by one process
  // at a time.
  for (const char* stale : {"0", "", "not a pid", "999999999"}) {
    std::ofstream(path) << stale;
    // The journal is appended to, so one left from the previous text would mix two races.
    std::filesystem::remove(dir / "journal");
    int holders = 0;
    race(path, dir / "journal", 24, holders);
    EXPECT_GE(holders, 1) << stale;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}
#endif

}  // namespace
}  // namespace telvane::app
