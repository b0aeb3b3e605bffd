// The whole day against a scripted world with injected latencies: the real telcon process runs
// a light check of N companies and a detail check of M companies; the floor that the rate
// limits and latencies impose is computed from the requests the world actually received, and
// run time / floor and CPU seconds per company are reported.
//
//   bench_day [--light N] [--detail M] [--search-latency S] [--page-latency S] [--judge-latency S]
//             [--naver-rps R] [--light-workers W] [--detail-workers W] [--no-google]
//
// A plain program rather than a Google Benchmark: one run of each stage takes minutes and is
// measured once, as a child process.
#if __has_include("world.h") && defined(TELCON_PATH)

#include <fmt/core.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "llm_reader.h"
#include "store/db.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using telvane::sim::World;

struct Settings {
  int light = 1000;
  int detail = 200;
  telvane::sim::Latency latency{0.05, 0.2, 1.0};
  int naver_rps = 50;
  int light_workers = 4;
  int detail_workers = 8;
  double fetch_interval = 1.0;  // the fetcher never spaces one host closer than this
  double google_spacing = 0.2;  // the Google client's least interval between searches
  bool google = true;           // --no-google: run without a Serper key
};

[[noreturn]] void bad(const std::string& message) {
  std::cerr << "bench_day: " << message << "\n";
  std::exit(2);
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--no-google") {
      s.google = false;
      continue;
    }
    if (i + 1 >= argc) bad("값이 없습니다: " + opt);
    const std::string v = argv[++i];
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || x < 0)
      bad(fmt::format("{} 값이 올바르지 않습니다: '{}'", opt, v));
    if (opt == "--light")
      s.light = static_cast<int>(x);
    else if (opt == "--detail")
      s.detail = static_cast<int>(x);
    else if (opt == "--search-latency")
      s.latency.search = x;
    else if (opt == "--page-latency")
      s.latency.page = x;
    else if (opt == "--judge-latency")
      s.latency.judge = x;
    else if (opt == "--naver-rps")
      s.naver_rps = std::max(1, static_cast<int>(x));
    else if (opt == "--light-workers")
      s.light_workers = std::max(1, static_cast<int>(x));
    else if (opt == "--detail-workers")
      s.detail_workers = std::max(1, static_cast<int>(x));
    else
      bad("알 수 없는 옵션입니다: " + opt);
  }
  return s;
}

struct Office {
  telvane::kit::TempDir dir;
  Office(const World& world, const Settings& s, int companies) {
    std::ofstream env(dir.path() / ".env");
    for (const auto& line : world.env_lines())
      if (s.google || line.rfind("SERPER_", 0) != 0) env << line << "\n";
    env << "INPUT_DIR=input\nOUTPUT_DIR=output\n"
        << "NAVER_RPS=" << s.naver_rps << "\nLIGHT_WORKERS=" << s.light_workers
        << "\nDETAIL_WORKERS=" << s.detail_workers << "\nDAILY_LIGHT_LIMIT=" << companies
        << "\nMAX_DETAIL_PER_RUN=" << companies << "\n";
    world.write_company_list(dir.path() / "input" / "벤치_업체명단.xlsx");
  }
  telvane::kit::ProgramResult run(const std::vector<std::string>& args, const std::string& log) const {
    const telvane::kit::Program telcon{
        TELCON_PATH, {{"TELVANE_HOME", dir.path().string()}}, {}, {}, dir.path(), 7200};
    auto r = telvane::kit::run_program(telcon, args, telvane::kit::OutputFiles{dir.path() / log, {}});
    if (r.exit_code != 0) {
      std::cerr << r.out << "\n";
      bad(fmt::format("telcon {} 실패 (종료 코드 {})", args.front(), r.exit_code));
    }
    return r;
  }
  fs::path db() const { return dir.path() / "data" / "companies.db"; }
};

int runs_value(const Office& office, const char* column) {
  SQLite::Database db = telvane::store::connect(office.db());
  return db.execAndGet(fmt::format("SELECT {} FROM runs ORDER BY id DESC LIMIT 1", column)).getInt();
}

void clear_logs(World& world) {
  world.naver().clear_log();
  world.google().clear_log();
  world.llm().clear_log();
  world.play().clear_log();
  world.nts().clear_log();
}

void report(const char* stage, int n, const telvane::kit::ProgramResult& r, double floor,
            const std::string& requests, const std::string& floor_parts) {
  fmt::print("{:<7} N={:<5} run {:8.2f} s  floor {:8.2f} s  run/floor {:.3f}  CPU {:.4f} s/company  ({})\n",
             stage, n, r.wall_seconds, floor, r.wall_seconds / floor, r.cpu_seconds / n, requests);
  fmt::print("        floor parts: {}\n", floor_parts);
}

