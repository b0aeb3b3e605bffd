/*
 * Keeps the outgoing reports in feedback_out and moves them through their states. A report enters
 * through add_report, is fetched by state, and is then given its next state by id; the two
 * remaining queries serve counts and a listing. The sent column may be NULL, and the counts and
 * the listing keep that apart from state 0.
 */
#include "store/reports.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {
namespace {

// Turns NULL into an empty string, so a Report's text fields need no null check.
std::string text(const SQLite::Statement& q, const char* name) {
  SQLite::Column c = q.getColumn(name);
  return c.isNull() ? std::string() : c.getString();
}

}  // namespace

// The row gets its own id, so r.id is not used. A row that breaks a uniqueness rule is skipped
// without an error, and the change count of 0 then gives false. The state stored is r.sent, which
// is waiting unless the caller set another.
bool add_report(SQLite::Database& con, const Report& r) {
  SQLite::Statement q(con,
                      "INSERT OR IGNORE INTO feedback_out "
                      "(company_id, number, kind, rule_version, source_type, confidence, created, sent) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, r.company_id);
  q.bind(2, r.number);
  q.bind(3, r.kind);
  q.bind(4, r.rule_version);
  q.bind(5, r.source_type);
  q.bind(6, r.confidence);
  q.bind(7, r.created);
  q.bind(8, r.sent);
  return q.exec() > 0;
}

std::vector<Report> reports_in_state(SQLite::Database& con, int state) {
  std::vector<Report> out;
  // A row whose sent is NULL matches no state here, because NULL equals nothing in SQL.
  SQLite::Statement q(con, "SELECT * FROM feedback_out WHERE sent = ? ORDER BY id");
  q.bind(1, state);
  while (q.executeStep()) {
    Report r;
    r.id = q.getColumn("id").getInt64();
    r.company_id = q.getColumn("company_id").getInt64();
    r.number = text(q, "number");
    r.kind = text(q, "kind");
    r.rule_version = text(q, "rule_version");
    r.source_type = text(q, "source_type");
    r.confidence = text(q, "confidence");
    r.created = text(q, "created");
    r.sent = q.getColumn("sent").getInt();
    out.push_back(std::move(r));
  }
  return out;
}

void set_report_state(SQLite::Database& con, std::int64_t id, int state) {
  SQLite::Statement q(con, "UPDATE feedback_out SET sent = ? WHERE id = ?");
  q.bind(1, state);
  q.bind(2, id);
  q.exec();
}

// NULL rows form one group of their own. The query sets no order, so callers must not rely on one.
std::vector<std::pair<std::optional<int>, std::int64_t>> report_state_counts(SQLite::Database& con) {
  std::vector<std::pair<std::optional<int>, std::int64_t>> out;
  SQLite::Statement q(con, "SELECT sent, COUNT(*) AS n FROM feedback_out GROUP BY sent");
  while (q.executeStep()) {
    std::optional<int> state;
    // getInt() would read NULL as 0, the waiting state, hence the check first.
    if (!q.getColumn("sent").isNull()) state = q.getColumn("sent").getInt();
    out.emplace_back(state, q.getColumn("n").getInt64());
  }
  return out;
}

// The left join keeps reports whose company row no longer exists. SQLite takes a negative limit as
// no limit, and 0 gives an empty list.
std::vector<ListedReport> newest_reports(SQLite::Database& con, int limit) {
  SQLite::Statement q(
      con,
      "SELECT f.created, f.kind, f.source_type, f.confidence, f.rule_version, f.sent, "
      "COALESCE(c.name, '') AS name FROM feedback_out f LEFT JOIN companies c ON c.id = f.company_id "
      "ORDER BY f.id DESC LIMIT ?");
  q.bind(1, limit);
  std::vector<ListedReport> out;
  while (q.executeStep()) {
    ListedReport l;
    l.report.created = text(q, "created");
    l.report.kind = text(q, "kind");
    l.report.source_type = text(q, "source_type");
    l.report.confidence = text(q, "confidence");
    l.report.rule_version = text(q, "rule_version");
    if (!q.getColumn("sent").isNull()) l.sent = q.getColumn("sent").getInt();
    // The plain int cannot hold NULL, so -1 stands for it, a value outside the three named states.
    l.report.sent = l.sent.value_or(-1);
    l.name = text(q, "name");
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace telvane::store
