// Importing one company list of N rows (written with libxlsxwriter, shared strings and real date
// cells, as Excel saves them; 60 % corporations, 20 % sole proprietors, 20 % of unknown kind)
// into a fresh ledger, against its floor: bench_import_floor, which reads the same sheet with the
// same libraries at their bare minimum and inserts the same rows into the same schema in one
// transaction. Both run as child processes of this program on a ledger it created beforehand, so
// the peak memory is that of the import alone (not of the list generator); each times its own
// reading and writing. The two ledgers are compared row by row afterwards.
//
//   bench_import [--rows N[,N...]] [--runs R] [--dir FOLDER]
//
// Default: 100,000 rows, 5 runs; BENCH_IMPORT_MILLION=1 adds 1,000,000 rows. The workbook is
// generated once per N into FOLDER (default: the temporary folder) and reused; the ledgers are
// removed at the end.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "pipeline/import.h"
#include "series.h"
#include "store/db.h"
#include "store/paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using telvane::bench::Series;
namespace store = telvane::store;

constexpr const char* kRunDate = "2026-10-15";

[[noreturn]] void bad(const std::string& message) {
  std::cerr << "bench_import: " << message << "\n";
  std::exit(2);
}

const char* const kAddresses[] = {"서울특별시 강남구 테헤란로 ", "경기도 수원시 영통구 광교로 ",
                                  "부산광역시 해운대구 센텀로 ", "대구광역시 수성구 달구벌대로 ",
                                  "인천광역시 연수구 송도과학로 "};
const char* const kBusiness[] = {"소프트웨어 개발", "도소매", "제조업", "건설업", "음식점업"};

int build_list(const fs::path& path, int rows) {
  lxw_workbook_options options = {};
  options.constant_memory = LXW_FALSE;  // shared strings, as Excel writes them
  lxw_workbook* wb = workbook_new_opt(path.string().c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "명단");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_write_string(ws, 0, 0, "2026년 10월 신규 등록 현황", nullptr);
  const char* header[] = {"번호", "상호", "대표자", "업종", "주소", "사업자등록번호", "등록일"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), header[c], nullptr);
  for (int i = 0; i < rows; ++i) {
    lxw_row_t r = static_cast<lxw_row_t>(i + 2);
    std::string name = "한빛" + std::to_string(i) + " 테크";
    std::string ceo = std::string(i % 3 ? "김" : "이") + "철" + std::to_string(i % 97);
    std::string address = kAddresses[i % 5] + std::to_string(i % 400);
    std::string bizno;
    if (i % 5 < 3)
      bizno = std::to_string(100 + i % 900) + "-81-" + std::to_string(10000 + i % 90000);
    else if (i % 5 == 3)
      bizno = std::to_string(100 + i % 900) + "-05-" + std::to_string(10000 + i % 90000);
    lxw_datetime d = {2024 + i % 3, 1 + i % 12, 1 + i % 28, 0, 0, 0};
    worksheet_write_number(ws, r, 0, i + 1, nullptr);
    worksheet_write_string(ws, r, 1, name.c_str(), nullptr);
    worksheet_write_string(ws, r, 2, ceo.c_str(), nullptr);
    worksheet_write_string(ws, r, 3, kBusiness[i % 5], nullptr);
    worksheet_write_string(ws, r, 4, address.c_str(), nullptr);
    if (!bizno.empty()) worksheet_write_string(ws, r, 5, bizno.c_str(), nullptr);
    worksheet_write_datetime(ws, r, 6, &d, date);
  }
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The import as the daily run does it, timed from the first read of the folder to the commit.
int import_child(const fs::path& input_dir, const fs::path& ledger_path, const fs::path& result) {
  auto ledger = store::connect(ledger_path);
  const auto start = std::chrono::steady_clock::now();
  const double cpu = cpu_seconds();
  const auto r = telvane::pipeline::import_lists(ledger, input_dir, kRunDate);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ofstream(result) << seconds << ' ' << cpu_seconds() - cpu << ' ' << r.new_count << '\n';
  return 0;
}

struct Timed {
  double seconds = 0, cpu = 0;
  long rows = 0;
  long peak_kib = 0;
};

Timed run(const std::vector<std::string>& args, const fs::path& log, const fs::path& result) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) bad("cannot start " + args[0]);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  posix_spawn_file_actions_destroy(&files);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::cerr << in.rdbuf();
    bad(fmt::format("{} failed (status {})", args[0], status));
  }
  Timed t;
  std::ifstream(result) >> t.seconds >> t.cpu >> t.rows;
  t.peak_kib = use.ru_maxrss;
  return t;
}

