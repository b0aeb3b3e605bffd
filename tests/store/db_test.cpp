/*
 * Drives connect() against a ledger file that is missing, old, newer than expected, damaged or
 * foreign, and checks what the opened database holds and which bytes on disk stay the same. The
 * fixture supplies a path in a temporary folder; a test puts the file into a starting state, opens
 * it through connect() and compares columns() or dump() with what it expects. Braces around a
 * connection matter, because they close it before the next step opens or reads the file. The date
 * tests need no ledger, but one of them swaps the process-wide clock and resets it at its end.
 */
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "test_env.h"
#include "util/clock.h"
#include "util/dates.h"
#include "util/errors.h"

namespace telvane::store {
namespace {

using util::add_days;
using util::days_between;
using util::now_str;
using util::today;

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path() / "ledger";  // not there yet: opening the ledger makes its folders
    path = dir / "nested" / "companies.db";
  }

  static std::vector<std::string> columns(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> out;
    SQLite::Statement q(db, "PRAGMA table_info(" + table + ")");
    while (q.executeStep()) out.push_back(q.getColumn("name").getString());
    return out;
  }
  // Every table's columns and every row, as one text: equal texts mean nothing changed.
  static std::string dump(SQLite::Database& db) {
    std::string out;
    SQLite::Statement tables(db, "SELECT name, sql FROM sqlite_master ORDER BY name");
    std::vector<std::string> names;
    while (tables.executeStep()) {
      out += tables.getColumn(0).getString() + "|" + tables.getColumn(1).getString() + "\n";
      names.push_back(tables.getColumn(0).getString());
    }
    // Rows are read from these three tables alone; the others take part through their schema text.
    for (const auto& t : {"companies", "findings", "runs"}) {
      SQLite::Statement q(db, std::string("SELECT * FROM ") + t + " ORDER BY rowid");
      while (q.executeStep()) {
        // The separator keeps neighbouring values apart, so 'ab','c' and 'a','bc' differ. NULL and
        // '' give the same text.
        for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "\x1f";
        out += "\n";
      }
    }
    return out;
  }

  // A ledger as the first version wrote it: 27 company columns, no later additions.
  void make_old_shape_ledger() {
    std::filesystem::create_directories(path.parent_path());
    SQLite::Database old(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The last_detail values 2026-10-18, 2026-10-19 and 2027-01-03 lie on both sides of the date
    // from which the upgrade copies last_detail into last_google, and one row has NULL. findings
    // and runs also lack their later columns, so the upgrade has three tables to extend.
    old.exec(R"sql(
      CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, name_norm TEXT NOT NULL,
        ceo TEXT NOT NULL DEFAULT '', ceo_norm TEXT NOT NULL DEFAULT '', business TEXT DEFAULT '',
        address TEXT DEFAULT '', bizno TEXT DEFAULT '', first_seen TEXT NOT NULL, source_file TEXT DEFAULT '',
        status TEXT NOT NULL DEFAULT '미확보', next_check TEXT NOT NULL, needs_detail INTEGER NOT NULL DEFAULT 0,
        detail_reason TEXT DEFAULT '', last_light TEXT, last_detail TEXT, light_count INTEGER NOT NULL DEFAULT 0,
        detail_count INTEGER NOT NULL DEFAULT 0, phone TEXT DEFAULT '', mobile TEXT DEFAULT '',
        homepage TEXT DEFAULT '', email TEXT DEFAULT '', confidence TEXT DEFAULT '', evidence_url TEXT DEFAULT '',
        note TEXT DEFAULT '', found_at TEXT, updated_at TEXT, UNIQUE(name_norm, ceo_norm));
      CREATE TABLE findings (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
        run_date TEXT NOT NULL, source TEXT NOT NULL, verdict TEXT NOT NULL, confidence TEXT DEFAULT '',
        phone TEXT DEFAULT '', mobile TEXT DEFAULT '', homepage TEXT DEFAULT '', email TEXT DEFAULT '',
        evidence_url TEXT DEFAULT '', reason TEXT DEFAULT '', candidates TEXT DEFAULT '');
      CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, run_date TEXT NOT NULL, started_at TEXT,
        finished_at TEXT, imported INTEGER DEFAULT 0, light_checked INTEGER DEFAULT 0,
        detail_checked INTEGER DEFAULT 0, found INTEGER DEFAULT 0, partial INTEGER DEFAULT 0,
        review INTEGER DEFAULT 0, naver_calls INTEGER DEFAULT 0, input_tokens INTEGER DEFAULT 0,
        output_tokens INTEGER DEFAULT 0, errors INTEGER DEFAULT 0, note TEXT DEFAULT '');
      INSERT INTO companies(name, name_norm, first_seen, next_check, last_detail, phone) VALUES
        ('갑', '갑', '2026-01-01', '2026-02-01', '2026-10-19', '02-123-4567'),
        ('을', '을', '2026-01-01', '2026-02-01', '2026-10-18', ''),
        ('병', '병', '2026-01-01', '2026-02-01', NULL, ''),
        ('정', '정', '2026-01-01', '2026-02-01', '2027-01-03', '');
      INSERT INTO findings(company_id, run_date, source, verdict) VALUES (1, '2026-10-19', '정밀조회', '확보완료');
    )sql");
  }

  // Opens the ledger from `n` threads at once, as programs started together do; what each failure said.
  std::vector<std::string> open_together(int n) {
    std::vector<std::thread> openers;
    std::mutex failed_mutex;
    std::vector<std::string> failures;
    for (int i = 0; i < n; ++i)
      openers.emplace_back([&] {
        // An exception leaving a thread function would end the whole process through
        // std::terminate, so each failure is turned into text here.
        try {
          auto db = connect(path);
        } catch (const std::exception& e) {
          std::lock_guard lock(failed_mutex);
          failures.emplace_back(e.what());
        }
      });
    for (auto& t : openers) t.join();
    return failures;
  }

  kit::TempDir tmp;
  std::filesystem::path dir, path;
};

