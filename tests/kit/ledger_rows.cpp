#include "kit/ledger_rows.h"

#include <stdexcept>

#include <SQLiteCpp/Statement.h>

namespace telvane::kit {

namespace {

bool integer_column(const std::string& name) {
  return name == "needs_detail" || name == "light_count" || name == "detail_count" || name == "dnc" ||
         name == "company_id" || name == "id";
}

}  // namespace

std::int64_t insert_row(SQLite::Database& db, const std::string& table, const Fields& fields) {
  std::string columns, marks;
  for (const auto& [column, value] : fields) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += column;
    marks += "?";
  }
  SQLite::Statement q(db, "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
  int i = 1;
  for (const auto& [column, value] : fields) {
    if (integer_column(column))
      q.bind(i++, static_cast<std::int64_t>(std::stoll(value)));
    else
      q.bind(i++, value);
  }
  q.exec();
  return db.getLastInsertRowid();
}

store::Company company_row(SQLite::Database& db, std::int64_t id) {
  SQLite::Statement q(db, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("no company " + std::to_string(id));
  return store::company_from_row(q);
}

}  // namespace telvane::kit
