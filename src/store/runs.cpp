#include "store/runs.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {

std::int64_t start_run(SQLite::Database& con, std::string_view run_date, std::string_view started_at) {
  SQLite::Statement q(con, "INSERT INTO runs (run_date, started_at) VALUES (?, ?)");
  q.bind(1, std::string(run_date));
  q.bind(2, std::string(started_at));
  q.exec();
  return con.getLastInsertRowid();
}

void finish_run(SQLite::Database& con, std::int64_t run_id, const RunFigures& f) {
  SQLite::Statement q(
      con,
      "UPDATE runs SET finished_at = ?, imported = ?, light_checked = ?, detail_checked = ?, "
      "found = ?, partial = ?, review = ?, naver_calls = ?, input_tokens = ?, output_tokens = ?, "
      "errors = ?, closed = ?, verified = ?, num_removed = ?, notified = ?, note = ? WHERE id = ?");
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
