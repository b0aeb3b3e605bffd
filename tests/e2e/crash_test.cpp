// The real telcon run killed (SIGKILL) at a dozen points of the day, recognised by its log
// lines: after each, the ledger is sound, no company is lost or doubled, and the next run takes
// the dead run's lock, finishes its work and reports its finds.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "store/integrity.h"
#include "store/paths.h"
#include "world.h"

namespace telvane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kCompanies = 25;  // enough for one "정밀 조회 진행: 20/25" line
constexpr const char* kFound = "확보완료";

struct KillPoint {
  const char* line;  // the start of the log line after which the run is killed
  bool light_day;    // on a later day whose companies are all due for the light check
  bool may_finish;   // the run may end before the kill lands (the line is one of its last)
};

const KillPoint kPoints[] = {
    {"===== 작업 시작", false, false}, {"업체 리스트 등록:", false, false},
    {"1) 리스트 등록", false, false},  {"판단 방식", false, false},
    {"정밀 조회 대상", false, false},  {"정밀 조회 진행: 20/", false, false},
    {"4) 정밀 조회", false, false},    {"6) 국세청", false, false},
    {"7) 결과 저장", false, true},     {"===== 작업 시작", true, false},
    {"판단 방식", true, false},        {"3) 가벼운 확인", true, false},
};

std::string read_text(const fs::path& p) { return kit::read_file(p); }

