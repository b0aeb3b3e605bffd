/*
 * Fixes the process clock for run tests and puts companies into a ledger or reads them back. Row
 * work is passed on to the kit helpers, after the compared forms have been derived with the
 * analysis functions.
 */
#include "run_world.h"

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"
#include "kit/ledger_rows.h"
#include "kit/local_time.h"

namespace telvane::testing_run {

// The object and the process share one clock, so advancing clock() moves time for the code under
// test.
FakeTime::FakeTime() : clock_(std::make_shared<util::FakeClock>(kit::local_time(2026, 11, 2, 10, 0, 0))) {
  util::set_clock(clock_);
}

FakeTime::~FakeTime() { util::set_clock(nullptr); }

std::int64_t add_company(SQLite::Database& con, const std::string& name, Fields fields) {
  fields["name"] = name;
  if (!fields.count("name_norm")) fields["name_norm"] = analysis::norm_name(name);
  // fields["ceo"] also creates an empty ceo when the caller gave none.
  if (!fields.count("ceo_norm")) fields["ceo_norm"] = analysis::norm_person(fields["ceo"]);
  if (!fields.count("first_seen")) fields["first_seen"] = "2026-01-01";
  if (!fields.count("next_check")) fields["next_check"] = kRunDate;
  return kit::insert_row(con, "companies", fields);
}

store::Company read_company(SQLite::Database& con, std::int64_t id) { return kit::company_row(con, id); }

std::string scalar(SQLite::Database& con, const std::string& sql) {
  SQLite::Statement q(con, sql);
  // No row and a NULL value both come back as "".
  if (!q.executeStep()) return {};
  return q.getColumn(0).isNull() ? std::string() : q.getColumn(0).getString();
}

}  // namespace telvane::testing_run
