#pragma once
// Rows put straight into a test ledger and read back, bypassing the code under test.
#include <cstdint>
#include <map>
#include <string>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::kit {

using Fields = std::map<std::string, std::string>;

// Inserts one row of `table` with these column values; the new row's id. Counters, flags and
// ids are bound as integers.
std::int64_t insert_row(SQLite::Database& db, const std::string& table, const Fields& fields);

// The company with this id; throws when there is none.
store::Company company_row(SQLite::Database& db, std::int64_t id);

}  // namespace telvane::kit
