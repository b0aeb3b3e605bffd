/*
 * Opens the ledger database, brings its tables up to date and turns its rows into Company records.
 * connect runs the steps in a fixed order: refuse a file whose companies table is not ours, switch
 * to the write-ahead log, create missing tables, add the later columns, build the indexes. The
 * refusal has to come first because each step after it may change the file. Reading rows rests on
 * the order of company_columns: CompanyColumns turns the names in a result into positions in that
 * list, and company_from_row picks the field by position.
 */
#include "store/db.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "store/paths.h"
#include "util/errors.h"

namespace telvane::store {
namespace {

// How long a program waits for another one's lock on the ledger before it gives up.
constexpr int kBusyTimeoutMs = 30000;

// Tables as this version writes them; older ledgers lack the added columns (see kAddedColumns).
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS companies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  name_norm TEXT NOT NULL,
  ceo TEXT NOT NULL DEFAULT '',
  ceo_norm TEXT NOT NULL DEFAULT '',
  business TEXT DEFAULT '',
  address TEXT DEFAULT '',
  bizno TEXT DEFAULT '',
  first_seen TEXT NOT NULL,
  source_file TEXT DEFAULT '',
  status TEXT NOT NULL DEFAULT '미확보',
  next_check TEXT NOT NULL,
  needs_detail INTEGER NOT NULL DEFAULT 0,
  detail_reason TEXT DEFAULT '',
  last_light TEXT,
  last_detail TEXT,
  light_count INTEGER NOT NULL DEFAULT 0,
  detail_count INTEGER NOT NULL DEFAULT 0,
  phone TEXT DEFAULT '',
  mobile TEXT DEFAULT '',
  homepage TEXT DEFAULT '',
  email TEXT DEFAULT '',
  confidence TEXT DEFAULT '',
  evidence_url TEXT DEFAULT '',
  note TEXT DEFAULT '',
  found_at TEXT,
  updated_at TEXT,
  UNIQUE(name_norm, ceo_norm)
);
CREATE INDEX IF NOT EXISTS idx_companies_due ON companies(next_check, status);
CREATE TABLE IF NOT EXISTS seen_urls (
  company_id INTEGER NOT NULL,
  url TEXT NOT NULL,
  title TEXT DEFAULT '',
  first_seen TEXT NOT NULL,
  PRIMARY KEY (company_id, url)
);
CREATE TABLE IF NOT EXISTS public_biz (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  name_norm TEXT,
  ceo_norm TEXT,
  bizno TEXT,
  phone TEXT,
  email TEXT,
  domain TEXT,
  address TEXT,
  biz_status TEXT,
  reg_date TEXT,
  source_file TEXT,
  imported_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_public_name ON public_biz(name_norm);
CREATE TABLE IF NOT EXISTS findings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  run_date TEXT NOT NULL,
  source TEXT NOT NULL,
  verdict TEXT NOT NULL,
  confidence TEXT DEFAULT '',
  phone TEXT DEFAULT '',
  mobile TEXT DEFAULT '',
  homepage TEXT DEFAULT '',
  email TEXT DEFAULT '',
  evidence_url TEXT DEFAULT '',
  reason TEXT DEFAULT '',
  candidates TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_findings_date ON findings(run_date);
CREATE INDEX IF NOT EXISTS idx_findings_company ON findings(company_id);
CREATE TABLE IF NOT EXISTS calls (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  called_at TEXT NOT NULL,
  phone TEXT DEFAULT '',
  result TEXT NOT NULL,
  memo TEXT DEFAULT '',
  next_call TEXT DEFAULT '',
  source TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_calls_company ON calls(company_id);
CREATE TABLE IF NOT EXISTS bad_numbers (
  company_id INTEGER NOT NULL,
  number TEXT NOT NULL,
  reason TEXT DEFAULT '',
  added TEXT,
  PRIMARY KEY (company_id, number)
);
CREATE TABLE IF NOT EXISTS feedback_out (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  number TEXT NOT NULL,
  kind TEXT NOT NULL,
  rule_version TEXT DEFAULT '',
  source_type TEXT DEFAULT '',
  confidence TEXT DEFAULT '',
  created TEXT,
  sent INTEGER DEFAULT 0,
  UNIQUE(company_id, number)
);
CREATE TABLE IF NOT EXISTS num_checks (
  company_id INTEGER NOT NULL,
  number TEXT NOT NULL,
  last_checked TEXT,
  misses INTEGER DEFAULT 0,
  last_result TEXT DEFAULT '',
  PRIMARY KEY (company_id, number)
);
CREATE TABLE IF NOT EXISTS repair_marks (
  name TEXT PRIMARY KEY,
  through_id INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_date TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT,
  imported INTEGER DEFAULT 0,
  light_checked INTEGER DEFAULT 0,
  detail_checked INTEGER DEFAULT 0,
  found INTEGER DEFAULT 0,
  partial INTEGER DEFAULT 0,
  review INTEGER DEFAULT 0,
  naver_calls INTEGER DEFAULT 0,
  input_tokens INTEGER DEFAULT 0,
  output_tokens INTEGER DEFAULT 0,
  errors INTEGER DEFAULT 0,
  note TEXT DEFAULT ''
);
)sql";

// Indexes for the daily queries of a large ledger (status lookups and counts, the stored numbers
// of a status, the detail queue); built once, after the added columns exist.
constexpr const char* kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_companies_status ON companies(status, updated_at);
CREATE INDEX IF NOT EXISTS idx_companies_numbers ON companies(status, phone, mobile);
CREATE INDEX IF NOT EXISTS idx_companies_queue ON companies(detail_reason) WHERE needs_detail = 1;
)sql";

// One column to add to a table that lacks it. All three texts are pasted into the ALTER TABLE
// statement as they stand, so they must be valid SQL.
struct AddedColumn {
  const char* table;
  const char* column;
  // SQLite gives the rows already in the table the DEFAULT written here, which is how runs from
  // before the reported column come to hold 1.
  const char* declaration;
};

// Columns added over the versions, in the order they were added.
constexpr AddedColumn kAddedColumns[] = {
    {"companies", "found_bizno", "TEXT DEFAULT ''"},
    {"companies", "biz_state", "TEXT DEFAULT ''"},
    {"companies", "closed_checked", "TEXT DEFAULT ''"},
    {"runs", "closed", "INTEGER DEFAULT 0"},
    {"companies", "last_google", "TEXT DEFAULT ''"},
    {"companies", "kr_checked", "TEXT DEFAULT ''"},
    {"companies", "kr_state", "TEXT DEFAULT ''"},
    {"companies", "mobile_url", "TEXT DEFAULT ''"},
    {"companies", "mobile_seen", "TEXT DEFAULT ''"},
    {"companies", "phone_src", "TEXT DEFAULT ''"},
    {"companies", "mobile_src", "TEXT DEFAULT ''"},
    {"findings", "phone_src", "TEXT DEFAULT ''"},
    {"findings", "mobile_src", "TEXT DEFAULT ''"},
    {"companies", "corp_type", "TEXT DEFAULT ''"},
    {"companies", "corp_reason", "TEXT DEFAULT ''"},
    {"companies", "corpno", "TEXT DEFAULT ''"},
    {"findings", "snippet", "TEXT DEFAULT ''"},
    {"findings", "snippet_url", "TEXT DEFAULT ''"},
    {"companies", "call_result", "TEXT DEFAULT ''"},
    {"companies", "call_at", "TEXT DEFAULT ''"},
    {"companies", "next_call", "TEXT DEFAULT ''"},
    {"companies", "dnc", "INTEGER DEFAULT 0"},
    {"companies", "dnc_at", "TEXT DEFAULT ''"},
    {"findings", "rule_version", "TEXT DEFAULT ''"},
    {"runs", "verified", "INTEGER DEFAULT 0"},
    {"runs", "num_removed", "INTEGER DEFAULT 0"},
    {"runs", "notified", "TEXT DEFAULT ''"},
    // The findings boundary at the run's start, and whether its findings reached a workbook;
    // runs from before these columns count as reported.
    {"runs", "findings_from", "INTEGER DEFAULT 0"},
    {"runs", "reported", "INTEGER DEFAULT 1"},
};

std::set<std::string> column_names(SQLite::Database& db, const char* table) {
  std::set<std::string> names;
  SQLite::Statement q(db, fmt::format("PRAGMA table_info({})", table));
  while (q.executeStep()) names.insert(q.getColumn("name").getString());
  return names;
}

// The list of tables here has to cover each table named in kAddedColumns. A column added to a
// fourth table would go unnoticed, and apply_added_columns would return early without adding it.
bool all_columns_present(SQLite::Database& db) {
  for (const char* table : {"companies", "findings", "runs"}) {
    auto names = column_names(db, table);
    for (const auto& added : kAddedColumns)
      if (std::string_view(added.table) == table && !names.count(added.column)) return false;
  }
  return true;
}

void apply_added_columns(SQLite::Database& db) {
  // Looked at first without a write lock: the window opens the ledger while a run writes.
  if (all_columns_present(db)) return;
  // Two programs upgrading at once must not both add a column: take the write lock, look again.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // The names are read again for each column now that the lock is held, so columns another program
  // added in the meantime are skipped. Schema changes belong to the transaction in SQLite: if one
  // statement fails, leaving the function without a commit undoes them all.
  for (const auto& added : kAddedColumns) {
    if (column_names(db, added.table).count(added.column)) continue;
    db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", added.table, added.column, added.declaration));
    // Runs only in the pass that adds the column, so it cannot overwrite Google search dates
    // recorded later. Companies last checked before GOOGLE_START, or never, keep the empty
    // default.
    if (std::string_view(added.column) == "last_google") {
      // Detail checks from GOOGLE_START on included the Google search.
      SQLite::Statement fix(db,
                            "UPDATE companies SET last_google = last_detail "
                            "WHERE last_detail IS NOT NULL AND last_detail != '' AND last_detail >= ?");
      fix.bind(1, std::string(GOOGLE_START));
      fix.exec();
    }
  }
  tx.commit();
}

// A file whose `companies` table lacks columns our first ledgers already had is someone else's
// database: nothing in it may be changed (not even its journal mode).
bool foreign_companies_table(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'companies'");
  // A new file, or one without a companies table, is not foreign: connect may create the ledger in
  // it.
  if (!q.executeStep() || q.getColumn(0).getInt() == 0) return false;
  const auto names = column_names(db, "companies");
  for (std::string_view column : company_columns()) {
    // What is required is company_columns() minus the later additions: a ledger without corpno
    // passes, one without ceo_norm is refused. A new column therefore has to go into kAddedColumns
    // as well as company_columns(), or every ledger that still lacks it would be refused as
    // foreign. Extra columns in the file do not matter.
    const bool added_later = std::any_of(
        std::begin(kAddedColumns), std::end(kAddedColumns),
        [&](const auto& a) { return std::string_view(a.table) == "companies" && column == a.column; });
    if (!added_later && !names.count(std::string(column))) return true;
  }
  return false;
}

// An old ledger still has a rollback journal. Moving it to the write-ahead log needs the file to
// itself, and SQLite gives up at once (its busy wait does not apply there) while another program
// opening the same ledger holds a read lock: the switch is tried again within the busy timeout.
void use_write_ahead_log(SQLite::Database& db) {
  using namespace std::chrono;
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto give_up = steady_clock::now() + milliseconds(kBusyTimeoutMs);
  for (int attempt = 1;; ++attempt) {
    try {
      // On a ledger already in write-ahead mode this changes nothing, so it can run at each
      // opening.
      db.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const SQLite::Exception& e) {
      // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517
      // & 0xff is 5, SQLITE_BUSY.
      const bool busy =
          (e.getErrorCode() & 0xff) == SQLITE_BUSY || (e.getExtendedErrorCode() & 0xff) == SQLITE_BUSY;
      // Anything but a busy file is passed on at once, and so is a busy one when the time is up.
      // connect hands a busy error on to its caller unchanged.
      if (!busy || steady_clock::now() >= give_up) throw;
    }
    // The pause grows by a millisecond each round, from 1 up to 25: a short lock costs little, and
    // a long one is not polled in a tight loop.
    std::this_thread::sleep_for(milliseconds(std::min(attempt, 25)));
  }
}

// Tells a file that cannot be used from passing trouble such as a lock. Masking maps extended
// codes to their kind: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
bool is_unusable_file_error(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_CANTOPEN;
}

}  // namespace

