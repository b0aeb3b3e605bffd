// A quiet day on a large ledger: the real telcon runs a day on a generated ledger of N companies
// with nothing due (no new list, nothing to check, no queue), and `telcon stats` reads its
// summary. The floor is bench_quiet_day_floor, started the same way: it opens the ledger and
// runs the queries such a day needs, each once, with the indexes in place.
//
//   bench_quiet_day [--companies N] [--runs R] [--dir FOLDER]
//
// The ledger is generated once per N into FOLDER (default: the temporary folder) and reused.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/normalize.h"
#include "series.h"
#include "store/db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using telvane::bench::Series;

[[noreturn]] void bad(const std::string& message) {
  std::cerr << "bench_quiet_day: " << message << "\n";
  std::exit(2);
}

struct Options {
  int companies = 1000000;
  int runs = 5;
  fs::path dir = fs::temp_directory_path() / "telvane-bench-quiet";
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], v = argv[i + 1];
    if (opt == "--companies")
      o.companies = std::max(1, std::atoi(v.c_str()));
    else if (opt == "--runs")
      o.runs = std::max(1, std::atoi(v.c_str()));
    else if (opt == "--dir")
      o.dir = v;
    else
      bad("알 수 없는 옵션입니다: " + opt);
  }
  return o;
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) bad(err ? err : "sqlite");
}

const char* const kAddresses[] = {"서울특별시 강남구 테헤란로 123, 4층", "경기도 수원시 영통구 광교로 156",
                                  "부산광역시 해운대구 해운대로 77", "대구광역시 수성구 달구벌대로 2450",
                                  "인천광역시 연수구 송도과학로 32"};

// Statuses in the shares a ledger of a few years holds: a third found, a third not found, the
// rest partial, waiting for a person, excluded or corporations to check by hand.
const char* status_of(int i) {
  switch (i % 20) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 18:
      return "미확보";
    case 6:
    case 7:
      return "일부확보";
    case 15:
      return "사람확인필요";
    case 16:
      return "제외";
    case 17:
      return "법인확인필요";
    default:
      return "확보완료";
  }
}

// The ledger as a run of this version leaves it, without the indexes a newer run adds.
void generate(const fs::path& db_path, int n) {
  fs::create_directories(db_path.parent_path());
  { auto con = telvane::store::connect(db_path); }
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) bad("장부를 열 수 없습니다");
  exec(db, "BEGIN");
  sqlite3_stmt* c = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, first_seen, "
      "source_file, status, next_check, needs_detail, last_light, last_detail, light_count, "
      "detail_count, phone, mobile, homepage, confidence, evidence_url, found_at, updated_at, "
      "corp_reason) VALUES (?1, ?2, '김대표', '김대표', '소프트웨어 개발', ?3, '', '2025-01-05', "
      "'업체리스트.xlsx', ?4, ?5, 0, '2026-10-01', '2026-03-02', 3, 1, ?6, ?7, ?8, ?9, ?10, "
      "'2026-03-02', '2026-03-02', ?11)",
      -1, &c, nullptr);
  sqlite3_stmt* f = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO findings (company_id, run_date, source, verdict, phone, homepage, evidence_url, "
      "reason) VALUES (?1, '2026-03-02', '정밀조회', ?2, ?3, ?4, ?5, '홈페이지 푸터에 상호와 번호')",
      -1, &f, nullptr);
  auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  for (int i = 0; i < n; ++i) {
    const std::string status = status_of(i);
    const bool found = status == "확보완료", partial = status == "일부확보",
               review = status == "사람확인필요";
    const std::string name = fmt::format("벤치상사{}", i);
    std::string phone;
    // Real numbers only: a placeholder number would be repaired and queued on the first day.
    for (int k = 0; found && (phone.empty() || telvane::analysis::is_dummy_phone(phone)); ++k)
      phone = fmt::format("02-{}-{:04}", 300 + (i + k) % 600, (i * 7 + k * 13) % 10000);
    const std::string homepage = found || partial ? fmt::format("https://b{}.example.kr/", i) : "";
    text(c, 1, "(주)" + name);
    text(c, 2, name);
    text(c, 3, kAddresses[i % 5]);
    text(c, 4, status);
    // Next checks spread over the coming half year: nothing is due on the day of the run.
    text(c, 5, fmt::format("2099-{:02}-{:02}", 1 + i % 6, 1 + i % 28));
    text(c, 6, phone);
    text(c, 7, "");
    text(c, 8, homepage);
    text(c, 9, found ? "상" : "");
    text(c, 10, homepage);
    text(c, 11, status == "법인확인필요" ? "법인 명의 대표번호 확인 필요" : "");
    if (sqlite3_step(c) != SQLITE_DONE) bad(sqlite3_errmsg(db));
    sqlite3_reset(c);
    if (found || partial || review) {
      sqlite3_bind_int64(f, 1, sqlite3_last_insert_rowid(db));
      text(f, 2, status);
      // A review with a number stays a review whatever the review settings.
      text(f, 3, review ? std::string("02-555-0172") : phone);
      text(f, 4, homepage);
      text(f, 5, homepage);
      if (sqlite3_step(f) != SQLITE_DONE) bad(sqlite3_errmsg(db));
      sqlite3_reset(f);
    }
  }
  sqlite3_finalize(c);
  sqlite3_finalize(f);
  exec(db, "COMMIT");
  // As an older version left it: the first run builds the indexes of the daily queries.
  exec(db,
       "DROP INDEX idx_companies_status; DROP INDEX idx_companies_numbers; DROP INDEX idx_companies_queue");
  sqlite3_close(db);
}

