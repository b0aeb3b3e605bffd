/*
 * Keeps one row per company and number with its last check date, its count of misses and its last
 * result, and lists the companies that hold a mobile or 050 number. The three setters insert the
 * row or update it, and differ in what they leave alone in an existing one: set_undecided changes
 * the result only, set_seen also renews the date and clears the misses, and set_missed stores a
 * new count but keeps the date. Their ON CONFLICT clause needs a unique key over company_id and
 * number.
 */
#include "store/num_checks.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store::num_checks {
namespace {

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

// NULL columns are read as 0 or empty text. Without that, a company whose dnc is NULL would drop
// out, because NULL = 0 is not true in SQL.
std::vector<Company> companies_with_personal_numbers(SQLite::Database& con) {
  SQLite::Statement q(
      con,
      "SELECT * FROM companies WHERE COALESCE(dnc, 0) = 0 AND status IN (?, ?) "
      "AND (COALESCE(mobile, '') != '' OR substr(COALESCE(phone, ''), 1, 3) = '050') ORDER BY id");
  q.bind(1, str(FOUND));
  q.bind(2, str(PARTIAL));
  std::vector<Company> out;
  while (q.executeStep()) out.push_back(company_from_row(q));
  return out;
}

// nullopt means there is no row for the pair; a row with NULL fields still comes back, as an empty
// date, 0 misses and an empty result.
std::optional<Row> get(SQLite::Database& con, std::int64_t company_id, std::string_view number) {
  SQLite::Statement q(con,
                      "SELECT COALESCE(last_checked, ''), COALESCE(misses, 0), COALESCE(last_result, '') "
                      "FROM num_checks WHERE company_id = ? AND number = ?");
  q.bind(1, company_id);
  q.bind(2, str(number));
  if (!q.executeStep()) return std::nullopt;
  return Row{q.getColumn(0).getString(), q.getColumn(1).getInt(), q.getColumn(2).getString()};
}

// A new row starts with an empty date and 0 misses. An existing row with 2 misses still has 2
// afterwards, and its date stays.
void set_undecided(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                   std::string_view last_result) {
  SQLite::Statement q(con,
                      "INSERT INTO num_checks (company_id, number, last_checked, misses, last_result) "
                      "VALUES (?, ?, '', 0, ?) ON CONFLICT (company_id, number) DO UPDATE SET "
                      "last_result = excluded.last_result");
  q.bind(1, company_id);
  q.bind(2, str(number));
  q.bind(3, str(last_result));
  q.exec();
}

// One sighting ends a run of misses: a row at 2 goes back to 0 and takes the given date.
void set_seen(SQLite::Database& con, std::int64_t company_id, std::string_view number, std::string_view date,
              std::string_view last_result) {
  SQLite::Statement q(con,
                      "INSERT INTO num_checks (company_id, number, last_checked, misses, last_result) "
                      "VALUES (?, ?, ?, 0, ?) ON CONFLICT (company_id, number) DO UPDATE SET "
                      "last_checked = excluded.last_checked, misses = 0, last_result = excluded.last_result");
  q.bind(1, company_id);
  q.bind(2, str(number));
  q.bind(3, str(date));
  q.bind(4, str(last_result));
  q.exec();
}

// misses is the total to store, not a step to add, so the caller works it out. first_last_checked
// is used only when the row is new.
void set_missed(SQLite::Database& con, std::int64_t company_id, std::string_view number, int misses,
                std::string_view last_result, std::string_view first_last_checked) {
  SQLite::Statement q(con,
                      "INSERT INTO num_checks (company_id, number, last_checked, misses, last_result) "
                      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (company_id, number) DO UPDATE SET "
                      "misses = excluded.misses, last_result = excluded.last_result");
  q.bind(1, company_id);
  q.bind(2, str(number));
  q.bind(3, str(first_last_checked));
  q.bind(4, misses);
  q.bind(5, str(last_result));
  q.exec();
}

// Deleting a pair that has no row does nothing; after a removal, the next setter inserts a new
// row.
void remove(SQLite::Database& con, std::int64_t company_id, std::string_view number) {
  SQLite::Statement q(con, "DELETE FROM num_checks WHERE company_id = ? AND number = ?");
  q.bind(1, company_id);
  q.bind(2, str(number));
  q.exec();
}

}  // namespace telvane::store::num_checks