// The order is a contract: an entry's index is its case number in company_from_row. A name
// inserted or moved in the middle would send values into the wrong fields, so add new ones at the
// end together with a new case.
const std::vector<std::string_view>& company_columns() {
  static const std::vector<std::string_view> cols = {
      "id",           "name",          "name_norm",   "ceo",         "ceo_norm",    "business",
      "address",      "bizno",         "first_seen",  "source_file", "status",      "next_check",
      "needs_detail", "detail_reason", "last_light",  "last_detail", "light_count", "detail_count",
      "phone",        "mobile",        "homepage",    "email",       "confidence",  "evidence_url",
      "note",         "found_at",      "updated_at",  "found_bizno", "biz_state",   "closed_checked",
      "last_google",  "kr_checked",    "kr_state",    "mobile_url",  "mobile_seen", "phone_src",
      "mobile_src",   "corp_type",     "corp_reason", "corpno",      "call_result", "call_at",
      "next_call",    "dnc",           "dnc_at"};
  return cols;
}

// Works out once per query which Company field each result column fills, so that rows need no name
// lookups. "SELECT id, status" gives {0, 10}.
CompanyColumns::CompanyColumns(const SQLite::Statement& q) {
  static const std::unordered_map<std::string_view, int> position = [] {
    std::unordered_map<std::string_view, int> m;
    const auto& cols = company_columns();
    for (std::size_t i = 0; i < cols.size(); ++i) m.emplace(cols[i], static_cast<int>(i));
    return m;
  }();
  const int n = q.getColumnCount();
  fields_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Names must match exactly. An aliased or computed column gets -1 and is ignored later. If two
    // result columns share a name, both map to the same field and the later one wins.
    const auto it = position.find(q.getColumnName(i));
    fields_.push_back(it == position.end() ? -1 : it->second);
  }
}

