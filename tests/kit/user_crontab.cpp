#include "user_crontab.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace telvane::kit {

BorrowedCrontab::BorrowedCrontab() {
  const auto lock = std::filesystem::temp_directory_path() / "telvane-tests-crontab.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX);
  const auto probe = real_.run({{"crontab", "-l"}, {}, 30});
  if (!probe.started) {
    unusable_ = "crontab is not installed";
    return;
  }
  had_ = probe.exit_code == 0;
  if (!had_ && probe.err.find("no crontab") == std::string::npos) {
    unusable_ = "crontab does not answer: " + probe.err;
    return;
  }
  original_ = probe.out;
  saved_ = true;
}

BorrowedCrontab::~BorrowedCrontab() {
  if (saved_) {
    if (had_)
      real_.run({{"crontab", "-"}, original_, 30});
    else
      real_.run({{"crontab", "-r"}, {}, 30});
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

std::string BorrowedCrontab::now() { return real_.run({{"crontab", "-l"}, {}, 30}).out; }

}  // namespace telvane::kit
