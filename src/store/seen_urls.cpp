/*
 * Loads and extends the set of addresses recorded per company. add_seen_urls opens no transaction,
 * so outside one held by the caller each insert commits on its own.
 */
#include "store/seen_urls.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {

std::set<std::string> seen_urls(SQLite::Database& con, std::int64_t company_id) {
  std::set<std::string> out;
  SQLite::Statement q(con, "SELECT url FROM seen_urls WHERE company_id = ?");
  q.bind(1, company_id);
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

void add_seen_urls(SQLite::Database& con, std::int64_t company_id, const std::vector<std::string>& urls,
                   std::string_view date) {
  if (urls.empty()) return;
  SQLite::Statement q(
      con, "INSERT OR IGNORE INTO seen_urls (company_id, url, title, first_seen) VALUES (?, ?, '', ?)");
  for (const std::string& url : urls) {
    q.bind(1, company_id);
    q.bind(2, url);
    q.bind(3, std::string(date));
    q.exec();
    // A stepped statement must be reset before it can take the bindings of the next address.
    q.reset();
  }
}

}  // namespace telvane::store
