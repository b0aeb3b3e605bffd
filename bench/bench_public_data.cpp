// Loading a register file of 500,000 rows (CSV, UTF-8) into a fresh ledger, and matching
// companies against the loaded table through the name index.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "analysis/normalize.h"
#include "pipeline/public_ledger.h"
#include "sources/public_data.h"
#include "store/db.h"

namespace {

namespace fs = std::filesystem;
namespace store = telvane::store;

constexpr int kRows = 500000;

const char* const kDistricts[] = {"서울특별시 강남구 테헤란로", "경기도 수원시 영통구 광교로",
                                  "부산광역시 해운대구 해운대로", "대구광역시 수성구 달구벌대로",
                                  "인천광역시 연수구 송도과학로"};

fs::path work_dir() {
  // Runs once per process: the first call wipes what an earlier run left, later calls only return
  // the path and so keep the files made since.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "telvane-bench-public";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Shared by the register and the lookups, so that a lookup for row i finds the name written there.
std::string company_name(int i) { return "주식회사 한빛" + std::to_string(i) + " 상사"; }

// A register shaped like the published files: a title line, the header, then data rows.
fs::path register_file() {
  // The stream closes when the lambda ends, so the file is complete before a caller gets its path.
  static const fs::path path = [] {
    fs::path p = work_dir() / "전국_통신판매사업자.csv";
    std::ofstream out(p, std::ios::binary);
    out << "\xEF\xBB\xBF"
        << "통신판매사업자 현황 (기준일 2024-01-31)\n";
    out << "번호,신고번호,상호,대표자명,사업자등록번호,전화번호,전자우편,인터넷도메인,호스트서버소재지,"
           "업소상태,"
           "신고일자,사업장소재지,사업장소재지(도로명)\n";
    // Only the phone numbers are random; the other columns follow from i, which lets
    // BM_MatchCompany rebuild a row without reading the file. The domain field is quoted because
    // it contains a comma.
    std::mt19937 rng(7);
    for (int i = 0; i < kRows; ++i) {
      const char* road = kDistricts[i % 5];
      out << i << ",제2024-서울-" << i << ',' << company_name(i) << ",홍길" << (i % 977) << ','
          << 100 + i % 900 << "-81-" << 10000 + i % 90000 << ',' << "02-" << 200 + rng() % 800 << '-'
          << 1000 + rng() % 9000 << ",a" << i << "@mail.kr,\"www.hanbit" << i << ".co.kr, hanbit" << i
          << ".kr\",서울 서버,통신판매업 신고,2020" << 1000 + i % 1200 << ",\"" << road << ' ' << i % 300
          << " (역삼동)\"," << road << ' ' << i % 300 << '\n';
    }
    return p;
  }();
  return path;
}

void BM_ImportRegister(benchmark::State& state) {
  const fs::path file = register_file();
  for (auto _ : state) {
    // Removing the old ledger with its WAL and shared-memory files and creating the schema stay
    // out of the time. con ends with each iteration, so the files are closed before the next
    // removal.
    state.PauseTiming();
    const fs::path db = work_dir() / "ledger.db";
    fs::remove(db);
    fs::remove(work_dir() / "ledger.db-wal");
    fs::remove(work_dir() / "ledger.db-shm");
    auto con = store::connect(db);
    state.ResumeTiming();
    int n = telvane::pipeline::import_file(con, file);
    if (n != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
// Two loads per run, fixed, as each takes in 500,000 rows.
BENCHMARK(BM_ImportRegister)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MatchCompany(benchmark::State& state) {
  const fs::path db = work_dir() / "match.db";
  // The library calls this function again with larger iteration counts; the flag keeps the
  // register from being loaded twice into the same ledger.
  static bool loaded = false;
  auto con = store::connect(db);
  if (!loaded) {
    telvane::pipeline::import_file(con, register_file());
    loaded = true;
  }
  telvane::store::Company c;
  int i = 0;
  for (auto _ : state) {
    // The stride of 7919 spreads neighbouring lookups over the table. For i = 1 it asks for row
    // 7919: ceo 홍길103, the fifth district and house number 119, by the same formulas as the
    // register.
    c.name = company_name(i * 7919 % kRows);
    // Normalizing the name is part of the measured time, along with building the other fields.
    c.name_norm = telvane::analysis::norm_name(c.name);
    c.ceo_norm = "홍길" + std::to_string(i * 7919 % kRows % 977);
    c.address = std::string(kDistricts[i * 7919 % kRows % 5]) + " " + std::to_string(i * 7919 % kRows % 300);
    benchmark::DoNotOptimize(telvane::sources::match_company(con, c));
    ++i;
  }
}
BENCHMARK(BM_MatchCompany);

}  // namespace

BENCHMARK_MAIN();
