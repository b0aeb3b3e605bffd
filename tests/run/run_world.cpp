#include "run_world.h"

#include <ctime>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"

namespace telvane::testing_run {

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

FakeTime::FakeTime() : clock_(std::make_shared<util::FakeClock>(local_time(2026, 11, 2, 10, 0, 0))) {
  util::set_clock(clock_);
}

FakeTime::~FakeTime() { util::set_clock(nullptr); }

std::int64_t add_company(SQLite::Database& con, const std::string& name, Fields fields) {
  fields["name"] = name;
  if (!fields.count("name_norm")) fields["name_norm"] = analysis::norm_name(name);
  if (!fields.count("ceo_norm")) fields["ceo_norm"] = analysis::norm_person(fields["ceo"]);
  if (!fields.count("first_seen")) fields["first_seen"] = "2026-01-01";
  if (!fields.count("next_check")) fields["next_check"] = kRunDate;
  std::string columns, marks;
  for (const auto& [column, value] : fields) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += column;
    marks += "?";
  }
  SQLite::Statement q(con, "INSERT INTO companies (" + columns + ") VALUES (" + marks + ")");
  int i = 1;
  for (const auto& [column, value] : fields) q.bind(i++, value);
  q.exec();
  return con.getLastInsertRowid();
}

store::Company read_company(SQLite::Database& con, std::int64_t id) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("no company " + std::to_string(id));
  return store::company_from_row(q);
}

std::string scalar(SQLite::Database& con, const std::string& sql) {
  SQLite::Statement q(con, sql);
  if (!q.executeStep()) return {};
  return q.getColumn(0).isNull() ? std::string() : q.getColumn(0).getString();
}

}  // namespace telvane::testing_run