// columns must be built from the same statement, or one with the same column list, since its
// entries are matched to the row by index. Fields whose column was not selected keep the values a
// new Company starts with.
Company company_from_row(const SQLite::Statement& row, const CompanyColumns& columns) {
  Company c;
  const auto& fields = columns.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const SQLite::Column col = row.getColumn(i);
    // Columns such as last_light and found_at can be NULL; text then becomes empty and a number 0,
    // so a Company does not tell NULL from empty.
    auto text = [&] { return col.isNull() ? std::string() : col.getString(); };
    auto integer = [&] { return col.isNull() ? 0 : col.getInt(); };
    // Positions in company_columns().
    // clang-format off
    switch (fields[static_cast<std::size_t>(i)]) {
      // Read as 64 bits and without a NULL test, because an INTEGER PRIMARY KEY cannot be NULL.
      case 0: c.id = col.getInt64(); break;
      case 1: c.name = text(); break;
      case 2: c.name_norm = text(); break;
      case 3: c.ceo = text(); break;
      case 4: c.ceo_norm = text(); break;
      case 5: c.business = text(); break;
      case 6: c.address = text(); break;
      case 7: c.bizno = text(); break;
      case 8: c.first_seen = text(); break;
      case 9: c.source_file = text(); break;
      // The stored text goes through status_of_stored, while the other text columns are copied as
      // they are.
      case 10: c.status = status_of_stored(text()); break;
      case 11: c.next_check = text(); break;
      case 12: c.needs_detail = integer(); break;
      case 13: c.detail_reason = text(); break;
      case 14: c.last_light = text(); break;
      case 15: c.last_detail = text(); break;
      case 16: c.light_count = integer(); break;
      case 17: c.detail_count = integer(); break;
      case 18: c.phone = text(); break;
      case 19: c.mobile = text(); break;
      case 20: c.homepage = text(); break;
      case 21: c.email = text(); break;
      case 22: c.confidence = text(); break;
      case 23: c.evidence_url = text(); break;
      case 24: c.note = text(); break;
      case 25: c.found_at = text(); break;
      case 26: c.updated_at = text(); break;
      case 27: c.found_bizno = text(); break;
      case 28: c.biz_state = text(); break;
      case 29: c.closed_checked = text(); break;
      case 30: c.last_google = text(); break;
      case 31: c.kr_checked = text(); break;
      case 32: c.kr_state = text(); break;
      case 33: c.mobile_url = text(); break;
      case 34: c.mobile_seen = text(); break;
      case 35: c.phone_src = text(); break;
      case 36: c.mobile_src = text(); break;
      case 37: c.corp_type = text(); break;
      case 38: c.corp_reason = text(); break;
      case 39: c.corpno = text(); break;
      case 40: c.call_result = text(); break;
      case 41: c.call_at = text(); break;
      case 42: c.next_call = text(); break;
      case 43: c.dnc = integer(); break;
      case 44: c.dnc_at = text(); break;
      default: break;
    }
    // clang-format on
  }
  return c;
}

