#pragma once
// Named queries of the calling tables: calls (one row per call) and bad_numbers (numbers a call
// or a report showed to be wrong, never stored again for that company).
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace telvane::store {

struct CallRecord {
  std::int64_t id = 0;  // 0 until stored
  std::int64_t company_id = 0;
  std::string called_at, phone, result, memo, next_call, source;
};
void add_call(SQLite::Database& con, const CallRecord& call);

// The latest calls of a company, newest first; prepared once and reused across companies.
class RecentCalls {
 public:
  RecentCalls(SQLite::Database& con, int limit);
  std::vector<CallRecord> of(std::int64_t company_id);

 private:
  SQLite::Statement q_;
};

// A call with the name of its company ("" when the company is gone), in call order.
struct LoggedCall {
  CallRecord call;
  std::string name;
};
void for_each_logged_call(SQLite::Database& con, const std::function<void(const LoggedCall&)>& take);

std::set<std::string> bad_numbers(SQLite::Database& con, std::int64_t company_id);
// Remembers a bad number; one already known keeps its first reason and date.
void add_bad_number(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                    std::string_view reason, std::string_view date);

}  // namespace telvane::store
