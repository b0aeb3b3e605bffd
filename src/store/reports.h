#pragma once
// Named queries of feedback_out: wrong-number reports waiting for, or done with, the judging
// server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

// States of feedback_out.sent.
inline constexpr int REPORT_WAITING = 0;
inline constexpr int REPORT_SENT = 1;
inline constexpr int REPORT_NOT_SENT = 2;  // judged on this PC, or FEEDBACK "never"

// One feedback_out row.
struct Report {
  std::int64_t id = 0;
  std::int64_t company_id = 0;
  std::string number, kind, rule_version, source_type, confidence, created;
  int sent = REPORT_WAITING;
};

// Queues a report (waiting) unless (company, number) has one already; true when a row was added.
bool add_report(SQLite::Database& con, const Report& report);

// Reports in this state, by ascending id.
std::vector<Report> reports_in_state(SQLite::Database& con, int state);

void set_report_state(SQLite::Database& con, std::int64_t id, int state);

// (state, count) per state; a NULL state as nothing.
std::vector<std::pair<std::optional<int>, std::int64_t>> report_state_counts(SQLite::Database& con);

// The newest reports with the name of their company ("" when it is gone), newest first.
struct ListedReport {
  Report report;            // created, kind, source_type, confidence, rule_version and sent only
  std::optional<int> sent;  // NULL as nothing
  std::string name;
};
std::vector<ListedReport> newest_reports(SQLite::Database& con, int limit);

}  // namespace telvane::store
