/*
 * Ties BEGIN, COMMIT and ROLLBACK to the object's lifetime. own_ tells whether the transaction is
 * ours to end, open_ whether one of ours is running.
 */
#include "store/transaction.h"

#include <sqlite3.h>

namespace telvane::store {

bool in_transaction(SQLite::Database& con) { return sqlite3_get_autocommit(con.getHandle()) == 0; }

Transaction::Transaction(SQLite::Database& con, Open open) : con_(con), own_(!in_transaction(con)) {
  if (!own_ && open == Open::commit_callers) {
    con_.exec("COMMIT");
    own_ = true;
  }
  begin();
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    con_.exec("ROLLBACK");
  } catch (...) {
  }
}

void Transaction::commit() {
  if (!open_) return;
  con_.exec("COMMIT");
  // Cleared only once COMMIT has succeeded, so after a failure the destructor still tries to roll
  // back.
  open_ = false;
}

void Transaction::begin() {
  if (!own_ || open_) return;
  con_.exec("BEGIN");
  open_ = true;
}

void Transaction::checkpoint() {
  commit();
  begin();
}

}  // namespace telvane::store
