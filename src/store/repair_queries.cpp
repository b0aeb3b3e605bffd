/*
 * Reads the stored numbers and past findings that a repair pass over companies works from. One
 * query streams rows to a callback without copying the text, the other collects its rows into a
 * vector.
 */
#include "store/repair_queries.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {
namespace {

// The text is fetched before its length because SQLite may convert the value first, and the length
// must be that of the converted text. NULL becomes an empty view.
std::string_view view(const SQLite::Column& c) {
  const char* p = c.getText(nullptr);
  return p ? std::string_view(p, static_cast<std::size_t>(c.getBytes())) : std::string_view();
}

}  // namespace

void for_each_numbers_of_status(
    SQLite::Database& con, std::string_view status,
    const std::function<void(std::int64_t id, std::string_view phone, std::string_view mobile)>& take) {
  // INDEXED BY makes preparing the statement fail when that index is absent or unusable, instead
  // of quietly scanning the table.
  SQLite::Statement q(
      con, "SELECT id, phone, mobile FROM companies INDEXED BY idx_companies_numbers WHERE status = ?");
  q.bind(1, std::string(status));
  while (q.executeStep()) take(q.getColumn(0).getInt64(), view(q.getColumn(1)), view(q.getColumn(2)));
}

std::vector<NumberlessReview> numberless_reviews(SQLite::Database& con, std::string_view status,
                                                 std::string_view source) {
  // The newest finding of the verdict is picked first and tested afterwards. If finding 5 has the
  // wanted source and no number but finding 9 of the same verdict has another source, the company
  // is left out.
  SQLite::Statement q(con,
                      "SELECT c.id, COALESCE(f.reason, '') FROM companies c JOIN findings f ON f.id = "
                      "(SELECT MAX(id) FROM findings WHERE company_id = c.id AND verdict = ?1) "
                      "WHERE c.status = ?1 AND COALESCE(f.source, '') = ?2 AND COALESCE(f.phone, '') = '' "
                      "AND COALESCE(f.mobile, '') = '' ORDER BY c.id");
  q.bind(1, std::string(status));
  q.bind(2, std::string(source));
  std::vector<NumberlessReview> out;
  while (q.executeStep()) out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString()});
  return out;
}

}  // namespace telvane::store
