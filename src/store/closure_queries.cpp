/*
 * Picks the companies to ask about and writes back the outcome. The writes steer the next pick: a
 * set_checked date later than the cutoff holds a company back, and set_biz_state with the restored
 * state keeps it out.
 */
#include "store/closure_queries.h"

#include <string>

#include <SQLiteCpp/Statement.h>

namespace telvane::store::closure {

std::vector<Company> candidates(SQLite::Database& con, std::string_view cutoff,
                                std::string_view restored_state) {
  // COALESCE matters for biz_state: NULL != ? is not true and would drop the row. With cutoff
  // 2026-03-01, a row checked that day is returned, one checked on 2026-03-02 is not.
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE status != ? AND COALESCE(biz_state, '') != ? "
                      "AND (COALESCE(bizno, '') != '' OR COALESCE(found_bizno, '') != '') "
                      "AND (COALESCE(closed_checked, '') = '' OR closed_checked <= ?) ORDER BY id");
  q.bind(1, std::string(EXCLUDED));
  q.bind(2, std::string(restored_state));
  q.bind(3, std::string(cutoff));
  std::vector<Company> out;
  while (q.executeStep()) out.push_back(company_from_row(q));
  return out;
}

void set_checked(SQLite::Database& con, std::int64_t company_id, std::string_view date) {
  SQLite::Statement q(con, "UPDATE companies SET closed_checked = ? WHERE id = ?");
  q.bind(1, std::string(date));
  q.bind(2, company_id);
  q.exec();
}

void set_biz_state(SQLite::Database& con, std::int64_t company_id, std::string_view state) {
  SQLite::Statement q(con, "UPDATE companies SET biz_state = ? WHERE id = ?");
  q.bind(1, std::string(state));
  q.bind(2, company_id);
  q.exec();
}

}  // namespace telvane::store::closure
