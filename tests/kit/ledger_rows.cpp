/*
 * Writes and reads ledger rows with plain SQL, carrying them as maps from column name to text.
 * Inserts of companies run through add_company(), which completes the columns and hands them to
 * insert_row(). The readers turn rows back into text maps, or into a store::Company. The functions
 * keep no state: each works on the connection it is given.
 */
#include "kit/ledger_rows.h"

#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"

namespace telvane::kit {

namespace {

// Values arrive as text, so the columns to bind as integers are known by name alone, whatever the
// table. A new integer column has to be added here to be bound as one.
bool integer_column(const std::string& name) {
  return name == "needs_detail" || name == "light_count" || name == "detail_count" || name == "dnc" ||
         name == "company_id" || name == "id";
}

}  // namespace

std::int64_t insert_row(SQLite::Database& db, const std::string& table, const Fields& fields) {
  // Both loops walk the same sorted map, so the marks and the bound values line up: ceo and name
  // give "(ceo, name) VALUES (?, ?)", with ceo bound first.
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
    // stoll throws when the text does not start with a number, so an empty value for such a column
    // fails the test instead of storing 0.
    if (integer_column(column))
      q.bind(i++, static_cast<std::int64_t>(std::stoll(value)));
    else
      q.bind(i++, value);
  }
  q.exec();
  return db.getLastInsertRowid();
}

Fields due_company() { return {{"first_seen", "2026-01-01"}, {"next_check", kRunDate}}; }

Fields listed_company() {
  return {{"ceo", ""},
          {"first_seen", "2026-10-01"},
          {"next_check", "2026-12-01"},
          {"status", "미확보"},
          {"updated_at", kRunDate}};
}

Fields queued_company() {
  return {
      {"first_seen", "2026-01-05"}, {"status", "미확보"}, {"next_check", kRunDate}, {"needs_detail", "1"}};
}

std::int64_t add_company(SQLite::Database& db, const std::string& name, Fields fields,
                         const Fields& defaults) {
  fields["name"] = name;
  // try_emplace leaves columns that are already there alone, so a value given by the test wins
  // over the default, even an empty one.
  for (const auto& [column, value] : defaults) fields.try_emplace(column, value);
  fields.try_emplace("name_norm", analysis::norm_name(name));
  // Looked up after the defaults are merged, so a representative that comes from them gets its
  // compared form too.
  const auto ceo = fields.find("ceo");
  fields.try_emplace("ceo_norm", analysis::norm_person(ceo == fields.end() ? std::string() : ceo->second));
  return insert_row(db, "companies", fields);
}

store::Company company_row(SQLite::Database& db, std::int64_t id) {
  SQLite::Statement q(db, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("no company " + std::to_string(id));
  return store::company_from_row(q);
}

void set_company_column(SQLite::Database& db, std::int64_t id, const std::string& column,
                        const std::string& value) {
  SQLite::Statement q(db, "UPDATE companies SET " + column + " = ? WHERE id = ?");
  q.bind(1, value);
  q.bind(2, id);
  q.exec();
}

void add_bad_number(SQLite::Database& db, std::int64_t company_id, const std::string& number,
                    const std::string& added) {
  SQLite::Statement q(
      db, "INSERT INTO bad_numbers (company_id, number, reason, added) VALUES (?, ?, '없는 번호', ?)");
  q.bind(1, company_id);
  q.bind(2, number);
  q.bind(3, added);
  q.exec();
}

std::vector<Fields> findings_of(SQLite::Database& db, std::int64_t company_id) {
  std::vector<Fields> out;
  SQLite::Statement q(db, "SELECT * FROM findings WHERE company_id = ? ORDER BY id");
  q.bind(1, company_id);
  while (q.executeStep()) {
    Fields f;
    // A NULL column and an empty text both read back as "", so a test cannot tell them apart here.
    for (int c = 0; c < q.getColumnCount(); ++c)
      f[q.getColumnName(c)] = q.getColumn(c).isNull() ? "" : q.getColumn(c).getString();
    out.push_back(std::move(f));
  }
  return out;
}

std::map<std::string, std::string> seen_urls_of(SQLite::Database& db, std::int64_t company_id) {
  std::map<std::string, std::string> out;
  SQLite::Statement q(db, "SELECT url, first_seen FROM seen_urls WHERE company_id = ?");
  q.bind(1, company_id);
  while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getString();
  return out;
}

std::string scalar(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  if (!q.executeStep()) return {};
  return q.getColumn(0).isNull() ? std::string() : q.getColumn(0).getString();
}

}  // namespace telvane::kit
