#pragma once
// The run lock: run.lock in the data folder holds the holder's pid while a ledger command runs.
#include <filesystem>
#include <string>

namespace telvane::app {

class RunLock {
 public:
  // Takes the lock or throws util::OrderlyStop naming the live holder.
  explicit RunLock(std::filesystem::path path);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The pid recorded in a lock file text: the stripped text as a whole number, 0 when empty or no number.
long parse_lock_pid(const std::string& text);

}  // namespace telvane::app
