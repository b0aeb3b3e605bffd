// The whole-ledger export of a 100,000-company ledger: rows streamed from SQLite into a
// constant-memory workbook, with the saved source type of every stored number, against a plain
// libxlsxwriter program (the floor) writing the same sheet from the same query.
//
//   bench_export [RUNS [export|floor|bare]]

#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <filesystem>
#include <random>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "analysis/privacy.h"
#include "analysis/source_type.h"
#include "pipeline/result_rows.h"
#include "store/db.h"

namespace {

namespace fs = std::filesystem;
namespace store = telvane::store;
namespace analysis = telvane::analysis;

constexpr int kCompanies = 100000;

const char* const kAddresses[] = {"서울특별시 강남구 테헤란로 123, 4층", "경기도 수원시 영통구 광교로 156",
                                  "부산광역시 해운대구 해운대로 77", "대구광역시 수성구 달구벌대로 2450",
                                  "인천광역시 연수구 송도과학로 32"};
const char* const kStatuses[] = {"미확보", "일부확보", "확보완료", "사람확인필요", "제외", "법인확인필요"};
const char* const kGrades[] = {"상", "중", "하", "상"};
const char* const kSources[] = {"홈페이지", "구글플레이", "검색결과", "기업정보사이트", ""};

// One folder per process, so that two benchmark runs (or a profiler beside a timing run) never
// share files.
fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("telvane-bench-export-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Builds the ledger once: every status, numbers on about half (a few forwarding 050 numbers),
// every confidence grade, findings for most numbers, and a tenth of the numbers without any
// source type (the guess path; some mobiles with the page they were seen on).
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
        "found_at, last_light, last_detail, light_count, detail_count, phone_src, mobile_url) "
        "VALUES (?, ?, '김대표', '김대표', '소프트웨어 개발 및 공급', ?, '123-81-12345', '2026-01-05', "
        "'업체리스트_20260105.xlsx', ?, '2026-12-01', ?, ?, ?, ?, ?, ?, '2026-03-02', '2026-10-01', "
        "'2026-03-02', 3, 1, ?, ?)");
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
          !has_phone    ? ""
          : i % 50 == 0 ? "0507-" + std::to_string(1000 + i % 9000) + "-" + std::to_string(1000 + i % 9000)
                        : "02-" + std::to_string(500 + i % 400) + "-" + std::to_string(1000 + i % 9000);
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
      c.bind(8, has_phone ? kGrades[i % 4] : "");
      c.bind(9, home.empty() ? "" : home + "/about");
      c.bind(10, i % 11 == 0 ? "공공데이터: 통신판매업 신고 일치" : "");
      c.bind(11, stored_src && has_phone ? kSources[i % 5] : "");
      c.bind(12, has_mobile && i % 3 == 0 ? "https://blog.naver.com/m/" + std::to_string(i) : "");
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

// ---- the floor -----------------------------------------------------------------------------
// A plain libxlsxwriter constant-memory program that writes the same workbook sheet as the export:
// the same query, the same cells (a formatted blank for an empty text, as libxlsxwriter makes of an
// empty string with a format), the same header, body and confidence formats, widths and panes,
// and the same source type for every stored number. Cells come straight from the columns by
// index, with no copy and no cleaning; the bench checks that both sheets come out byte for byte
// equal, so the floor cannot drift into doing less.

// The export's query, as the ledger module runs it.
constexpr const char* kExportQuery =
    "SELECT c.id, c.name, c.ceo, c.business, c.address, c.bizno, c.status, c.phone, c.mobile, "
    "c.homepage, c.confidence, c.evidence_url, c.note, c.first_seen, c.found_at, c.last_light, "
    "c.last_detail, c.next_check, c.light_count, c.detail_count, c.phone_src, c.mobile_src, "
    "c.mobile_url, fp.id, fp.phone_src, fp.evidence_url, fp.reason, fp.source, fm.id, fm.mobile_src, "
    "fm.evidence_url, fm.reason, fm.source FROM companies c"
    " LEFT JOIN findings fp ON fp.id = CASE WHEN COALESCE(c.phone, '') <> '' AND "
    "COALESCE(c.phone_src, '') = '' THEN (SELECT f.id FROM findings f WHERE f.company_id = c.id "
    "AND f.phone = c.phone ORDER BY f.id DESC LIMIT 1) END"
    " LEFT JOIN findings fm ON fm.id = CASE WHEN COALESCE(c.mobile, '') <> '' AND "
    "COALESCE(c.mobile_src, '') = '' THEN (SELECT f.id FROM findings f WHERE f.company_id = c.id "
    "AND f.mobile = c.mobile ORDER BY f.id DESC LIMIT 1) END"
    " WHERE COALESCE(c.dnc, 0) = 0 ORDER BY c.status, c.name, c.id";

const char* const kHeaders[] = {"상호",
                                "대표자",
                                "주요사업",
                                "주소",
                                "사업자등록번호",
                                "상태",
                                "대표전화",
                                "휴대폰",
                                "홈페이지",
                                "신뢰도",
                                "근거 URL",
                                "메모",
                                "최초등록일",
                                "발견일",
                                "마지막 가벼운확인",
                                "마지막 정밀조회",
                                "다음 확인일",
                                "가벼운확인 횟수",
                                "정밀조회 횟수",
                                "대표번호 출처",
                                "휴대폰 출처",
                                "업체번호"};
const double kWidths[] = {18, 10, 22, 30, 14, 10, 16, 15, 26, 7, 30, 30, 11, 11, 11, 11, 11, 8, 8, 14, 14, 8};
constexpr int kColumns = sizeof(kHeaders) / sizeof(kHeaders[0]);
static_assert(sizeof(kWidths) / sizeof(kWidths[0]) == kColumns);

lxw_format* floor_body(lxw_workbook* book, lxw_color_t fill) {
  lxw_format* f = workbook_add_format(book);
  format_set_font_name(f, "맑은 고딕");
  format_set_font_size(f, 10);
  format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(f);
  if (fill) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, fill);
  }
  return f;
}

