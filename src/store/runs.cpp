/*
 * Records each run as a row of the runs table and works out how far back its report must reach.
 * start_run inserts the row with reported = 0, report_window reads it together with the earlier
 * rows still at 0, and finish_run stores the totals by id. mark_reported sets the flag that stops
 * a row from widening later windows, so it belongs after the report is done.
 */
#include "store/runs.h"

#include <algorithm>

#include <SQLiteCpp/Statement.h>

namespace telvane::store {

std::int64_t start_run(SQLite::Database& con, std::string_view run_date, std::string_view started_at,
                       std::int64_t findings_from) {
  SQLite::Statement q(con,
                      "INSERT INTO runs (run_date, started_at, findings_from, reported) VALUES (?, ?, ?, 0)");
  q.bind(1, std::string(run_date));
  q.bind(2, std::string(started_at));
  q.bind(3, findings_from);
  q.exec();
  return con.getLastInsertRowid();
}

ReportWindow report_window(SQLite::Database& con, std::int64_t run_id) {
  ReportWindow w;
  SQLite::Statement own(con, "SELECT run_date, findings_from FROM runs WHERE id = ?");
  own.bind(1, run_id);
  // An unknown id leaves since_id at 0 and from_date empty.
  if (own.executeStep()) {
    w.from_date = own.getColumn(0).getString();
    w.since_id = own.getColumn(1).getInt64();
  }
  SQLite::Statement dead(con,
                         "SELECT COUNT(*), MIN(findings_from), MIN(run_date) FROM runs "
                         "WHERE id < ? AND reported = 0");
  dead.bind(1, run_id);
  // An aggregate without GROUP BY yields a row even when nothing matches, with NULL minimums, so
  // the count decides. With unreported runs 5 and 6 at boundaries 100 and 140 and run 7 at 180,
  // run 7 gets carried = 2 and since_id = 100.
  if (dead.executeStep() && dead.getColumn(0).getInt() > 0) {
    w.carried = dead.getColumn(0).getInt();
    w.since_id = std::min(w.since_id, dead.getColumn(1).getInt64());
    const std::string first = dead.getColumn(2).getString();
    if (!first.empty() && first < w.from_date) w.from_date = first;
  }
  return w;
}

void mark_reported(SQLite::Database& con, std::int64_t run_id) {
  SQLite::Statement q(con, "UPDATE runs SET reported = 1 WHERE id <= ? AND reported = 0");
  q.bind(1, run_id);
  q.exec();
}

void finish_run(SQLite::Database& con, std::int64_t run_id, const RunFigures& f) {
  SQLite::Statement q(
      con,
      "UPDATE runs SET finished_at = ?, imported = ?, light_checked = ?, detail_checked = ?, "
      "found = ?, partial = ?, review = ?, naver_calls = ?, input_tokens = ?, output_tokens = ?, "
      "errors = ?, closed = ?, verified = ?, num_removed = ?, notified = ?, note = ? WHERE id = ?");
  // Parameters are bound by position, so this order must match the SET list: the time, the
  // counters, notified, note and last the id.
  int i = 1;
  q.bind(i++, f.finished_at);
  for (std::int64_t v :
       {f.imported, f.light_checked, f.detail_checked, f.found, f.partial, f.review, f.naver_calls,
        f.input_tokens, f.output_tokens, f.errors, f.closed, f.verified, f.num_removed})
    q.bind(i++, v);
  q.bind(i++, f.notified);
  q.bind(i++, f.note);
  q.bind(i++, run_id);
  q.exec();
}

}  // namespace telvane::store
