// A day on which every outside service is unreachable: the real telcon runs `run` with default
// settings on a ledger holding a handful of queued companies, every service address pointing at
// a loopback port where nothing listens (connections are refused at once, so all the time is
// the program's own: retry pauses, stops and the stages around them).
//
//   bench_services_down [--companies N] [--runs R] [--dir FOLDER]
//
// Six days are measured for 2 and for 5 companies (or only N), R runs each: the companies due
// for the light check today (checked before, nothing queued), waiting in the detail queue (new
// corporations), or both (at most two due, the rest queued: the light check ends short of the
// Naver stop and the detail check meets it); judged on this PC (an AI key set) or on the judging
// server (no AI key). Each run prints its wall time, its exit status, and the longest pauses
// between two output lines with the line that ended each pause; then min / median / max per day.
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "util/dates.h"
#include "util/utf8.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using telvane::bench::Series;
using Clock = std::chrono::steady_clock;

[[noreturn]] void bad(const std::string& message) {
  std::cerr << "bench_services_down: " << message << "\n";
  std::exit(2);
}

struct Options {
  std::vector<int> companies = {2, 5};
  int runs = 3;
  fs::path dir = fs::temp_directory_path() / "telvane-bench-services-down";
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], v = argv[i + 1];
    if (opt == "--companies")
      o.companies = {std::max(1, std::atoi(v.c_str()))};
    else if (opt == "--runs")
      o.runs = std::max(1, std::atoi(v.c_str()));
    else if (opt == "--dir")
      o.dir = v;
    else
      bad("알 수 없는 옵션입니다: " + opt);
  }
  return o;
}

// A loopback port that was free a moment ago: nothing listens there.
int closed_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    bad("loopback port");
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

struct Day {
  std::string name;
  // How many of n companies are due for the light check; the others wait in the detail queue.
  int (*light)(int n);
  bool ai_key;  // JUDGE_MODE left empty: an AI key means this PC judges, none the server
};

int all(int n) { return n; }
int none(int) { return 0; }
// Two failures fewer than the stop needs in the light check, the rest left to the detail check.
int split(int n) { return std::min(2, n - 1); }

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) bad(err ? err : "sqlite");
}

