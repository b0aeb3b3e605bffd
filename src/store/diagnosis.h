#pragma once
// Reads of the company diagnosis: a company's findings history and the size of the public
// register. Nothing here writes.
#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

struct HistoryLine {
  std::string run_date, source, verdict, reason;
};

// Every findings row of the company, in id order.
std::vector<HistoryLine> finding_history(SQLite::Database& con, std::int64_t company_id);

// Rows of public_biz.
std::int64_t public_biz_count(SQLite::Database& con);

}  // namespace telvane::store