struct Timed {
  double wall = 0, cpu = 0;
  long peak_kib = 0;
};

Timed run(const std::vector<std::string>& args, const fs::path& home, const fs::path& log) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  setenv("TELVANE_HOME", home.c_str(), 1);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
    bad("시작할 수 없습니다: " + args[0]);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  Timed t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  t.peak_kib = use.ru_maxrss;
  posix_spawn_file_actions_destroy(&files);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::cerr << in.rdbuf();
    bad(fmt::format("{} 실패 (상태 {})", args[0], status));
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path home = o.dir / std::to_string(o.companies);
  const fs::path pristine = home / "pristine.db";
  const fs::path ledger = home / "data" / "companies.db";
  if (!fs::exists(pristine)) {
    fmt::print("장부 생성: {}곳 → {}\n", o.companies, pristine.string());
    generate(home / "gen" / "companies.db", o.companies);
    fs::rename(home / "gen" / "companies.db", pristine);
  }
  fs::create_directories(home / "input");
  fs::create_directories(home / "output");
  {
    // Loopback addresses that answer nothing: a quiet day must not need any service.
    std::ofstream env(home / ".env");
    env << "NAVER_CLIENT_ID=bench\nNAVER_CLIENT_SECRET=bench\nNAVER_BASE_URL=http://127.0.0.1:9\n"
        << "JUDGE_MODE=local\nANTHROPIC_API_KEY=bench\nANTHROPIC_BASE_URL=http://127.0.0.1:9\n"
        << "INPUT_DIR=input\nOUTPUT_DIR=output\n";
  }
  fs::remove_all(home / "data");
  fs::create_directories(home / "data");
  fs::copy_file(pristine, ledger);

  const std::string telcon = TELCON_PATH, floor = FLOOR_PATH;
  // The first run upgrades the ledger (its indexes); it is reported on its own.
  const Timed first = run({telcon, "run", "--no-notify"}, home, home / "first.log");
  fmt::print("N={} first run (ledger upgrade) {:.3f} s\n", o.companies, first.wall);

  Series day, stats, base;
  long peak = 0;
  for (int r = 0; r < o.runs; ++r) {
    base.values.push_back(run({floor, ledger.string()}, home, home / "floor.log").wall);
    const Timed t = run({telcon, "run", "--no-notify"}, home, home / "run.log");
    day.values.push_back(t.wall);
    peak = std::max(peak, t.peak_kib);
    stats.values.push_back(run({telcon, "stats"}, home, home / "stats.log").wall);
  }
  fmt::print("N={} runs={}\n", o.companies, o.runs);
  fmt::print("  quiet day   min {:.3f} s  median {:.3f} s  (goal ≤ 0.5 s)  peak {:.1f} MiB\n", day.min(),
             day.median(), peak / 1024.0);
  fmt::print("  stats       min {:.3f} s  median {:.3f} s  (goal ≤ 0.25 s)\n", stats.min(), stats.median());
  fmt::print("  floor       min {:.3f} s  median {:.3f} s\n", base.min(), base.median());
  fmt::print("  day/floor   {:.2f} (medians), {:.2f} (minima)\n", day.median() / base.median(),
             day.min() / base.min());
  return 0;
}