// The first `light` companies: not found on earlier days, their light check due today. The
// others: new corporations as the import leaves them, not found yet, waiting for the detail check.
void write_ledger(const fs::path& db_path, int n, int light) {
  fs::create_directories(db_path.parent_path());
  { auto con = telvane::store::connect(db_path); }
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) bad("장부를 열 수 없습니다");
  sqlite3_stmt* c = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, first_seen, "
      "source_file, status, next_check, needs_detail, detail_reason, last_light, light_count) VALUES "
      "(?1, ?2, '김대표', '김대표', '소프트웨어 개발', '서울특별시 강남구 테헤란로 123', ?3, ?4, "
      "'업체리스트.xlsx', '미확보', ?5, ?6, ?7, ?8, ?9)",
      -1, &c, nullptr);
  if (sqlite3_bind_parameter_count(c) != 9) bad(sqlite3_errmsg(db));
  auto text = [&](int i, const std::string& v) {
    sqlite3_bind_text(c, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  const std::string today = telvane::util::today();
  const std::string earlier = telvane::util::add_days(today, -60);
  exec(db, "BEGIN");
  for (int i = 0; i < n; ++i) {
    const bool queued = i >= light;
    const std::string name = fmt::format("(주)불통상사{}", i);
    text(1, name);
    text(2, telvane::analysis::norm_name(name));
    text(3, fmt::format("{}-81-{:05}", 120 + i, 10000 + i));
    text(4, queued ? today : earlier);
    text(5, queued ? "2099-12-01" : today);
    sqlite3_bind_int(c, 6, queued ? 1 : 0);
    text(7, queued ? "신규" : "");
    if (queued)
      sqlite3_bind_null(c, 8);
    else
      text(8, earlier);
    sqlite3_bind_int(c, 9, queued ? 0 : 1);
    if (sqlite3_step(c) != SQLITE_DONE) bad(sqlite3_errmsg(db));
    sqlite3_reset(c);
  }
  exec(db, "COMMIT");
  sqlite3_finalize(c);
  sqlite3_close(db);
}

void write_settings(const fs::path& home, bool ai_key) {
  auto dead = [] { return fmt::format("http://127.0.0.1:{}", closed_port()); };
  std::ofstream env(home / ".env");
  env << "NAVER_CLIENT_ID=bench\nNAVER_CLIENT_SECRET=bench\nNAVER_BASE_URL=" << dead() << "\n"
      << "ANTHROPIC_API_KEY=" << (ai_key ? "bench" : "") << "\nANTHROPIC_BASE_URL=" << dead() << "\n"
      << "JUDGE_CLIENT_TOKEN=bench\nJUDGE_SERVER_URL=" << dead() << "\n"
      << "SERPER_API_KEY=bench\nSERPER_BASE_URL=" << dead() << "\n"
      << "NTS_SERVICE_KEY=bench\nNTS_BASE_URL=" << dead() << "\n"
      << "PLAY_BASE_URL=" << dead() << "\n"
      << "TELEGRAM_BOT_TOKEN=bench\nTELEGRAM_CHAT_ID=1\nTELEGRAM_BASE_URL=" << dead() << "\n"
      << "SMTP_HOST=127.0.0.1\nSMTP_PORT=" << closed_port() << "\nMAIL_TO=office@example.com\n"
      << "INPUT_DIR=input\nOUTPUT_DIR=output\n";
}

struct Line {
  double at;  // seconds since the start
  std::string text;
};

struct Timed {
  double wall = 0;
  int status = 0;
  std::vector<Line> lines;
};

// Runs telcon with its merged output on a pipe, stamping each line as it arrives.
Timed run(const std::string& telcon, const fs::path& home) {
  int fds[2];
  if (pipe(fds) != 0) bad("pipe");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fds[1], 1);
  posix_spawn_file_actions_adddup2(&files, fds[1], 2);
  posix_spawn_file_actions_addclose(&files, fds[0]);
  setenv("TELVANE_HOME", home.c_str(), 1);
  std::string cmd = "run";
  char* argv[] = {const_cast<char*>(telcon.c_str()), cmd.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (chdir(home.c_str()) != 0 || posix_spawn(&pid, argv[0], &files, nullptr, argv, environ) != 0)
    bad("시작할 수 없습니다: " + telcon);
  close(fds[1]);
  posix_spawn_file_actions_destroy(&files);
  Timed t;
  std::string pending;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    const double at = std::chrono::duration<double>(Clock::now() - start).count();
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      t.lines.push_back({at, pending.substr(0, nl)});
  }
  close(fds[0]);
  if (!pending.empty()) t.lines.push_back({0, pending});
  int status = 0;
  waitpid(pid, &status, 0);
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

// The few longest pauses between two output lines, each with the line that ended it.
void print_pauses(const Timed& t, std::size_t shown) {
  struct Pause {
    double seconds;
    std::size_t line;
  };
  std::vector<Pause> pauses;
  double before = 0;
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    pauses.push_back({t.lines[i].at - before, i});
    before = t.lines[i].at;
  }
  pauses.push_back({t.wall - before, t.lines.size()});
  std::sort(pauses.begin(), pauses.end(),
            [](const Pause& a, const Pause& b) { return a.seconds > b.seconds; });
  pauses.resize(std::min(shown, pauses.size()));
  std::sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.line < b.line; });
  for (const Pause& p : pauses) {
    if (p.seconds < 0.5) continue;
    const std::string what = p.line < t.lines.size()
                                 ? std::string(telvane::util::first_chars(t.lines[p.line].text, 110))
                                 : std::string("(end of the process)");
    fmt::print("      {:6.2f} s pause, then at {:6.2f} s: {}\n", p.seconds,
               p.line < t.lines.size() ? t.lines[p.line].at : t.wall, what);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string telcon = TELCON_PATH;
  const std::vector<Day> days = {
      {"light check due, judged here", all, true}, {"light check due, judged on the server", all, false},
      {"detail queue, judged here", none, true},   {"detail queue, judged on the server", none, false},
      {"both, judged here", split, true},          {"both, judged on the server", split, false},
  };
  struct Result {
    std::string name;
    Series series;
  };
  std::vector<Result> results;
  for (const int n : o.companies) {
    for (std::size_t d = 0; d < days.size(); ++d) {
      const std::string name = fmt::format("{}, {} companies", days[d].name, n);
      fmt::print("{}\n", name);
      Series series;
      for (int r = 0; r < o.runs; ++r) {
        const fs::path home = o.dir / fmt::format("day{}-{}", d, n);
        fs::remove_all(home);
        fs::create_directories(home / "input");
        fs::create_directories(home / "output");
        write_settings(home, days[d].ai_key);
        write_ledger(home / "data" / "companies.db", n, days[d].light(n));
        const Timed t = run(telcon, home);
        series.values.push_back(t.wall);
        fmt::print("  run {}: {:.2f} s, exit status {}, {} output lines\n", r + 1, t.wall, t.status,
                   t.lines.size());
        if (r == 0) print_pauses(t, 8);
        std::string all;
        for (const Line& l : t.lines) all += fmt::format("{:8.3f} {}\n", l.at, l.text);
        std::ofstream(home / "output.txt") << all;
      }
      results.push_back({name, series});
    }
  }
  fmt::print("\nwall time of a day with every service unreachable ({} runs each)\n", o.runs);
  double worst = 0;
  for (const Result& r : results) {
    fmt::print("  {:<52} min {:6.2f} s  median {:6.2f} s  max {:6.2f} s\n", r.name, r.series.min(),
               r.series.median(), r.series.max());
    worst = std::max(worst, r.series.max());
  }
  fmt::print("  worst {:.2f} s\n", worst);
  return 0;
}
