/*
 * Two reads for the diagnosis, each preparing its own statement on the caller's connection; a
 * company without findings gives an empty list, and NULL texts arrive as empty strings.
 */
#include "store/diagnosis.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {

std::vector<HistoryLine> finding_history(SQLite::Database& con, std::int64_t company_id) {
  SQLite::Statement q(con,
                      "SELECT COALESCE(run_date, ''), COALESCE(source, ''), COALESCE(verdict, ''), "
                      "COALESCE(reason, '') FROM findings WHERE company_id = ? ORDER BY id");
  q.bind(1, company_id);
  std::vector<HistoryLine> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                   q.getColumn(3).getString()});
  return out;
}

std::int64_t public_biz_count(SQLite::Database& con) {
  SQLite::Statement q(con, "SELECT COUNT(*) FROM public_biz");
  // COUNT without GROUP BY yields one row even for an empty table, so the step needs no check.
  q.executeStep();
  return q.getColumn(0).getInt64();
}

}  // namespace telvane::store
