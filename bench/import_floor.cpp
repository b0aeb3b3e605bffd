// The floor of a list import (see bench_import): read the sheet of the benchmark's list with the
// same libraries (libzip, expat) at their bare minimum — the shared strings into one buffer, the
// sheet streamed, the layout known in advance — and insert the same rows into the same ledger
// schema with one prepared statement in one transaction.
//
// The per-row rules every import must apply to write those rows (the compared name and
// representative, the corporation classifier) are the product's own functions, called once
// per row; the floor is about reading and writing, not about those rules.
//
//   bench_import_floor LIST.xlsx LEDGER RUN_DATE RESULT_FILE
//
// The ledger must exist with its schema (the benchmark creates it); RESULT_FILE receives the
// seconds (wall clock and processor) spent reading and inserting, and the rows inserted.
#include <expat.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/corp.h"
#include "analysis/normalize.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_import_floor: %s\n", what.c_str());
  std::exit(2);
}

// Streams one zip entry through an expat parser.
void parse_part(zip_t* zip, const char* part, XML_Parser parser) {
  zip_file_t* f = zip_fopen(zip, part, 0);
  if (!f) fail(std::string("no part ") + part);
  std::array<char, 1 << 16> buf;
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) fail("zip read");
    if (XML_Parse(parser, buf.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK)
      fail(XML_ErrorString(XML_GetErrorCode(parser)));
    if (n == 0) break;
  }
  zip_fclose(f);
}

// ---- shared strings: one buffer and the end of each string

struct Strings {
  std::string data;
  std::vector<std::size_t> ends;
  bool in_t = false;
  std::string_view at(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(data).substr(begin, ends[i] - begin);
  }
};

void sst_start(void* u, const XML_Char* name, const XML_Char**) {
  if (std::strcmp(name, "t") == 0) static_cast<Strings*>(u)->in_t = true;
}
void sst_end(void* u, const XML_Char* name) {
  auto* s = static_cast<Strings*>(u);
  if (std::strcmp(name, "t") == 0)
    s->in_t = false;
  else if (std::strcmp(name, "si") == 0)
    s->ends.push_back(s->data.size());
}
void sst_text(void* u, const XML_Char* text, int len) {
  auto* s = static_cast<Strings*>(u);
  if (s->in_t) s->data.append(text, static_cast<std::size_t>(len));
}

// ---- the sheet: 번호, 상호, 대표자, 업종, 주소, 사업자등록번호, 등록일 from row 3 on

constexpr int kColumns = 7;

struct Sheet {
  const Strings* strings = nullptr;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::string file_name, run_date;
  // The cell being read and the row's values.
  int col = 0, row = 0;
  bool shared = false, in_v = false;
  std::string v;
  std::array<std::string_view, kColumns> text{};
  std::string first_seen;
  long inserted = 0;
};

void bind(sqlite3_stmt* q, int i, std::string_view s) {
  sqlite3_bind_text(q, i, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
}

std::string date_of_serial(std::string_view serial) {
  double x = 0;
  std::from_chars(serial.data(), serial.data() + serial.size(), x);
  using namespace std::chrono;
  const year_month_day d{sys_days(year(1899) / December / 30) + days(static_cast<int>(x))};
  std::string out = "0000-00-00";
  const int y = static_cast<int>(d.year()), m = static_cast<int>(unsigned(d.month())),
            dd = static_cast<int>(unsigned(d.day()));
  out[0] = static_cast<char>('0' + y / 1000);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[5] = static_cast<char>('0' + m / 10);
  out[6] = static_cast<char>('0' + m % 10);
  out[8] = static_cast<char>('0' + dd / 10);
  out[9] = static_cast<char>('0' + dd % 10);
  return out;
}

void insert_row(Sheet& s) {
  const std::string_view name = s.text[1], ceo = s.text[2], bizno = s.text[5];
  const auto [kind, reason] = telvane::analysis::classify({bizno, {}, {}, name, {}});
  if (kind == telvane::analysis::kKindIndividual) return;
  const bool corp = kind == telvane::analysis::kKindCorporation;
  const std::string name_norm = telvane::analysis::norm_name(name);
  const std::string ceo_norm = telvane::analysis::norm_person(ceo);
  sqlite3_stmt* q = s.insert;
  bind(q, 1, name);
  bind(q, 2, name_norm);
  bind(q, 3, ceo);
  bind(q, 4, ceo_norm);
  bind(q, 5, s.text[3]);
  bind(q, 6, s.text[4]);
  bind(q, 7, bizno);
  bind(q, 8, "");
  bind(q, 9, s.first_seen.empty() ? std::string_view(s.run_date) : std::string_view(s.first_seen));
  bind(q, 10, s.file_name);
  bind(q, 11, corp ? "미확보" : "법인확인필요");
  bind(q, 12, corp ? std::string_view(s.run_date) : std::string_view("9999-12-31"));
  sqlite3_bind_int(q, 13, corp ? 1 : 0);
  bind(q, 14, "신규");
  bind(q, 15, s.run_date);
  bind(q, 16, corp ? kind : std::string_view(telvane::analysis::kKindUnknown));
  bind(q, 17, reason);
  if (sqlite3_step(q) != SQLITE_DONE) fail(sqlite3_errmsg(s.db));
  sqlite3_reset(q);
  ++s.inserted;
}

int column_of(const char* ref) {
  int col = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) col = col * 26 + (*ref - 'A' + 1);
  return col - 1;
}

