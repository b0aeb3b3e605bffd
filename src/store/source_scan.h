#pragma once
// Queries of the source scan: the companies holding a number without its source type, and the
// one update that fills those columns in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/company.h"

namespace telvane::store {

// Companies with a phone but no phone_src, or a mobile but no mobile_src, by id; at most
// `limit` when it is positive.
std::vector<Company> companies_missing_source(SQLite::Database& con, int limit);

// Writes the given source columns; an absent one is left as it is.
void set_number_sources(SQLite::Database& con, std::int64_t id, const std::optional<std::string>& phone_src,
                        const std::optional<std::string>& mobile_src);

}  // namespace telvane::store