TEST_F(LedgerTest, FreshLedgerHasFullSchema) {
  auto db = connect(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  std::vector<std::string> expected(company_columns().begin(), company_columns().end());
  EXPECT_EQ(columns(db, "companies"), expected);
  // The old shape has 27 columns, so an upgrade has 18 to add to reach the same list.
  EXPECT_EQ(expected.size(), 45u);
  // The old columns come first and the additions last, 13 + 5 here and 15 + 6 for runs. ALTER
  // TABLE appends columns, so this order lets a fresh ledger and an upgraded one end up alike.
  EXPECT_EQ(
      columns(db, "findings"),
      (std::vector<std::string>{"id", "company_id", "run_date", "source", "verdict", "confidence", "phone",
                                "mobile", "homepage", "email", "evidence_url", "reason", "candidates",
                                "phone_src", "mobile_src", "snippet", "snippet_url", "rule_version"}));
  EXPECT_EQ(
      columns(db, "runs"),
      (std::vector<std::string>{
          "id",    "run_date", "started_at", "finished_at", "imported",     "light_checked", "detail_checked",
          "found", "partial",  "review",     "naver_calls", "input_tokens", "output_tokens", "errors",
          "note",  "closed",   "verified",   "num_removed", "notified",     "findings_from", "reported"}));
  for (const char* t : {"seen_urls", "public_biz", "calls", "bad_numbers", "feedback_out", "num_checks"})
    EXPECT_FALSE(columns(db, t).empty()) << t;
  for (const char* idx : {"idx_companies_due", "idx_public_name", "idx_findings_date", "idx_findings_company",
                          "idx_calls_company"}) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?");
    q.bind(1, idx);
    q.executeStep();
    EXPECT_EQ(q.getColumn(0).getInt(), 1) << idx;
  }
  // WAL mode is stored in the database file, while busy_timeout belongs to the connection and has
  // to be set on each open. The value is in milliseconds, so a blocked opener waits up to 30
  // seconds.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 30000);

  // Defaults of a minimal insert.
  db.exec(
      "INSERT INTO companies(name, name_norm, first_seen, next_check) VALUES('가', '가', '2026-01-01', "
      "'2026-01-01')");
  SQLite::Statement q(db, "SELECT * FROM companies");
  ASSERT_TRUE(q.executeStep());
  Company c = company_from_row(q);
  EXPECT_EQ(c.status, UNFOUND);
  EXPECT_EQ(c.ceo, "");
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.last_detail, "");
  EXPECT_EQ(c.dnc, 0);
}

TEST_F(LedgerTest, OldShapeLedgerUpgradesOnceInPlace) {
  make_old_shape_ledger();
  {
    auto db = connect(path);
    std::vector<std::string> expected(company_columns().begin(), company_columns().end());
    EXPECT_EQ(columns(db, "companies"), expected);
    SQLite::Statement q(db, "SELECT name, last_google, phone, dnc, corp_type FROM companies ORDER BY id");
    std::vector<std::string> got;
    while (q.executeStep())
      got.push_back(q.getColumn(0).getString() + ":" + q.getColumn(1).getString() + ":" +
                    q.getColumn(2).getString() + ":" + q.getColumn(3).getString() + ":" +
                    q.getColumn(4).getString());
    // last_google takes over last_detail from 2026-10-19 on: 갑 is exactly on that day and is
    // copied, 을 is one day earlier and stays empty, 정 is later and is copied, and 병 has no date to
    // copy.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "갑:2026-10-19:02-123-4567:0:", "을:::0:", "병:::0:", "정:2027-01-03::0:"}));
    EXPECT_EQ(columns(db, "findings").back(), "rule_version");
    EXPECT_EQ(columns(db, "runs").back(), "reported");
    // A later detail check must not be mistaken for a fresh upgrade on the next open.
    db.exec("UPDATE companies SET last_detail = '2027-02-02' WHERE name = '을'");
  }
  std::string before;
  {
    // A plain SQLite handle reads the file without running connect()'s upgrade, so the text shows
    // the state the first open left behind.
    SQLite::Database db(path.string());
    before = dump(db);
  }
  {
    // 을 now has last_detail 2027-02-02, which lies past the copy date. If the copy ran again, its
    // last_google would be filled and the two texts would differ.
    auto db = connect(path);
    EXPECT_EQ(dump(db), before);
  }
}