void sheet_start(void* u, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<Sheet*>(u);
  if (std::strcmp(name, "c") == 0) {
    s->shared = false;
    s->v.clear();
    for (int i = 0; attrs[i]; i += 2) {
      if (std::strcmp(attrs[i], "r") == 0) s->col = column_of(attrs[i + 1]);
      if (std::strcmp(attrs[i], "t") == 0) s->shared = std::strcmp(attrs[i + 1], "s") == 0;
    }
  } else if (std::strcmp(name, "v") == 0) {
    s->in_v = true;
  } else if (std::strcmp(name, "row") == 0) {
    ++s->row;
    s->text = {};
    s->first_seen.clear();
  }
}

void sheet_end(void* u, const XML_Char* name) {
  auto* s = static_cast<Sheet*>(u);
  if (std::strcmp(name, "v") == 0) {
    s->in_v = false;
  } else if (std::strcmp(name, "c") == 0) {
    if (s->col < 0 || s->col >= kColumns) return;
    if (s->shared) {
      std::size_t i = 0;
      std::from_chars(s->v.data(), s->v.data() + s->v.size(), i);
      s->text[static_cast<std::size_t>(s->col)] = s->strings->at(i);
    } else if (s->col == 6) {
      s->first_seen = date_of_serial(s->v);
    }
  } else if (std::strcmp(name, "row") == 0 && s->row >= 3) {
    insert_row(*s);
  }
}

void sheet_text(void* u, const XML_Char* text, int len) {
  auto* s = static_cast<Sheet*>(u);
  if (s->in_v) s->v.append(text, static_cast<std::size_t>(len));
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: bench_import_floor LIST.xlsx LEDGER RUN_DATE RESULT_FILE\n", stderr);
    return 2;
  }
  const std::string list = argv[1];
  Sheet sheet;
  sheet.file_name = list.substr(list.find_last_of('/') + 1);
  sheet.run_date = argv[3];
  if (sqlite3_open_v2(argv[2], &sheet.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("open ledger");
  sqlite3_busy_timeout(sheet.db, 30000);
  exec(sheet.db, "PRAGMA journal_mode=WAL");

  const auto start = std::chrono::steady_clock::now();
  const double cpu = cpu_seconds();
  int err = 0;
  zip_t* zip = zip_open(list.c_str(), ZIP_RDONLY, &err);
  if (!zip) fail("open list");

  Strings strings;
  {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &strings);
    XML_SetElementHandler(p, sst_start, sst_end);
    XML_SetCharacterDataHandler(p, sst_text);
    parse_part(zip, "xl/sharedStrings.xml", p);
    XML_ParserFree(p);
  }

  sheet.strings = &strings;
  if (sqlite3_prepare_v2(sheet.db,
                         "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, "
                         "corpno, first_seen, source_file, status, next_check, needs_detail, detail_reason, "
                         "updated_at, corp_type, corp_reason) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &sheet.insert, nullptr) != SQLITE_OK)
    fail(sqlite3_errmsg(sheet.db));
  exec(sheet.db, "BEGIN");
  {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &sheet);
    XML_SetElementHandler(p, sheet_start, sheet_end);
    XML_SetCharacterDataHandler(p, sheet_text);
    parse_part(zip, "xl/worksheets/sheet1.xml", p);
    XML_ParserFree(p);
  }
  exec(sheet.db, "COMMIT");
  zip_discard(zip);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  sqlite3_finalize(sheet.insert);
  sqlite3_close(sheet.db);
  std::ofstream(argv[4]) << seconds << ' ' << cpu_seconds() - cpu << ' ' << sheet.inserted << '\n';
  return 0;
}
