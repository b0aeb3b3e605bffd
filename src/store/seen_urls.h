#pragma once
// Named queries of seen_urls: the search-result addresses already seen for a company, so that
// only a new one puts it into the detail queue.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

std::set<std::string> seen_urls(SQLite::Database& con, std::int64_t company_id);

// Remembers the addresses (already normalised) as first seen on `date`; known ones are kept.
void add_seen_urls(SQLite::Database& con, std::int64_t company_id, const std::vector<std::string>& urls,
                   std::string_view date);

}  // namespace telvane::store