TEST_F(LedgerTest, ProgramsOpeningAnOldLedgerTogetherUpgradeItOnce) {
  make_old_shape_ledger();
  EXPECT_EQ(open_together(8), std::vector<std::string>{});
  auto db = connect(path);
  std::vector<std::string> expected(company_columns().begin(), company_columns().end());
  EXPECT_EQ(columns(db, "companies"), expected);
  EXPECT_EQ(db.execAndGet("SELECT last_google FROM companies WHERE name = '갑'").getString(), "2026-10-19");
}

TEST_F(LedgerTest, ProgramsMakingTheFirstLedgerTogetherAllOpenIt) {
  // Neither the file nor its folders exist yet, so the openers race on making the folders, the
  // tables and the switch to WAL.
  EXPECT_EQ(open_together(8), std::vector<std::string>{});
  auto db = connect(path);
  std::vector<std::string> expected(company_columns().begin(), company_columns().end());
  EXPECT_EQ(columns(db, "companies"), expected);
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST_F(LedgerTest, LaterVersionWithExtraColumnsOpensUnchanged) {
  {
    auto db = connect(path);
    db.exec("ALTER TABLE companies ADD COLUMN future_flag TEXT DEFAULT 'x'");
    db.exec("CREATE TABLE future_table (a INTEGER)");
    db.exec(
        "INSERT INTO companies(name, name_norm, first_seen, next_check) VALUES('가', '가', '2026-01-01', "
        "'2026-01-01')");
  }
  std::string before;
  {
    SQLite::Database db(path.string());
    before = dump(db);
  }
  auto db = connect(path);
  // dump() selects *, so the row text includes future_flag and the schema text includes
  // future_table; dropping either would show.
  EXPECT_EQ(dump(db), before);
  EXPECT_EQ(columns(db, "companies").back(), "future_flag");
  SQLite::Statement q(db, "SELECT * FROM companies");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(company_from_row(q).name, "가");  // unknown columns are ignored
}

TEST_F(LedgerTest, FileThatIsNoLedgerStopsAndIsLeftAlone) {
  std::filesystem::create_directories(path.parent_path());
  // The text has to be non-empty, because SQLite takes a zero-length file for a new database.
  const std::string junk = std::string("this is not a database at all, just text\n") + std::string(5000, 'x');
  for (int variant = 0; variant < 2; ++variant) {
    std::string content = junk;
    if (variant == 1) {
      // A real ledger whose header was overwritten.
      std::filesystem::remove(path);
      { auto db = connect(path); }
      // The connection above is closed by its braces, and the last close of a WAL database
      // normally moves the log into the main file, so these bytes hold the ledger's content.
      std::ifstream in(path, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
      // The first 16 bytes of an SQLite file hold its magic string; without it SQLite reports that
      // the file is not a database.
      for (size_t i = 0; i < 16; ++i) content[i] = 'Z';
      std::filesystem::remove(path.string() + "-wal");
      std::filesystem::remove(path.string() + "-shm");
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    try {
      connect(path);
      // ADD_FAILURE does not leave the test, so the byte comparison is still made and the other
      // variant still runs.
      ADD_FAILURE() << "variant " << variant << " opened";
    } catch (const util::OrderlyStop& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("장부"), std::string::npos);
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << "variant " << variant;
  }
}

TEST_F(LedgerTest, StatsCounts) {
  auto db = connect(path);
  auto empty = stats(db, "2026-05-01");
  EXPECT_EQ(empty,
            (std::vector<std::pair<std::string, std::int64_t>>{
                {"오늘까지 확인 예정(가벼운 확인)", 0}, {"정밀 조회 대기", 0}, {"공공데이터 적재 건수", 0}}));

  // Due on 2026-05-01 are a, on the day itself, and c; b is due a day later, e is far off, and d
  // is left out by its status although its date has passed. a and b wait for a detail check, while
  // d is again left out.
  db.exec(R"sql(
    INSERT INTO companies(name, name_norm, ceo_norm, first_seen, next_check, status, needs_detail) VALUES
      ('a', 'a', '', '2026-01-01', '2026-05-01', '미확보', 1),
      ('b', 'b', '', '2026-01-01', '2026-05-02', '미확보', 1),
      ('c', 'c', '', '2026-01-01', '2026-04-01', '확보완료', 0),
      ('d', 'd', '', '2026-01-01', '2026-04-01', '제외', 1),
      ('e', 'e', '', '2026-01-01', '9999-12-31', '미확보', 0);
    INSERT INTO public_biz(name) VALUES ('x'), ('y');
  )sql");
  EXPECT_EQ(stats(db, "2026-05-01"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"상태: 미확보", 3},
                                                               {"상태: 제외", 1},
                                                               {"상태: 확보완료", 1},
                                                               {"오늘까지 확인 예정(가벼운 확인)", 2},
                                                               {"정밀 조회 대기", 2},
                                                               {"공공데이터 적재 건수", 2}}));
}

TEST_F(LedgerTest, SharedConnectionSeesWalRowsOfWriter) {
  auto writer = connect(path);
  writer.exec("INSERT INTO public_biz(name) VALUES ('x')");
  // The writer is still open, so no closing checkpoint has run and the row may exist only in the
  // log.
  auto reader = connect(path, true);
  EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM public_biz").getInt(), 1);
}

TEST(Dates, AddDaysAndDaysBetween) {
  struct Case {
    const char* date;
    int n;
    const char* expected;
  };
  // The cases cross a year end in both directions, and the end of February in a leap year (2028)
  // and in a common one (2027).
  const Case cases[] = {{"2026-12-31", 1, "2027-01-01"}, {"2027-01-01", -1, "2026-12-31"},
                        {"2028-02-28", 1, "2028-02-29"}, {"2027-02-28", 1, "2027-03-01"},
                        {"2026-05-10", 0, "2026-05-10"}, {"2026-01-31", 365, "2027-01-31"}};
  for (const auto& k : cases) {
    EXPECT_EQ(add_days(k.date, k.n), k.expected) << k.date << " + " << k.n;
    EXPECT_EQ(days_between(k.date, k.expected), k.n) << k.date;
  }
  EXPECT_EQ(days_between("2026-03-01", "2026-03-01"), 0);
  // 2026-13-01 and 2026-02-30 have the right shape but are no real dates; the others break the
  // fixed YYYY-MM-DD form.
  for (const char* bad : {"", "2026-13-01", "2026-02-30", "2026/01/01", "26-01-01", "2026-1-01"})
    EXPECT_THROW(add_days(bad, 1), std::invalid_argument) << bad;
}

TEST(Dates, TodayAndNowFollowTheClock) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  // -1 lets mktime work out daylight saving time itself; it reads the fields as local time.
  tm.tm_isdst = -1;
  auto start = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  auto fake = std::make_shared<util::FakeClock>(start);
  // The clock is shared by the whole process. The checks below are EXPECT, not ASSERT, so a failed
  // one still reaches the reset at the end.
  util::set_clock(fake);
  EXPECT_EQ(today(), "2026-12-31");
  EXPECT_EQ(now_str(), "2026-12-31 23:59:58");
  fake->advance(3);
  EXPECT_EQ(today(), "2027-01-01");
  EXPECT_EQ(now_str(), "2027-01-01 00:00:01");
  util::set_clock(nullptr);
}

}  // namespace
// Someone else's database under the ledger's name is refused before anything in it changes.
TEST(ForeignLedger, ACompaniesTableThatIsNotOursIsRefusedUntouched) {
  kit::TempDir dir;
  const auto path = dir.path() / "companies.db";
  {
    SQLite::Database other(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("CREATE TABLE companies (id INTEGER PRIMARY KEY, title TEXT, revenue INTEGER)");
    other.exec("INSERT INTO companies (title, revenue) VALUES ('거래처', 100)");
  }
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  try {
    connect(path);
    FAIL() << "no stop";
  } catch (const util::OrderlyStop& e) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("[장부 오류] 이 파일은 이 프로그램의 장부가 아닙니다", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(bytes(), before);
  // Changing the journal mode to WAL would rewrite the file header, so the file has to be refused
  // before that step.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "companies.db-wal"));
  SQLite::Database look(path.string(), SQLite::OPEN_READONLY);
  // INTEGER PRIMARY KEY without AUTOINCREMENT creates neither an index nor sqlite_sequence, so
  // companies is the sole entry.
  EXPECT_EQ(look.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt(), 1);  // no table of ours added
}

}  // namespace telvane::store
