#pragma once
// Named queries of the runs table: one row per daily run, opened at its start and filled in at
// its end.
#include <cstdint>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

// A new run record, not yet reported, with the findings boundary `findings_from` (the highest
// findings id at its start); its id.
std::int64_t start_run(SQLite::Database& con, std::string_view run_date, std::string_view started_at,
                       std::int64_t findings_from = 0);

// The findings a run's workbook shows: those dated `from_date` to the run date with id above
// `since_id`. A run whose predecessors never finished their workbook (a stop, a crash, a full
// disk) reaches back to the first of them; `carried` counts those runs.
struct ReportWindow {
  std::int64_t since_id = 0;
  std::string from_date;
  int carried = 0;
};
ReportWindow report_window(SQLite::Database& con, std::int64_t run_id);

// The run's findings (and those of every earlier unreported run) are in a finished workbook, or
// there was nothing to show.
void mark_reported(SQLite::Database& con, std::int64_t run_id);

// The figures of a finished run.
struct RunFigures {
  std::string finished_at;
  std::int64_t imported = 0, light_checked = 0, detail_checked = 0, found = 0, partial = 0, review = 0,
               naver_calls = 0, input_tokens = 0, output_tokens = 0, errors = 0, closed = 0, verified = 0,
               num_removed = 0;
  std::string notified, note;
};
void finish_run(SQLite::Database& con, std::int64_t run_id, const RunFigures& figures);

}  // namespace telvane::store
