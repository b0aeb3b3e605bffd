/*
 * Looks up company rows and gives writers a transaction that fits inside one the caller already
 * has open.
 */
#include "calls/ledger_access.h"

#include <sqlite3.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace telvane::calls::detail {

std::optional<store::Company> read_company(SQLite::Database& con, std::int64_t id) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) return std::nullopt;
  return store::company_from_row(q);
}

WriteScope::WriteScope(SQLite::Database& con) : con_(con) {
  // Autocommit is off while a transaction is open, and SQLite refuses a second BEGIN then, so tx_
  // stays null and commit() leaves the ending to the caller.
  if (sqlite3_get_autocommit(con.getHandle()) != 0) tx_ = std::make_unique<SQLite::Transaction>(con);
}

// Without commit() the own transaction rolls back here.
WriteScope::~WriteScope() = default;

void WriteScope::commit() {
  if (tx_) tx_->commit();
}

void WriteScope::commit_all() {
  if (tx_)
    tx_->commit();
  else if (sqlite3_get_autocommit(con_.getHandle()) == 0)
    con_.exec("COMMIT");
}

}  // namespace telvane::calls::detail
