#pragma once
// The real crontab of the user running the tests, borrowed for one test: a lock file keeps
// tests of different executables from using it at once, and the original is put back.
#include <memory>
#include <string>

#include "platform/command_runner.h"

namespace telvane::kit {

class BorrowedCrontab {
 public:
  BorrowedCrontab();   // waits for the lock, then saves the crontab
  ~BorrowedCrontab();  // puts the crontab back as it was, then releases the lock
  BorrowedCrontab(const BorrowedCrontab&) = delete;
  BorrowedCrontab& operator=(const BorrowedCrontab&) = delete;

  // Why the crontab cannot be used here (not installed, not answering); empty when it can.
  const std::string& unusable() const { return unusable_; }
  bool had_crontab() const { return had_; }
  const std::string& original() const { return original_; }
  std::string now();  // the current crontab text

 private:
  platform::SystemRunner real_;
  int lock_fd_ = -1;
  bool saved_ = false, had_ = false;
  std::string original_, unusable_;
};

// For a test whose window registers the daily run: borrows the user's crontab into `into`. Answers
// why that cannot be done here (a systemd user instance answers, so the timer would be used instead;
// crontab missing or not answering), empty when `into` holds the borrowed crontab.
std::string borrow_crontab_for_daily_run(std::unique_ptr<BorrowedCrontab>& into);

}  // namespace telvane::kit