// Light check of n due companies: two web searches and one local search each, shared rate limit.
void bench_light(const Settings& s) {
  World world({s.light, s.latency});
  Office office(world, s, s.light);
  office.run({"run", "--light", "0", "--detail", "0"}, "import.log");  // registers the list
  {
    // Make every company due for a light check instead of waiting in the detail queue.
    SQLite::Database db = telvane::store::connect(office.db());
    db.exec("UPDATE companies SET needs_detail = 0, detail_reason = ''");
  }
  clear_logs(world);
  const auto r = office.run({"run", "--detail", "0"}, "light.log");
  const int checked = runs_value(office, "light_checked");
  if (checked != s.light) bad(fmt::format("가벼운 확인 {}곳 (기대 {}곳)", checked, s.light));

  const double requests = static_cast<double>(world.naver().count());
  const double rate_floor = (requests - 1) / s.naver_rps + s.latency.search;
  const double worker_floor = requests * s.latency.search / s.light_workers;
  report("light", s.light, r, std::max(rate_floor, worker_floor), fmt::format("Naver {:.0f}", requests),
         fmt::format("Naver rate {:.2f} s, searches/workers {:.2f} s", rate_floor, worker_floor));
}

// The serial chain of one company in a detail worker: its searches, its pages (each host
// spaced by the fetch interval, robots.txt included) and its judgements.
struct Chains {
  double total = 0;
  std::size_t naver = 0, google = 0, pages = 0, llm = 0;
};

Chains detail_chains(World& world, const Settings& s) {
  Chains c;
  c.naver = world.naver().count();
  c.google = world.google().count();
  c.llm = world.llm().count();
  c.total += static_cast<double>(c.naver + c.google) * s.latency.search;
  c.total += static_cast<double>(c.llm) * s.latency.judge;
  std::map<std::string, std::vector<std::string>> by_host;
  for (const auto* site : world.sites())
    for (const auto& r : site->requests()) by_host[r.header("Host")].push_back(r.path);
  for (const auto& [host, paths] : by_host) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const double latency = paths[i] == "/robots.txt" ? 0 : s.latency.page;
      c.pages += paths[i] != "/robots.txt";
      c.total += i + 1 < paths.size() ? std::max(s.fetch_interval, latency) : latency;
    }
  }
  return c;
}