std::size_t export_floor(const fs::path& db_path, const fs::path& out) {
  auto db = store::connect(db_path);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(out.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "업체장부");
  lxw_format* header = workbook_add_format(book);
  format_set_font_name(header, "맑은 고딕");
  format_set_bold(header);
  format_set_font_color(header, 0xFFFFFF);
  format_set_pattern(header, LXW_PATTERN_SOLID);
  format_set_bg_color(header, 0x1F4E78);
  format_set_align(header, LXW_ALIGN_CENTER);
  format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(header);
  lxw_format* body = floor_body(book, 0);
  lxw_format* high = floor_body(book, 0xC6EFCE);
  lxw_format* mid = floor_body(book, 0xFFEB9C);
  lxw_format* low = floor_body(book, 0xF8CBAD);
  for (int i = 0; i < kColumns; ++i) {
    worksheet_set_column(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), kWidths[i], nullptr);
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), kHeaders[i], header);
  }
  worksheet_freeze_panes(sheet, 1, 1);

  SQLite::Statement q(db, kExportQuery);
  std::string phone;
  lxw_row_t row = 0;
  while (q.executeStep()) {
    ++row;
    auto text = [&](int i) { return q.getColumn(i).getText(); };
    auto put = [&](int col, const char* value, lxw_format* fmt) {
      worksheet_write_string(sheet, row, static_cast<lxw_col_t>(col), value, fmt);
    };
    auto number = [&](int col, int i) {
      worksheet_write_number(sheet, row, static_cast<lxw_col_t>(col),
                             static_cast<double>(q.getColumn(i).getInt64()), body);
    };
    // The saved source type: the company's own, else the newest finding's, else the guess.
    auto source = [&](int number_col, int own_col, int finding_col, bool mobile) -> const char* {
      if (!*text(number_col)) return "";
      if (const char* own = text(own_col); *own) return own;
      const bool found = !q.getColumn(finding_col).isNull();
      if (found && *text(finding_col + 1)) return text(finding_col + 1);
      const char* url = mobile && *text(22)               ? text(22)
                        : found && *text(finding_col + 2) ? text(finding_col + 2)
                                                          : text(11);
      // The labels are literals, so their views end in a terminator.
      return analysis::guess_saved(url, text(9), found ? text(finding_col + 3) : "",
                                   found ? text(finding_col + 4) : "")
          .data();
    };
    for (int col = 0; col < 6; ++col) put(col, text(col + 1), body);
    const char* p = text(7);
    if (analysis::is_050(p)) {
      phone.assign(p).append(" (안심번호)");
      p = phone.c_str();
    }
    put(6, p, body);
    put(7, text(8), body);
    put(8, text(9), body);
    const char* conf = text(10);
    const std::string_view c(conf);
    put(9, conf, c == "상" ? high : c == "중" ? mid : c == "하" ? low : body);
    for (int col = 10; col < 17; ++col) put(col, text(col + 1), body);
    number(17, 18);
    number(18, 19);
    put(19, source(7, 20, 23, false), body);
    put(20, source(8, 21, 28, true), body);
    number(21, 0);
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("floor workbook not written");
  return row;
}

// The first floor, kept for comparison with earlier figures: the stored columns only (no
// source lookup), one format for the header and none for the body, so empty cells are not
// written at all. It writes a different sheet from the export's.
std::size_t export_bare(const fs::path& db_path, const fs::path& out) {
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
  constexpr int kBareColumns = sizeof(columns) / sizeof(columns[0]);
  for (int i = 0; i < kBareColumns; ++i)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), columns[i], bold);
  SQLite::Statement q(db, "SELECT * FROM companies WHERE COALESCE(dnc, 0) = 0 ORDER BY status, name, id");
  int index[kBareColumns];
  for (int i = 0; i < kBareColumns; ++i) index[i] = q.getColumnIndex(columns[i]);
  lxw_row_t row = 0;
  while (q.executeStep()) {
    ++row;
    for (int i = 0; i < kBareColumns; ++i) {
      const SQLite::Column c = q.getColumn(index[i]);
      if (c.isInteger())
        worksheet_write_number(sheet, row, static_cast<lxw_col_t>(i), static_cast<double>(c.getInt64()),
                               nullptr);
      else if (!c.isNull() && c.getBytes() > 0)
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(i), c.getText(), nullptr);
    }
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("bare workbook not written");
  return row;
}

