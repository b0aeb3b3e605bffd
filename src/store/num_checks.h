#pragma once
// The num_checks table (one row per re-verified personal number) and the companies whose
// personal numbers may be re-verified.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::store::num_checks {

struct Row {
  std::string last_checked;
  int misses = 0;
  std::string last_result;
};

// Companies not on the do-not-call list, FOUND or PARTIAL, with a mobile or a phone beginning
// with "050"; id order.
std::vector<Company> companies_with_personal_numbers(SQLite::Database& con);

std::optional<Row> get(SQLite::Database& con, std::int64_t company_id, std::string_view number);

// Undecided: only last_result changes; a new row gets no date and no misses.
void set_undecided(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                   std::string_view last_result);
// Seen: last_checked renewed, misses cleared.
void set_seen(SQLite::Database& con, std::int64_t company_id, std::string_view number, std::string_view date,
              std::string_view last_result);
// Missed: misses and last_result change; a new row gets `first_last_checked`, an existing row
// keeps its date.
void set_missed(SQLite::Database& con, std::int64_t company_id, std::string_view number, int misses,
                std::string_view last_result, std::string_view first_last_checked);
void remove(SQLite::Database& con, std::int64_t company_id, std::string_view number);

}  // namespace telvane::store::num_checks
