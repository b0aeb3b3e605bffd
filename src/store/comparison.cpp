/*
 * Picks the companies query by whether a status is given and turns each row into a Company through
 * company_from_row.
 */
#include "store/comparison.h"

#include <algorithm>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "store/db.h"

namespace telvane::store {

std::vector<Company> recently_detailed(SQLite::Database& con, std::string_view status, int limit) {
  const char* order = " AND COALESCE(last_detail, '') <> '' ORDER BY last_detail DESC, id DESC LIMIT ?";
  SQLite::Statement q(con, status.empty()
                               ? std::string("SELECT * FROM companies WHERE status NOT IN (?, ?)") + order
                               : std::string("SELECT * FROM companies WHERE status = ?") + order);
  int next = 1;
  if (status.empty()) {
    q.bind(next++, std::string(EXCLUDED));
    q.bind(next++, std::string(CORP_CHECK));
  } else {
    q.bind(next++, std::string(status));
  }
  // SQLite reads a negative LIMIT as no limit at all, so -1 is bound as 0 and the list comes out
  // empty.
  q.bind(next, std::max(0, limit));
  std::vector<Company> out;
  while (q.executeStep()) out.push_back(company_from_row(q));
  return out;
}

}  // namespace telvane::store
