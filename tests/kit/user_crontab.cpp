/*
 * Saves the text `crontab -l` prints and restores it on destruction. saved_ decides whether
 * anything is restored at all. had_ decides whether the old text is installed again or the crontab
 * is removed.
 */
#include "user_crontab.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>

namespace telvane::kit {

BorrowedCrontab::BorrowedCrontab() {
#ifndef _WIN32  // Windows has no crontab: the probe below finds none and the tests skip
  const auto lock = std::filesystem::temp_directory_path() / "telvane-tests-crontab.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX);
#endif
  const auto probe = real_.run({{"crontab", "-l"}, {}, 30});
  if (!probe.started) {
    unusable_ = "crontab is not installed";
    return;
  }
  had_ = probe.exit_code == 0;
  // Having no crontab is a usable state, recognised by its message; after any other failure saved_
  // stays false and the destructor leaves the crontab alone.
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
#ifndef _WIN32
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
#endif
}

std::string BorrowedCrontab::now() { return real_.run({{"crontab", "-l"}, {}, 30}).out; }

std::string borrow_crontab_for_daily_run(std::unique_ptr<BorrowedCrontab>& into) {
  // Returns before borrowing, so `into` keeps what it held and no lock is taken.
  if (platform::SystemRunner().run({{"systemctl", "--user", "show-environment"}, {}, 30}).ok())
    return "a systemd user instance answers here";
  into = std::make_unique<BorrowedCrontab>();
  return into->unusable();
}

}  // namespace telvane::kit
