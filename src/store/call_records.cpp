/*
 * Stores calls and bad numbers and reads them back through SQLite statements. Both call reads
 * build their records with call_from_row, which finds columns by name, so a SELECT feeding it has
 * to return all eight under these names.
 */
#include "store/call_records.h"

namespace telvane::store {
namespace {

std::string text(const SQLite::Statement& q, const char* name) {
  SQLite::Column c = q.getColumn(name);
  return c.isNull() ? std::string() : c.getString();
}

CallRecord call_from_row(const SQLite::Statement& q) {
  CallRecord r;
  r.id = q.getColumn("id").getInt64();
  r.company_id = q.getColumn("company_id").getInt64();
  r.called_at = text(q, "called_at");
  r.phone = text(q, "phone");
  r.result = text(q, "result");
  r.memo = text(q, "memo");
  r.next_call = text(q, "next_call");
  r.source = text(q, "source");
  return r;
}

}  // namespace

// The id in `c` is not written: the table assigns one, and the caller's record keeps its own.
void add_call(SQLite::Database& con, const CallRecord& c) {
  SQLite::Statement q(con,
                      "INSERT INTO calls (company_id, called_at, phone, result, memo, next_call, source) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, c.company_id);
  q.bind(2, c.called_at);
  q.bind(3, c.phone);
  q.bind(4, c.result);
  q.bind(5, c.memo);
  q.bind(6, c.next_call);
  q.bind(7, c.source);
  q.exec();
}

RecentCalls::RecentCalls(SQLite::Database& con, int limit)
    : q_(con,
         "SELECT id, company_id, called_at, phone, result, memo, next_call, source FROM calls "
         "WHERE company_id = ? ORDER BY id DESC LIMIT ?") {
  // Bound once: a reset keeps bindings, so of() sets only the company.
  q_.bind(2, limit);
}

std::vector<CallRecord> RecentCalls::of(std::int64_t company_id) {
  // SQLite refuses to bind on a statement that has been stepped and not reset, so this comes
  // first.
  q_.reset();
  q_.bind(1, company_id);
  std::vector<CallRecord> out;
  while (q_.executeStep()) out.push_back(call_from_row(q_));
  return out;
}

// `take` runs while the SELECT is still open, and the LoggedCall it gets lives only for that call.
void for_each_logged_call(SQLite::Database& con, const std::function<void(const LoggedCall&)>& take) {
  SQLite::Statement q(
      con,
      "SELECT k.id, k.called_at, COALESCE(c.name, '') AS name, k.phone, k.result, k.memo, "
      "k.next_call, k.source, k.company_id FROM calls k LEFT JOIN companies c ON c.id = k.company_id "
      "ORDER BY k.id");
  while (q.executeStep()) take({call_from_row(q), text(q, "name")});
}

std::set<std::string> bad_numbers(SQLite::Database& con, std::int64_t company_id) {
  SQLite::Statement q(con, "SELECT number FROM bad_numbers WHERE company_id = ?");
  q.bind(1, company_id);
  std::set<std::string> out;
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

void add_bad_number(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                    std::string_view reason, std::string_view date) {
  // OR IGNORE turns a clash with a uniqueness constraint into no insert instead of an exception.
  SQLite::Statement q(
      con, "INSERT OR IGNORE INTO bad_numbers (company_id, number, reason, added) VALUES (?, ?, ?, ?)");
  q.bind(1, company_id);
  q.bind(2, std::string(number));
  q.bind(3, std::string(reason));
  q.bind(4, std::string(date));
  q.exec();
}

}  // namespace telvane::store
