#pragma once
// Rows put straight into a test ledger and read back, bypassing the code under test.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::kit {

using Fields = std::map<std::string, std::string>;

// The day most ledger tests run on.
inline constexpr const char* kRunDate = "2026-11-02";

// Inserts one row of `table` with these column values; the new row's id. Counters, flags and
// ids are bound as integers.
std::int64_t insert_row(SQLite::Database& db, const std::string& table, const Fields& fields);

// Company columns of a company first listed in January and due again on kRunDate.
Fields due_company();
// Company columns of the result and call tests: listed in October, not due before December.
Fields listed_company();
// Company columns of a company waiting for the detail check of kRunDate.
Fields queued_company();

// Inserts a company: `fields`, then `defaults` for the columns it leaves out; the compared forms
// of the name and the representative are derived as the import derives them unless given.
std::int64_t add_company(SQLite::Database& db, const std::string& name, Fields fields = {},
                         const Fields& defaults = due_company());

// The company with this id; throws when there is none.
store::Company company_row(SQLite::Database& db, std::int64_t id);

void set_company_column(SQLite::Database& db, std::int64_t id, const std::string& column,
                        const std::string& value);

// A number the office reported as not the company's ("없는 번호").
void add_bad_number(SQLite::Database& db, std::int64_t company_id, const std::string& number,
                    const std::string& added = kRunDate);

// Every findings row of a company, oldest first, as column -> text.
std::vector<Fields> findings_of(SQLite::Database& db, std::int64_t company_id);

// url -> first_seen of the company's seen links.
std::map<std::string, std::string> seen_urls_of(SQLite::Database& db, std::int64_t company_id);

// The first column of the first row of a query as text; "" when no row or NULL.
std::string scalar(SQLite::Database& db, const std::string& sql);

}  // namespace telvane::kit
