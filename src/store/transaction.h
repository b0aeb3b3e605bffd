#pragma once
// The one way the ledger's writers group their writes.
//
// Exception rule: writes are kept only by commit(). A transaction of ours that is still open
// when the Transaction object is destroyed — an exception unwinding past it — is rolled back,
// and a rollback failure is swallowed so the original exception goes on. A stage that must keep
// what it applied before a stop (the detail check keeps every applied verdict) says so in its
// own handler: it calls commit() before rethrowing.
//
// Opening, when the connection already has a transaction open (the caller's):
// - Open::join: we become part of it. commit(), checkpoint() and the rollback on unwinding do
//   nothing; the caller's commit or rollback decides for our writes too.
// - Open::commit_callers: the caller's transaction is committed first, then ours begins.
// Without an open transaction both begin one of our own (BEGIN DEFERRED).
#include <SQLiteCpp/Database.h>

namespace telvane::store {

// True while the connection has a transaction open.
bool in_transaction(SQLite::Database& con);

class Transaction {
 public:
  enum class Open { join, commit_callers };

  explicit Transaction(SQLite::Database& con, Open open = Open::join);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits our transaction and leaves none open; joined: nothing.
  void commit();
  // Begins ours again after commit() (say, once a slow outside request is answered); joined:
  // nothing.
  void begin();
  // commit() then begin(): a batch that commits every so many items.
  void checkpoint();

  bool joined() const { return !own_; }
  // True while a transaction of ours is open.
  bool open() const { return open_; }

 private:
  SQLite::Database& con_;
  bool own_;
  bool open_ = false;
};

}  // namespace telvane::store