// Maps the column names anew at each call. A loop over many rows can build one CompanyColumns and
// use the overload above.
Company company_from_row(const SQLite::Statement& row) { return company_from_row(row, CompanyColumns(row)); }

SQLite::Database connect(const std::filesystem::path& path, bool shared) {
  // SQLite creates a missing file but not its folder. A bare file name has no parent path, and
  // there is then nothing to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // With shared, SQLite serializes calls on the connection so that several threads may use it;
  // without it, only one thread at a time may.
  const int flags =
      SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | (shared ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  try {
    // The timeout stays with the connection, so later statements also wait up to 30 seconds for
    // another program's lock.
    SQLite::Database db(path.string(), flags, kBusyTimeoutMs);
    // SQLite reads the file only when first queried, so a file that is no database usually fails
    // in this call, not at the opening above; the catch below covers both.
    if (foreign_companies_table(db))
      throw util::OrderlyStop(
          fmt::format("[장부 오류] 이 파일은 이 프로그램의 장부가 아닙니다 (companies 표의 열이 다름): {}. "
                      "아무것도 바꾸지 "
                      "않았습니다. DATA_DIR 설정을 확인하거나 그 파일을 다른 곳으로 옮긴 뒤 다시 실행하세요.",
                      path_text(path)));
    use_write_ahead_log(db);
    // IF NOT EXISTS leaves an existing table as it is, with whatever columns it has; filling those
    // in is left to the next step.
    db.exec(kSchema);
    // New ledgers need this step too: kSchema creates the tables without the columns listed in
    // kAddedColumns.
    apply_added_columns(db);
    db.exec(kIndexes);
    return db;
  } catch (const SQLite::Exception& e) {
    // Only an unusable file is turned into a message for the user; other database errors go on to
    // the caller unchanged.
    if (is_unusable_file_error(e.getErrorCode()) || is_unusable_file_error(e.getExtendedErrorCode()))
      throw util::OrderlyStop(fmt::format(
          "장부 파일을 열 수 없습니다 (데이터베이스 파일이 아니거나 손상되었습니다): {}", path_text(path)));
    throw;
  }
}

// Returns label and count pairs in display order: one line for each status that occurs, the most
// frequent first and ties by status text, then three fixed lines that are present even when their
// count is 0.
std::vector<std::pair<std::string, std::int64_t>> stats(SQLite::Database& ledger, std::string_view run_date) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  SQLite::Statement by_status(
      ledger, "SELECT status, COUNT(*) AS n FROM companies GROUP BY status ORDER BY n DESC, status");
  while (by_status.executeStep())
    out.emplace_back("상태: " + by_status.getColumn("status").getString(),
                     by_status.getColumn("n").getInt64());

  // next_check is compared as text, so run_date must be written in the same form as the stored
  // dates. A company due on run_date itself is counted.
  SQLite::Statement due(ledger, "SELECT COUNT(*) FROM companies WHERE next_check <= ? AND status != ?");
  due.bind(1, std::string(run_date));
  due.bind(2, std::string(EXCLUDED));
  // The result needs no test: COUNT(*) without GROUP BY gives exactly one row, even for an empty
  // table. The two counts below rely on this too.
  due.executeStep();
  out.emplace_back("오늘까지 확인 예정(가벼운 확인)", due.getColumn(0).getInt64());

  // The literal 1 matches the condition of the partial index idx_companies_queue, which lets
  // SQLite use that index for this count.
  SQLite::Statement queued(ledger, "SELECT COUNT(*) FROM companies WHERE needs_detail = 1 AND status != ?");
  queued.bind(1, std::string(EXCLUDED));
  queued.executeStep();
  out.emplace_back("정밀 조회 대기", queued.getColumn(0).getInt64());

  SQLite::Statement pub(ledger, "SELECT COUNT(*) FROM public_biz");
  pub.executeStep();
  out.emplace_back("공공데이터 적재 건수", pub.getColumn(0).getInt64());
  return out;
}

}  // namespace telvane::store
