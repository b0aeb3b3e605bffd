// The whole-ledger export of a 100,000-company ledger: rows streamed from SQLite into a
// constant-memory workbook, with the saved-source lookup for every stored number, against a plain
// libxlsxwriter program writing the same rows from the same query.
//
//   bench_export [RUNS]

#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <filesystem>
#include <random>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "pipeline/result_rows.h"
#include "store/db.h"

namespace {

namespace fs = std::filesystem;
namespace store = telvane::store;

constexpr int kCompanies = 100000;

const char* const kAddresses[] = {"서울특별시 강남구 테헤란로 123, 4층", "경기도 수원시 영통구 광교로 156",
                                  "부산광역시 해운대구 해운대로 77", "대구광역시 수성구 달구벌대로 2450",
                                  "인천광역시 연수구 송도과학로 32"};
const char* const kStatuses[] = {"미확보", "일부확보", "확보완료", "사람확인필요", "제외", "법인확인필요"};
const char* const kSources[] = {"홈페이지", "구글플레이", "검색결과", "기업정보사이트", ""};

fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "telvane-bench-export";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Builds the ledger once: every status, numbers on about half, findings for most numbers,
// and a tenth of the numbers without any source type (the guess path).
fs::path ledger() {
  static const fs::path path = [] {
    const fs::path p = work_dir() / "companies.db";
    auto db = store::connect(p);
    std::mt19937 rng(7);
    SQLite::Transaction tx(db);
    SQLite::Statement c(
        db,
        "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, first_seen, "
        "source_file, status, next_check, phone, mobile, homepage, confidence, evidence_url, note, "
        "found_at, last_light, last_detail, light_count, detail_count, phone_src) "
        "VALUES (?, ?, '김대표', '김대표', '소프트웨어 개발 및 공급', ?, '123-81-12345', '2026-01-05', "
        "'업체리스트_20260105.xlsx', ?, '2026-12-01', ?, ?, ?, ?, ?, ?, '2026-03-02', '2026-10-01', "
        "'2026-03-02', 3, 1, ?)");
    SQLite::Statement f(
        db,
        "INSERT INTO findings (company_id, run_date, source, verdict, phone, mobile, phone_src, "
        "mobile_src, evidence_url, reason) VALUES (?, '2026-03-02', '정밀조회', '확보완료', ?, ?, ?, ?, ?, "
        "'홈페이지 푸터에 상호와 대표번호가 함께 있음')");
    for (int i = 0; i < kCompanies; ++i) {
      const bool has_phone = i % 2 == 0;
      const bool has_mobile = i % 7 == 0;
      const std::string name = "한빛테크" + std::to_string(i) + " 주식회사";
      const std::string phone =
          has_phone ? "02-" + std::to_string(500 + i % 400) + "-" + std::to_string(1000 + i % 9000) : "";
      const std::string mobile =
          has_mobile ? "010-" + std::to_string(2000 + i % 7000) + "-" + std::to_string(1000 + i % 9000) : "";
      const std::string home = i % 3 ? "http://hanbit" + std::to_string(i) + ".co.kr" : "";
      const bool stored_src = i % 10 < 6;
      c.reset();
      c.bind(1, name);
      c.bind(2, name);
      c.bind(3, kAddresses[i % 5]);
      c.bind(4, kStatuses[rng() % 6]);
      c.bind(5, phone);
      c.bind(6, mobile);
      c.bind(7, home);
      c.bind(8, has_phone ? "상" : "");
      c.bind(9, home.empty() ? "" : home + "/about");
      c.bind(10, i % 11 == 0 ? "공공데이터: 통신판매업 신고 일치" : "");
      c.bind(11, stored_src && has_phone ? kSources[i % 5] : "");
      c.exec();
      const auto id = db.getLastInsertRowid();
      if ((has_phone || has_mobile) && i % 10 != 9) {
        f.reset();
        f.bind(1, id);
        f.bind(2, phone);
        f.bind(3, mobile);
        f.bind(4, kSources[(i + 1) % 5]);
        f.bind(5, kSources[(i + 2) % 5]);
        f.bind(6, home.empty() ? "https://blog.naver.com/x/" + std::to_string(i) : home + "/contact");
        f.exec();
      }
    }
    tx.commit();
    return p;
  }();
  return path;
}

long max_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The floor: the same query written by libxlsxwriter's constant-memory mode, cells straight
// from the columns by index, one format for the header and none for the body.
std::size_t export_floor(const fs::path& db_path, const fs::path& out) {
  auto db = store::connect(db_path);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(out.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "전체");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  const char* const columns[] = {"name",         "ceo",        "business",    "address",      "bizno",
                                 "status",       "phone",      "mobile",      "homepage",     "confidence",
                                 "evidence_url", "note",       "first_seen",  "found_at",     "last_light",
                                 "last_detail",  "next_check", "light_count", "detail_count", "phone_src",
                                 "mobile_src",   "id"};
  constexpr int kColumns = sizeof(columns) / sizeof(columns[0]);
  for (int i = 0; i < kColumns; ++i)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), columns[i], bold);
  SQLite::Statement q(db, "SELECT * FROM companies WHERE COALESCE(dnc, 0) = 0 ORDER BY status, name, id");
  int index[kColumns];
  for (int i = 0; i < kColumns; ++i) index[i] = q.getColumnIndex(columns[i]);
  lxw_row_t row = 0;
  while (q.executeStep()) {
    ++row;
    for (int i = 0; i < kColumns; ++i) {
      const SQLite::Column c = q.getColumn(index[i]);
      if (c.isInteger())
        worksheet_write_number(sheet, row, static_cast<lxw_col_t>(i), static_cast<double>(c.getInt64()),
                               nullptr);
      else if (!c.isNull() && c.getBytes() > 0)
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(i), c.getText(), nullptr);
    }
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("floor workbook not written");
  return row;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Paired runs of the export and its floor, alternating, with the ratio of their medians.
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path db_path = ledger();
  std::vector<double> ours, floor;
  std::size_t rows = 0, floor_rows = 0;
  for (int r = 0; r < runs; ++r) {
    floor.push_back(seconds_of([&] { floor_rows = export_floor(db_path, work_dir() / "floor.xlsx"); }));
    ours.push_back(seconds_of([&] {
      auto db = store::connect(db_path);
      rows = telvane::pipeline::export_all(db, work_dir() / "업체장부_전체.xlsx", true);
    }));
  }
  auto stat = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::pair{v.front(), v[v.size() / 2]};
  };
  const auto [ours_min, ours_median] = stat(ours);
  const auto [floor_min, floor_median] = stat(floor);
  std::printf("rows %zu (floor %zu), runs %d, peak RSS %.1f MiB\n", rows, floor_rows, runs,
              max_rss_kb() / 1024.0);
  std::printf("export  min %.3f s  median %.3f s  file %.1f MiB\n", ours_min, ours_median,
              static_cast<double>(fs::file_size(work_dir() / "업체장부_전체.xlsx")) / (1024.0 * 1024.0));
  std::printf("floor   min %.3f s  median %.3f s  file %.1f MiB\n", floor_min, floor_median,
              static_cast<double>(fs::file_size(work_dir() / "floor.xlsx")) / (1024.0 * 1024.0));
  std::printf("export/floor %.2f (medians), %.2f (minima); goal <= 1.2\n", ours_median / floor_median,
              ours_min / floor_min);
  return 0;
}