long long scalar(const fs::path& db, const std::string& sql) {
  SQLite::Database con(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(con, sql);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

std::set<std::string> names(const fs::path& db, const std::string& sql) {
  SQLite::Database con(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(con, sql);
  std::set<std::string> out;
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

// Company names in the "신규발견" sheets of every workbook in the folder.
std::set<std::string> reported(const fs::path& output) {
  std::set<std::string> out;
  if (!fs::exists(output)) return out;
  for (const auto& e : fs::directory_iterator(output)) {
    if (e.path().extension() != ".xlsx") continue;
    const auto book = kit::read_book(e.path());
    auto it = book.find("신규발견");
    if (it == book.end()) continue;
    for (const auto& row : it->second)
      for (const auto& cell : row) out.insert(cell);
  }
  return out;
}

class Office {
 public:
  Office() : world_(sim::WorldOptions{kCompanies, {}}) {
    std::ofstream env(home() / ".env");
    for (const auto& line : world_.env_lines()) env << line << "\n";
    env << "INPUT_DIR=input\nOUTPUT_DIR=output\n" << kit::kQuickDaySettings;
    env.close();
    world_.write_company_list(home() / "input" / store::u8path("명단.xlsx"));
  }
  fs::path home() const { return dir_.path(); }
  fs::path db() const { return home() / "data" / "companies.db"; }
  fs::path output() const { return home() / "output"; }

  kit::Program telcon() const {
    kit::Program p = kit::isolated_program(TELCON_PATH, home());
    p.cwd = home();
    p.timeout_seconds = 120;
    return p;
  }

  kit::ProgramResult run(const std::string& log) const {
    return kit::run_program(telcon(), {"run"}, kit::OutputFiles{home() / log, {}});
  }

  // Starts a run and kills it once its output holds a line beginning with `line` (after the
  // time stamp and level). Whether the kill came before the run ended.
  bool run_and_kill(const std::string& line, const std::string& log) const {
    const fs::path out = home() / log;
    const kit::StartedProgram child = kit::start_program(telcon(), {"run"}, kit::OutputFiles{out, {}});
    const std::string marker = "] " + line;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool killed = false;
    while (std::chrono::steady_clock::now() < give_up) {
      if (read_text(out).find(marker) != std::string::npos) {
        killed = kit::kill_program(child);
        break;
      }
      if (kit::program_ended(child)) break;                       // ended on its own
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling the child's output
    }
    const kit::ProgramResult r = kit::finish_program(child);
    return killed && r.exit_code == -1;
  }

 private:
  kit::TempDir dir_;
  sim::World world_;
};

// Everything one kill point found wrong; empty when all held.
std::vector<std::string> crash_at(const KillPoint& point) {
  std::vector<std::string> wrong;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) wrong.push_back(what);
  };
  Office office;
  if (point.light_day) {
    const auto day = office.run("day1.log");
    if (day.exit_code != 0) return {"the first day failed: " + day.out};
    SQLite::Database con(office.db().string(), SQLite::OPEN_READWRITE);
    con.exec(
        "UPDATE companies SET next_check = '2000-01-01', last_light = '2000-01-01', "
        "last_detail = '2000-01-01'");
  }
  const long long before =
      fs::exists(office.db()) ? scalar(office.db(), "SELECT COALESCE(MAX(id), 0) FROM findings") : 0;
  const long long count_before =
      fs::exists(office.db()) ? scalar(office.db(), "SELECT COUNT(*) FROM companies") : 0;

  const bool killed = office.run_and_kill(point.line, "killed.log");
  expect(killed || point.may_finish,
         "the run ended before the kill: " + read_text(office.home() / "killed.log"));

  // The ledger after the kill.
  std::set<std::string> dead_finds;
  if (fs::exists(office.db())) {
    const auto problems = store::integrity_problems(office.db());
    expect(problems.empty(), "integrity_check: " + (problems.empty() ? "" : problems.front()));
    const long long count = scalar(office.db(), "SELECT COUNT(*) FROM companies");
    if (point.light_day)
      expect(count == count_before, "companies after the kill: " + std::to_string(count));
    else
      expect(count == 0 || count == kCompanies,
             "a partly imported list: " + std::to_string(count) + " companies");
    dead_finds = names(office.db(),
                       "SELECT c.name FROM findings f JOIN companies c ON c.id = f.company_id "
                       "WHERE f.verdict = '" +
                           std::string(kFound) + "' AND f.id > " + std::to_string(before));
  }
  expect(!killed || fs::exists(office.home() / "data" / "run.lock"), "the dead run left no lock");

  // The next run takes the stale lock and finishes the day.
  const auto next = office.run("next.log");
  expect(next.exit_code == 0, "the next run failed: " + next.out);
  expect(next.out.find("===== 작업 종료") != std::string::npos, "the next run did not finish: " + next.out);
  expect(!fs::exists(office.home() / "data" / "run.lock"), "the next run left its lock");
  expect(store::integrity_problems(office.db()).empty(), "integrity_check after the next run");
  expect(scalar(office.db(), "SELECT COUNT(*) FROM companies") == kCompanies,
         "companies after the next run: " +
             std::to_string(scalar(office.db(), "SELECT COUNT(*) FROM companies")));
  expect(scalar(office.db(), "SELECT COUNT(*) FROM companies WHERE needs_detail = 1") == 0,
         "companies left in the detail queue");
  expect(scalar(office.db(), "SELECT COUNT(*) FROM runs WHERE reported = 0") == 0, "a run left unreported");
  const auto shown = reported(office.output());
  for (const auto& name : dead_finds)
    expect(shown.count(name) > 0, "a find of the dead run never reported: " + name);
  for (const auto& e : fs::directory_iterator(office.output()))
    expect(e.path().filename().string().rfind("~tmp_", 0) != 0,
           "a temporary file left: " + e.path().string());
  return wrong;
}

TEST(CrashedRun, EveryKillPointLeavesASoundLedgerAndTheNextRunReportsTheFinds) {
  std::vector<std::future<std::vector<std::string>>> runs;
  for (const auto& point : kPoints) runs.push_back(std::async(std::launch::async, crash_at, point));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto wrong = runs[i].get();
    for (const auto& w : wrong)
      ADD_FAILURE() << "killed after '" << kPoints[i].line << "'"
                    << (kPoints[i].light_day ? " (light day)" : "") << ": " << w;
  }
}

}  // namespace
}  // namespace telvane::e2e