// Where the time of a detail run goes: when the first request came after the start, when the
// last judgement was answered, and how long one company took from its first search to its
// answer compared with its serial chain.
void explain_detail(World& world, const Settings& s, double start, double wall, double chain_per_company) {
  std::map<std::string, double> first_search, answered;
  for (const auto& r : world.naver().requests()) {
    const std::string q = r.param("query");
    const std::string name = q.substr(0, q.rfind(' '));
    auto [it, fresh] = first_search.emplace(name, r.arrival);
    if (!fresh) it->second = std::min(it->second, r.arrival);
  }
  const auto bodies = world.llm().bodies();
  const auto requests = world.llm().requests();
  for (std::size_t i = 0; i < requests.size() && i < bodies.size(); ++i) {
    const std::string text = telvane::sim::user_text_of(bodies[i]);
    const auto p = text.find("상호: ");
    if (p == std::string::npos) continue;
    const std::string name = text.substr(p + 8, text.find('\n', p) - p - 8);
    answered[name] = std::max(answered[name], requests[i].arrival + s.latency.judge);
  }
  // Mean gaps between the steps of one company, from the arrival times at the fakes.
  std::map<std::string, double> naver_last, google_at, robots_at, page_at, llm_at;
  for (const auto& r : world.naver().requests()) {
    const std::string q = r.param("query");
    auto& t = naver_last[q.substr(0, q.rfind(' '))];
    t = std::max(t, r.arrival);
  }
  for (const auto& r : world.google().requests()) {
    const std::string q = telvane::kit::FakeGoogle::query_of(r);
    google_at[q.substr(0, q.rfind(' '))] = r.arrival;
  }
  std::map<std::string, std::string> by_site;
  for (const auto& c : world.companies()) by_site[c.site] = c.listed.name;
  for (const auto* site : world.sites())
    for (const auto& r : site->requests()) {
      const std::string host = r.header("Host");
      const std::string name = by_site[host.substr(0, host.find('.'))];
      (r.path == "/robots.txt" ? robots_at : page_at)[name] = r.arrival;
    }
  for (std::size_t i = 0; i < requests.size() && i < bodies.size(); ++i) {
    const std::string text = telvane::sim::user_text_of(bodies[i]);
    const auto p = text.find("상호: ");
    if (p != std::string::npos) llm_at[text.substr(p + 8, text.find('\n', p) - p - 8)] = requests[i].arrival;
  }
  double g1 = 0, g2 = 0, g3 = 0, g4 = 0, g0 = 0;
  std::size_t m = 0;
  std::vector<double> to_google, to_robots;
  for (const auto& [name, t] : first_search) {
    if (!google_at.count(name) || !robots_at.count(name) || !page_at.count(name) || !llm_at.count(name))
      continue;
    g0 += naver_last[name] - t;
    g1 += google_at[name] - naver_last[name];
    g2 += robots_at[name] - google_at[name];
    to_google.push_back(google_at[name] - naver_last[name]);
    to_robots.push_back(robots_at[name] - google_at[name]);
    g3 += page_at[name] - robots_at[name];
    g4 += llm_at[name] - page_at[name];
    ++m;
  }
  // BENCH_DAY_TRACE=FILE writes every company's step times (seconds after the start).
  if (const char* trace = std::getenv("BENCH_DAY_TRACE")) {
    std::ofstream out(trace);
    out << "company,first_search,last_search,google,robots,page,judge\n";
    for (const auto& [name, t] : first_search)
      out << name << ',' << t - start << ',' << naver_last[name] - start << ',' << google_at[name] - start
          << ',' << robots_at[name] - start << ',' << page_at[name] - start << ',' << llm_at[name] - start
          << '\n';
  }
  auto pct = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? std::string()
               : fmt::format("min {:.3f} median {:.3f} max {:.3f}", v.front(), v[v.size() / 2], v.back());
  };
  if (m > 0) fmt::print("        →Google {}; →robots {}\n", pct(to_google), pct(to_robots));
  if (m > 0)
    fmt::print(
        "        mean gaps: Naver first→last {:.3f}, →Google {:.3f}, →robots {:.3f}, →page {:.3f}, →judge "
        "{:.3f} s\n",
        g0 / m, g1 / m, g2 / m, g3 / m, g4 / m);

  double first = 1e300, last = 0, spans = 0;
  std::size_t n = 0;
  for (const auto& [name, t] : first_search) {
    first = std::min(first, t);
    auto it = answered.find(name);
    if (it == answered.end()) continue;
    last = std::max(last, it->second);
    spans += it->second - t;
    ++n;
  }
  if (n == 0) return;
  fmt::print(
      "        first search at +{:.2f} s, last answer at +{:.2f} s, exit at +{:.2f} s; "
      "company span {:.3f} s vs chain {:.3f} s\n",
      first - start, last - start, wall, spans / n, chain_per_company);
}

void bench_detail(const Settings& s) {
  World world({s.detail, s.latency});
  Office office(world, s, s.detail);
  const double start = telvane::kit::steady_seconds();
  const auto r = office.run({"run", "--light", "0", "--detail", std::to_string(s.detail)}, "detail.log");
  const int checked = runs_value(office, "detail_checked");
  const int found = runs_value(office, "found");
  if (checked != s.detail) bad(fmt::format("정밀 조회 {}곳 (기대 {}곳)", checked, s.detail));

  const Chains c = detail_chains(world, s);
  const double worker_floor = c.total / s.detail_workers;
  const double naver_floor = (static_cast<double>(c.naver) - 1) / s.naver_rps + s.latency.search;
  const double google_floor = c.google > 0 ? (static_cast<double>(c.google) - 1) * s.google_spacing : 0;
  const double floor = std::max({worker_floor, naver_floor, google_floor});
  report("detail", s.detail, r, floor,
         fmt::format("found {}, Naver {}, Google {}, pages {}, judgements {}", found, c.naver, c.google,
                     c.pages, c.llm),
         fmt::format("chains/workers {:.2f} s, Naver rate {:.2f} s, Google spacing {:.2f} s", worker_floor,
                     naver_floor, google_floor));
  explain_detail(world, s, start, r.wall_seconds, c.total / s.detail);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = parse(argc, argv);
  fmt::print(
      "latencies: search {} s, page {} s, judgement {} s; NAVER_RPS {}, LIGHT_WORKERS {}, DETAIL_WORKERS {}, "
      "FETCH_INTERVAL {}\n",
      s.latency.search, s.latency.page, s.latency.judge, s.naver_rps, s.light_workers, s.detail_workers,
      s.fetch_interval);
  if (s.light > 0) bench_light(s);
  if (s.detail > 0) bench_detail(s);
  return 0;
}

#else
#include <cstdio>
int main() {
  std::puts("bench_day needs the sample world: configure with TELVANE_BUILD_TESTS=ON");
  return 0;
}
#endif
