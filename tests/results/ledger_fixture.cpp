/*
 * Opens a ledger database under the test's temporary folder and fills it with rows for the tests.
 * The insert helpers complete the caller's columns with defaults and hand the row to
 * kit::insert_row. All of them go through con(), which dereferences db_, so they work only between
 * SetUp and TearDown.
 */
#include "ledger_fixture.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::testing_results {

void LedgerTest::SetUp() {
  dir_ = tmp_.path();
  db_.emplace(store::connect(dir_ / "data" / "companies.db"));
}

// The ledger closes before the folder goes.
void LedgerTest::TearDown() { db_.reset(); }

std::int64_t LedgerTest::add_company(const std::string& name, Fields fields) {
  fields["name"] = name;
  // try_emplace leaves a column the caller gave untouched. The default here is the raw name, not a
  // normalized form, so tests that need one must pass name_norm.
  fields.try_emplace("name_norm", name);
  fields.try_emplace("ceo", "");
  fields.try_emplace("ceo_norm", fields["ceo"]);
  fields.try_emplace("first_seen", "2026-10-01");
  fields.try_emplace("next_check", "2026-12-01");
  fields.try_emplace("status", std::string(store::UNFOUND));
  fields.try_emplace("updated_at", kRunDate);
  return kit::insert_row(con(), "companies", fields);
}

std::int64_t LedgerTest::add_finding(std::int64_t company_id, const std::string& verdict, Fields fields) {
  // Assigned outright, so the arguments win over the same keys in `fields`.
  fields["company_id"] = std::to_string(company_id);
  fields["verdict"] = verdict;
  fields.try_emplace("run_date", kRunDate);
  fields.try_emplace("source", "정밀조회");
  return kit::insert_row(con(), "findings", fields);
}

void LedgerTest::set(std::int64_t company_id, const std::string& column, const std::string& value) {
  // A column name cannot be a bound parameter, so it is joined into the SQL and has to be a real
  // column of companies. An unknown id updates nothing.
  SQLite::Statement q(con(), "UPDATE companies SET " + column + " = ? WHERE id = ?");
  q.bind(1, value);
  q.bind(2, company_id);
  q.exec();
}

store::Company LedgerTest::company(std::int64_t id) { return kit::company_row(con(), id); }

}  // namespace telvane::testing_results
