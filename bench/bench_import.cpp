// Importing a company list of 100,000 rows (written with libxlsxwriter, shared strings and real
// date cells, as Excel saves them) into a fresh ledger. The workbook is written by a child
// process so that the peak memory reported here is the reader's and the import's alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xlsxwriter.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "pipeline/import.h"
#include "sheets/list_reader.h"
#include "store/config.h"
#include "store/db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace store = telvane::store;

constexpr int kRows = 100000;

const char* const kAddresses[] = {"서울특별시 강남구 테헤란로 ", "경기도 수원시 영통구 광교로 ",
                                  "부산광역시 해운대구 센텀로 ", "대구광역시 수성구 달구벌대로 ",
                                  "인천광역시 연수구 송도과학로 "};
const char* const kBusiness[] = {"소프트웨어 개발", "도소매", "제조업", "건설업", "음식점업"};

fs::path work_dir() {
  static const fs::path dir = fs::temp_directory_path() / "telvane-bench-import";
  return dir;
}
fs::path list_file() { return work_dir() / "2026-10_신규_100000.xlsx"; }

// 60 % corporations by registration number, 20 % sole proprietors, 20 % without a number.
int build_list(const fs::path& path) {
  lxw_workbook* wb = workbook_new(path.string().c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "명단");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_write_string(ws, 0, 0, "2026년 10월 신규 등록 현황", nullptr);
  const char* header[] = {"번호", "상호", "대표자", "업종", "주소", "사업자등록번호", "등록일"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), header[c], nullptr);
  for (int i = 0; i < kRows; ++i) {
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

bool build_in_child(const char* self) {
  fs::create_directories(work_dir());
  if (fs::exists(list_file())) return true;
  std::string flag = "--build-list";
  char* argv[] = {const_cast<char*>(self), flag.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_ReadList(benchmark::State& state) {
  for (auto _ : state) {
    auto list = telvane::sheets::read_company_list(list_file());
    if (list.rows.size() != static_cast<std::size_t>(kRows)) {
      state.SkipWithError("wrong row count");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ReadList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportList(benchmark::State& state) {
  store::Config config;
  config.input_dir = work_dir() / "명단";
  config.db_path = work_dir() / "data" / "companies.db";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(config.input_dir);
    fs::remove_all(config.db_path.parent_path());
    fs::create_directories(config.input_dir);
    fs::copy_file(list_file(), config.input_dir / list_file().filename());
    auto ledger = store::connect(config.db_path);
    state.ResumeTiming();
    auto result = telvane::pipeline::import_lists(ledger, config.input_dir, "2026-10-15");
    if (result.new_count != kRows * 4 / 5) {
      state.SkipWithError("wrong number of new companies");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ImportList)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--build-list") == 0) return build_list(list_file());
  if (!build_in_child("/proc/self/exe")) {
    fprintf(stderr, "could not build the list workbook\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