// The rows both imports wrote, column by column; the first difference, or empty.
std::string compare_ledgers(const fs::path& a, const fs::path& b) {
  // quote(): a NULL is not an empty text, nor 1 a '1'.
  std::string columns;
  for (const char* c : {"name", "name_norm", "ceo", "ceo_norm", "business", "address", "bizno", "corpno",
                        "first_seen", "source_file", "status", "next_check", "needs_detail", "detail_reason",
                        "updated_at", "corp_type", "corp_reason"})
    columns += fmt::format("{}quote({}) AS {}", columns.empty() ? "" : ", ", c, c);
  SQLite::Database da(a.string()), db(b.string());
  SQLite::Statement qa(da, fmt::format("SELECT {} FROM companies ORDER BY id", columns));
  SQLite::Statement qb(db, fmt::format("SELECT {} FROM companies ORDER BY id", columns));
  for (long row = 1;; ++row) {
    const bool ha = qa.executeStep(), hb = qb.executeStep();
    if (ha != hb) return fmt::format("row counts differ at row {}", row);
    if (!ha) return {};
    for (int c = 0; c < qa.getColumnCount(); ++c)
      if (qa.getColumn(c).getString() != qb.getColumn(c).getString())
        return fmt::format("row {} column {}: '{}' / '{}'", row, qa.getColumnName(c),
                           qa.getColumn(c).getString(), qb.getColumn(c).getString());
  }
}

void fresh_ledger(const fs::path& path) {
  fs::remove_all(path.parent_path());
  store::connect(path);
}

void bench(int rows, int runs, const fs::path& dir, const std::string& self, const std::string& floor) {
  const fs::path list = dir / fmt::format("2026-10_신규_{}.xlsx", rows);
  if (!fs::exists(list)) {
    const fs::path partial = dir / fmt::format("building_{}.xlsx", rows);
    run({self, "--build-list", std::to_string(rows), partial.string()}, dir / "build.log", dir / "build.out");
    fs::rename(partial, list);
  }
  const fs::path input = dir / "명단", ours_db = dir / "ours" / "companies.db",
                 floor_db = dir / "floor" / "companies.db", result = dir / "result.txt";
  const long expected = rows / 5 * 4;
  Series ours, base, ours_cpu, base_cpu;
  long peak = 0, floor_peak = 0;
  for (int r = 0; r < runs; ++r) {
    auto run_floor = [&] {
      fresh_ledger(floor_db);
      return run({floor, list.string(), floor_db.string(), kRunDate, result.string()}, dir / "floor.log",
                 result);
    };
    auto run_ours = [&] {
      fs::remove_all(input);
      fs::create_directories(input);
      fs::copy_file(list, input / list.filename());
      fresh_ledger(ours_db);
      return run({self, "--import", input.string(), ours_db.string(), result.string()}, dir / "import.log",
                 result);
    };
    // The pair's order alternates, so neither always runs on a page cache the other warmed.
    Timed f, o;
    if (r % 2 == 0) {
      f = run_floor();
      o = run_ours();
    } else {
      o = run_ours();
      f = run_floor();
    }
    if (o.rows != expected || f.rows != expected)
      bad(fmt::format("expected {} new companies, import {} floor {}", expected, o.rows, f.rows));
    if (r == 0)
      if (std::string diff = compare_ledgers(ours_db, floor_db); !diff.empty())
        bad("the import and its floor wrote different rows: " + diff);
    ours.values.push_back(o.seconds);
    base.values.push_back(f.seconds);
    ours_cpu.values.push_back(o.cpu);
    base_cpu.values.push_back(f.cpu);
    peak = std::max(peak, o.peak_kib);
    floor_peak = std::max(floor_peak, f.peak_kib);
  }
  fmt::print("rows={} inserted={} runs={}\n", rows, expected, runs);
  fmt::print(
      "  import   min {:.3f} s  median {:.3f} s  (cpu min {:.3f} s  median {:.3f} s)  peak RSS {:.1f} MiB\n",
      ours.min(), ours.median(), ours_cpu.min(), ours_cpu.median(), peak / 1024.0);
  fmt::print(
      "  floor    min {:.3f} s  median {:.3f} s  (cpu min {:.3f} s  median {:.3f} s)  peak RSS {:.1f} MiB\n",
      base.min(), base.median(), base_cpu.min(), base_cpu.median(), floor_peak / 1024.0);
  fmt::print(
      "  import/floor {:.2f} (medians), {:.2f} (minima); cpu {:.2f} (medians)  (goal ≤ 1.30, peak < 100 "
      "MiB)\n",
      ours.median() / base.median(), ours.min() / base.min(), ours_cpu.median() / base_cpu.median());
  std::fflush(stdout);
  fs::remove_all(input);
  fs::remove_all(ours_db.parent_path());
  fs::remove_all(floor_db.parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--build-list") == 0) return build_list(argv[3], std::atoi(argv[2]));
  if (argc == 5 && std::strcmp(argv[1], "--import") == 0) return import_child(argv[2], argv[3], argv[4]);

  std::vector<int> sizes = {100000};
  if (const char* m = std::getenv("BENCH_IMPORT_MILLION"); m && std::string(m) == "1")
    sizes.push_back(1000000);
  int runs = 5;
  fs::path dir = fs::temp_directory_path() / "telvane-bench-import";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], v = argv[i + 1];
    if (opt == "--rows") {
      sizes.clear();
      std::stringstream in(v);
      for (std::string n; std::getline(in, n, ',');) sizes.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (opt == "--runs") {
      runs = std::max(1, std::atoi(v.c_str()));
    } else if (opt == "--dir") {
      dir = v;
    } else {
      bad("unknown option " + opt);
    }
  }
  fs::create_directories(dir);
  for (int rows : sizes) bench(rows, runs, dir, "/proc/self/exe", FLOOR_PATH);
  return 0;
}
