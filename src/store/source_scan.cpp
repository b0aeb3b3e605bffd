/*
 * Finds companies whose number lacks a source and fills in the source columns. The search treats
 * NULL and the empty string alike, while the update takes only an absent argument as nothing to
 * write.
 */
#include "store/source_scan.h"

#include <SQLiteCpp/Statement.h>

#include "store/db.h"

namespace telvane::store {

std::vector<Company> companies_missing_source(SQLite::Database& con, int limit) {
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE "
                      "(COALESCE(phone, '') <> '' AND COALESCE(phone_src, '') = '') OR "
                      "(COALESCE(mobile, '') <> '' AND COALESCE(mobile_src, '') = '') "
                      "ORDER BY id LIMIT ?");
  // SQLite reads a negative LIMIT as no limit.
  q.bind(1, limit > 0 ? limit : -1);
  std::vector<Company> out;
  while (q.executeStep()) out.push_back(company_from_row(q));
  return out;
}

void set_number_sources(SQLite::Database& con, std::int64_t id, const std::optional<std::string>& phone_src,
                        const std::optional<std::string>& mobile_src) {
  if (!phone_src && !mobile_src) return;
  SQLite::Statement q(con,
                      "UPDATE companies SET phone_src = COALESCE(?, phone_src), "
                      "mobile_src = COALESCE(?, mobile_src) WHERE id = ?");
  // An absent source is bound as NULL, which makes COALESCE keep the stored column; an empty
  // string is not NULL and overwrites it.
  if (phone_src)
    q.bind(1, *phone_src);
  else
    q.bind(1);
  if (mobile_src)
    q.bind(2, *mobile_src);
  else
    q.bind(2);
  q.bind(3, id);
  q.exec();
}

}  // namespace telvane::store