// The first worksheet's XML of a workbook.
std::string sheet_xml(const fs::path& book) {
  int err = 0;
  zip_t* z = zip_open(book.c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("cannot open " + book.string());
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0)) {
      out.resize(st.size);
      const zip_int64_t n = zip_fread(f, out.data(), st.size);
      out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      zip_fclose(f);
    }
  }
  zip_close(z);
  return out;
}

// Wall-clock and CPU (user + system) seconds of one run; the CPU time moves less when other
// work shares the machine.
struct Times {
  std::vector<double> wall, cpu;
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void time_into(Times& times, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  work();
  times.cpu.push_back(cpu_seconds() - cpu_start);
  times.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

double file_mib(const fs::path& p) { return static_cast<double>(fs::file_size(p)) / (1024.0 * 1024.0); }

std::pair<double, double> min_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

}  // namespace

// Paired runs, alternating: the floor, the export, the first (bare) floor; the ratio of medians
// and of minima to the floor. With a second argument only that one is run (for a profiler).
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty() && only != "export" && only != "floor" && only != "bare") {
    std::fprintf(stderr, "usage: bench_export [RUNS [export|floor|bare]]\n");
    return 2;
  }
  const fs::path db_path = ledger();
  const fs::path ours_file = work_dir() / "업체장부_전체.xlsx";
  const fs::path floor_file = work_dir() / "floor.xlsx";
  const fs::path bare_file = work_dir() / "bare.xlsx";
  Times ours, floor, bare;
  std::size_t rows = 0, floor_rows = 0, bare_rows = 0;
  auto run_floor = [&] {
    if (only.empty() || only == "floor")
      time_into(floor, [&] { floor_rows = export_floor(db_path, floor_file); });
  };
  auto run_ours = [&] {
    if (only.empty() || only == "export")
      time_into(ours, [&] {
        auto db = store::connect(db_path);
        rows = telvane::pipeline::export_all(db, ours_file, true);
      });
  };
  for (int r = 0; r < runs; ++r) {
    // Which of the pair goes first alternates, so neither always finds the caches warmer.
    if (r % 2 == 0) {
      run_floor();
      run_ours();
    } else {
      run_ours();
      run_floor();
    }
    if (only.empty() || only == "bare") time_into(bare, [&] { bare_rows = export_bare(db_path, bare_file); });
  }
  const long rss_kb = max_rss_kb();  // before the sheets are unpacked for the comparison
  auto line = [](const char* name, const Times& t, const char* note) {
    const auto [wall_min, wall_median] = min_median(t.wall);
    const auto [cpu_min, cpu_median] = min_median(t.cpu);
    std::printf("%-7s wall min %.3f s  median %.3f s | cpu min %.3f s  median %.3f s%s\n", name, wall_min,
                wall_median, cpu_min, cpu_median, note);
  };
  auto ratio = [](const char* name, const Times& a, const Times& b, const char* note) {
    std::printf("%s wall %.2f (medians) %.2f (minima) | cpu %.2f (medians) %.2f (minima)%s\n", name,
                min_median(a.wall).second / min_median(b.wall).second,
                min_median(a.wall).first / min_median(b.wall).first,
                min_median(a.cpu).second / min_median(b.cpu).second,
                min_median(a.cpu).first / min_median(b.cpu).first, note);
  };
  int status = 0;
  if (only.empty()) {
    const std::string ours_xml = sheet_xml(ours_file);
    const bool same = !ours_xml.empty() && ours_xml == sheet_xml(floor_file);
    std::printf("rows %zu (floor %zu, bare %zu), runs %d, peak RSS %.1f MiB\n", rows, floor_rows, bare_rows,
                runs, rss_kb / 1024.0);
    std::printf(
        "files: export %.1f MiB, floor %.1f MiB (sheet XML of %.1f MiB %s the export's), bare %.1f MiB\n",
        file_mib(ours_file), file_mib(floor_file), static_cast<double>(ours_xml.size()) / (1024.0 * 1024.0),
        same ? "identical to" : "DIFFERENT from", file_mib(bare_file));
    line("export", ours, "");
    line("floor", floor, "");
    line("bare", bare, "  (stored columns only, body unformatted)");
    ratio("export/floor", ours, floor, "; goal <= 1.2");
    ratio("export/bare ", ours, bare, "");
    if (!same) status = 1;
  } else {
    line(only.c_str(), only == "export" ? ours : only == "floor" ? floor : bare, "");
  }
  fs::remove_all(work_dir());
  return status;
}
