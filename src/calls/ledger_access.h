#pragma once
// Ledger access shared by call records, wrong-number reports and verdict application.
#include <cstdint>
#include <memory>
#include <optional>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace SQLite {
class Transaction;
}

namespace telvane::calls::detail {

// The company row with this id, if there is one.
std::optional<store::Company> read_company(SQLite::Database& con, std::int64_t id);

// A transaction of our own when the caller has none open; inside the caller's we only write.
class WriteScope {
 public:
  explicit WriteScope(SQLite::Database& con);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  void commit();
  // Like commit(), but a transaction the caller has open is committed as well.
  void commit_all();

 private:
  SQLite::Database& con_;
  std::unique_ptr<SQLite::Transaction> tx_;
};

}  // namespace telvane::calls::detail
