#pragma once
// The companies an engine comparison takes when no names are given: the most recent detail
// checks first.
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/company.h"

namespace telvane::store {

// Companies with a detail check behind them, latest last_detail first, then highest id; only
// those of `status` when it is given, else all but the excluded and those waiting for a
// corporation check; at most `limit`.
std::vector<Company> recently_detailed(SQLite::Database& con, std::string_view status, int limit);

}  // namespace telvane::store
