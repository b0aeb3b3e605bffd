// The floor of a quiet day (see bench_quiet_day): open the ledger and run, once each, the
// queries a day with nothing due cannot do without, on plain SQLite with the indexes in place.
//
//   bench_quiet_day_floor LEDGER
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

sqlite3* db = nullptr;

void fail(const char* what) {
  std::fprintf(stderr, "bench_quiet_day_floor: %s: %s\n", what, sqlite3_errmsg(db));
  std::exit(2);
}

// Runs one statement to its end, reading every column of every row.
void run(const char* sql) {
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) fail(sql);
  int rc;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(q); ++i) sqlite3_column_text(q, i);
  if (rc != SQLITE_DONE) fail(sql);
  sqlite3_finalize(q);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_quiet_day_floor LEDGER\n", stderr);
    return 2;
  }
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("open");
  sqlite3_busy_timeout(db, 30000);
  run("PRAGMA journal_mode=WAL");
  run("SELECT COALESCE(MAX(id), 0) FROM findings");
  run("INSERT INTO runs (run_date, started_at) VALUES (date('now'), datetime('now'))");
  // The repairs: unreadable answers, placeholder numbers, reviews, corporation checks of today.
  run("SELECT company_id FROM findings WHERE id > (SELECT COALESCE(MAX(id), 0) - 1 FROM findings) "
      "AND substr(reason, 1, 10) = 'AI 응답 해석 실패'");
  run("SELECT * FROM companies WHERE status = '사람확인필요' AND 0");
  run("SELECT id, name, ceo FROM companies WHERE status = '법인확인필요' AND updated_at = date('now')");
  // Due for a light check, the detail queue.
  run("SELECT * FROM companies WHERE next_check <= date('now') AND status NOT IN ('제외', '법인확인필요') "
      "AND needs_detail = 0 ORDER BY next_check ASC, first_seen DESC LIMIT 1000");
  run("SELECT * FROM companies WHERE needs_detail = 1 AND status NOT IN ('제외', '법인확인필요') "
      "ORDER BY first_seen DESC, id DESC LIMIT 100");
  // The day's rows, and the summary counts.
  run("SELECT * FROM findings WHERE id > (SELECT MAX(id) FROM findings)");
  run("SELECT status, COUNT(*) FROM companies GROUP BY status");
  run("SELECT COUNT(*) FROM companies WHERE next_check <= date('now') AND status != '제외'");
  run("SELECT COUNT(*) FROM companies WHERE needs_detail = 1 AND status != '제외'");
  run("SELECT COUNT(*) FROM public_biz");
  run("UPDATE runs SET finished_at = datetime('now') WHERE id = (SELECT MAX(id) FROM runs)");
  sqlite3_close(db);
  return 0;
}
