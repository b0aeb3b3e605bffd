// The report window of a run: its own findings, plus those of every earlier run that never
// finished its workbook, and nothing a finished workbook already showed.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/runs.h"

namespace telvane::store {
namespace {

struct EarlierRun {
  std::string date;
  std::int64_t boundary;
  bool reported;
};

struct Case {
  const char* what;
  std::vector<EarlierRun> earlier;
  std::int64_t since_id;
  std::string from_date;
  int carried;
};

TEST(ReportWindow, ReachesBackToTheFirstUnreportedRun) {
  const std::vector<Case> cases = {
      {"first run ever", {}, 40, "2026-11-03", 0},
      {"predecessor reported", {{"2026-11-02", 10, true}}, 40, "2026-11-03", 0},
      {"predecessor died", {{"2026-11-02", 10, true}, {"2026-11-02", 25, false}}, 25, "2026-11-02", 1},
      {"two died in a row", {{"2026-10-30", 5, false}, {"2026-11-01", 12, false}}, 5, "2026-10-30", 2},
      {"died earlier today", {{"2026-11-03", 33, false}}, 33, "2026-11-03", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    auto con = connect(dir.path() / "companies.db");
    for (const auto& e : c.earlier) {
      const auto id = start_run(con, e.date, e.date + " 10:00:00", e.boundary);
      if (e.reported) mark_reported(con, id);
    }
    const auto id = start_run(con, "2026-11-03", "2026-11-03 10:00:00", 40);
    const ReportWindow w = report_window(con, id);
    EXPECT_EQ(w.since_id, c.since_id);
    EXPECT_EQ(w.from_date, c.from_date);
    EXPECT_EQ(w.carried, c.carried);

    // Reporting closes the dead runs too: the next run starts from its own boundary.
    mark_reported(con, id);
    const auto next = start_run(con, "2026-11-04", "2026-11-04 10:00:00", 50);
    const ReportWindow after = report_window(con, next);
    EXPECT_EQ(after.since_id, 50);
    EXPECT_EQ(after.carried, 0);
  }
}

TEST(ReportWindow, RunsFromBeforeTheBoundaryColumnCountAsReported) {
  kit::TempDir dir;
  auto con = connect(dir.path() / "companies.db");
  con.exec("INSERT INTO runs (run_date, started_at) VALUES ('2026-11-01', '2026-11-01 10:00:00')");
  const auto id = start_run(con, "2026-11-03", "2026-11-03 10:00:00", 7);
  const ReportWindow w = report_window(con, id);
  EXPECT_EQ(w.since_id, 7);
  EXPECT_EQ(w.carried, 0);
}

}  // namespace
}  // namespace telvane::store
