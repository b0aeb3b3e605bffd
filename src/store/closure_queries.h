#pragma once
// Ledger reads and writes of the tax-office closure check.
#include <cstdint>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::store::closure {

// Companies to ask about: not EXCLUDED, not restored by a person (`restored_state`), with a
// bizno or found_bizno, never asked or last asked on or before `cutoff`; id order.
std::vector<Company> candidates(SQLite::Database& con, std::string_view cutoff,
                                std::string_view restored_state);

void set_checked(SQLite::Database& con, std::int64_t company_id, std::string_view date);
void set_biz_state(SQLite::Database& con, std::int64_t company_id, std::string_view state);

}  // namespace telvane::store::closure
