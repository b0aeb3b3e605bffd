#pragma once
// The detail check's shared reader: one ledger connection used by every worker thread, behind
// one lock. Each read runs its statements to their last row while the lock is held, so no
// cursor ever outlives it and a slow worker never holds up the others with an open read.
#include <filesystem>
#include <memory>
#include <mutex>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

class LockedReader {
 public:
  // Opens its own shared connection to the ledger file.
  explicit LockedReader(const std::filesystem::path& ledger_path);
  // Uses a connection the caller keeps open (one thread only, e.g. a diagnosis or comparison).
  explicit LockedReader(SQLite::Database& connection);
  ~LockedReader();
  LockedReader(const LockedReader&) = delete;
  LockedReader& operator=(const LockedReader&) = delete;

  // Runs `read` (a store query) on the connection under the lock; `read` must finish all its
  // statements before it returns (nothing of the connection may escape it).
  template <class Read>
  auto locked(Read&& read) {
    std::lock_guard guard(mutex_);
    return read(*db_);
  }

 private:
  std::unique_ptr<SQLite::Database> owned_;
  SQLite::Database* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace telvane::store
