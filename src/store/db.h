#pragma once
// The ledger: one SQLite file holding companies and their history; opening it, its schema and
// reading a companies row.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/company.h"

namespace telvane::store {

// Column names of companies in stored order (the 27 first columns, then the 18 added ones).
const std::vector<std::string_view>& company_columns();

// Reads a Company from the current row of a statement by column name; columns the
// statement does not select keep their defaults.
Company company_from_row(const SQLite::Statement& row);

// Which company field each column of a statement fills, worked out once for the rows of a
// statement instead of comparing every column name on every row.
class CompanyColumns {
 public:
  explicit CompanyColumns(const SQLite::Statement& q);
  const std::vector<int>& fields() const { return fields_; }

 private:
  std::vector<int> fields_;  // position in company_columns(); -1 for a column of no field
};
Company company_from_row(const SQLite::Statement& row, const CompanyColumns& columns);

// Opens the ledger (folder created, 30 s busy wait, WAL, schema and upgrades applied).
// A shared connection may be used from several threads when its user serialises access.
// A file that is not a ledger stops the command (util::OrderlyStop) and is left untouched.
SQLite::Database connect(const std::filesystem::path& path, bool shared = false);

// The ledger's state as (label, count) pairs, for the stats command and the run summary.
std::vector<std::pair<std::string, std::int64_t>> stats(SQLite::Database& ledger, std::string_view run_date);

}  // namespace telvane::store
