// The window's plain logic: console command line, newest result, progress lines, list
// pre-reading, setup need and the three ledger summaries over new and older ledgers.
#include <chrono>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "app/ui_logic.h"
#include "kit/ledger_test.h"
#include "kit/local_time.h"
#include "kit/recording_runner.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "sheets/xlsx_reader.h"

namespace telvane::app {
namespace {

namespace fs = std::filesystem;
using kit::Fields;

// Writes one byte and then backdates the modification time by age, so 0 means now. The temporary
// stream closes at the end of its own statement, before the time is set; a stream still open could
// write later and move the time forward again. The parent folder has to exist, or setting the time
// throws.
void touch(const fs::path& path, std::chrono::seconds age = std::chrono::seconds(0)) {
  std::ofstream(path) << "x";
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// The first expectation has to run before the console file is created: with only the window's file
// in the folder the command starts the window itself, and once the console program lies beside it
// the same call picks that instead. The arguments follow unchanged, Korean text included.
TEST(CliCmd, ConsoleProgramBesideTheWindowElseTheWindowItself) {
  kit::TempDir dir;
  const fs::path window = dir / "Telvane";
  touch(window);
  EXPECT_EQ(cli_cmd({"run", "--no-notify"}, window),
            (std::vector<std::string>{window.string(), "run", "--no-notify"}));
#ifdef _WIN32
  // The name differs by platform, so the test creates the file that the lookup expects on the
  // system it runs on.
  const char* console = "telcon.exe";
#else
  const char* console = "telcon";
#endif
  touch(dir / console);
  EXPECT_EQ(cli_cmd({"apply-review", "/x/결과.xlsx"}, window),
            (std::vector<std::string>{(dir / console).string(), "apply-review", "/x/결과.xlsx"}));
}

#ifndef _WIN32  // xdg-open through the runner; Windows hands the path to ShellExecuteW
TEST(OpenPath, HandsThePathToTheSystemOpenerWithoutWaiting) {
  // Shared ownership keeps the recorder and its calls readable after it has been taken out again
  // below.
  auto runner = std::make_shared<kit::RecordingRunner>();
  platform::set_command_runner(runner);
  open_path("/tmp/결과 폴더");
  // Put back before the assertions, because a failing ASSERT leaves the test at once and would
  // keep the recorder installed for later tests.
  platform::set_command_runner(nullptr);
  ASSERT_EQ(runner->calls().size(), 1u);
  EXPECT_TRUE(runner->calls()[0].detached);
  EXPECT_EQ(runner->calls()[0].argv, (std::vector<std::string>{"xdg-open", "/tmp/결과 폴더"}));
}
#endif

TEST(LatestResult, NewestByModificationTimeNotByName) {
  kit::TempDir dir;
  // An empty folder and a folder that does not exist both give no result rather than an exception.
  EXPECT_FALSE(latest_result(dir.path()));
  EXPECT_FALSE(latest_result(dir / "없는 폴더"));
  // Name and age disagree on purpose: the file named 11-05 is five hours old and the one named
  // 11-01 is one hour old, so sorting by name would pick the wrong one.
  touch(dir / "2026-11-05_연락처조회결과.xlsx", std::chrono::hours(5));
  touch(dir / "2026-11-01_연락처조회결과.xlsx", std::chrono::hours(1));
  // This entry and the next two are made with the current time. Each would win as the newest if
  // its name, ending or kind were not checked.
  touch(dir / "장부_내보내기.xlsx");                      // not a result workbook
  touch(dir / "2026-11-06_연락처조회결과.xlsx.bak");      // wrong ending
  fs::create_directory(dir / "sub_연락처조회결과.xlsx");  // a folder, not a file
  EXPECT_EQ(latest_result(dir.path()), dir / "2026-11-01_연락처조회결과.xlsx");
}

TEST(ParseProgress, ReadsTheThreeFormsAnywhereInTheLine) {
  struct Case {
    std::string line;
    std::optional<Progress> expected;
  };
  // The 진행 form gives current and total, as 150/400. The 대상 form announces the total before work
  // starts, so current is 0, and 0곳 is a valid 0 of 0. Text around the match is ignored: the log
  // prefix does no harm, and (한도 200) does not replace the 37. A line lacking the colon or one of
  // the numbers gives no value.
  const std::vector<Case> cases = {
      {"가벼운 확인 진행: 150/400", Progress{"가벼운 확인", 150, 400}},
      {"07:31:22 [INFO] 정밀 조회 진행: 40/120", Progress{"정밀 조회", 40, 120}},
      {"정밀 조회 대상: 0곳", Progress{"정밀 조회", 0, 0}},
      {"09:00:00 [INFO] 정밀 조회 대상: 37곳 (한도 200)", Progress{"정밀 조회", 0, 37}},
      {"정밀 조회 진행: 12/", std::nullopt},
      {"정밀 조회 진행 12/40", std::nullopt},
      {"정밀 조회 대상: 곳", std::nullopt},
      {"5) 결과 파일 만들기", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parse_progress(c.line);
    // Comparing presence first means that both optionals hold a value once the next line is
    // passed. A mismatch ends the whole test, not just this case.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->step, c.expected->step);
    EXPECT_EQ(got->current, c.expected->current);
    EXPECT_EQ(got->total, c.expected->total);
  }
}

TEST(ListNeedsCorpConfirm, CountsRowsOfUnknownKind) {
  kit::TempDir dir;
  const fs::path list = dir / "명단.xlsx";
  // The header row is not counted, which leaves five companies. The two unknown ones have neither
  // (주) in the name nor a business number; the other three have one or the other.
  kit::write_text_workbook(list, {{"Sheet1",
                                   {{"상호", "사업자등록번호"},
                                    {"(주)가나상사", ""},
                                    {"다라식당", ""},
                                    {"마바물산", "123-86-12345"},
                                    {"사아공방", "123-45-67890"},
                                    {"자차테크", ""}}}});
  const auto count = list_needs_corp_confirm(list);
  EXPECT_EQ(count.total, 5);
  EXPECT_EQ(count.unknown, 2);  // 다라식당, 자차테크
}

TEST(ListNeedsCorpConfirm, ReadingErrorsReachTheCaller) {
  kit::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the bad content is on disk
  // before the reader opens it.
  std::ofstream(dir / "깨진.xlsx") << "not a zip";
  EXPECT_THROW(list_needs_corp_confirm(dir / "깨진.xlsx"), std::exception);
}

TEST(NeedsSetup, SearchKeysAlwaysAndTheAiKeyOnlyWhenJudgedHere) {
  struct Case {
    std::string id, secret, ai;
    store::JudgingPlace place;
    bool expected;
  };
  using P = store::JudgingPlace;
  // An empty id or secret asks for setup wherever judging takes place. The third and fourth cases
  // differ in the place alone: without the AI key, local judging needs setup and server judging
  // does not.
  const std::vector<Case> cases = {
      {"", "s", "k", P::local, true},   {"i", "", "k", P::server, true},  {"i", "s", "", P::local, true},
      {"i", "s", "", P::server, false}, {"i", "s", "k", P::local, false},
  };
  for (const auto& c : cases) {
    store::Config cfg;
    cfg.naver_client_id = c.id;
    cfg.naver_client_secret = c.secret;
    cfg.anthropic_api_key = c.ai;
    cfg.judge_mode = c.place;
    EXPECT_EQ(needs_setup(cfg), c.expected) << c.id << "/" << c.secret << "/" << c.ai;
  }
}

// The values sit around the group borders: 999 has no comma and 1000 gets the first, 12345 starts
// with a short group of two digits, and 1234567 needs two commas.
TEST(WithThousands, CommaEveryThreeDigits) {
  EXPECT_EQ(with_thousands(0), "0");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(1000), "1,000");
  EXPECT_EQ(with_thousands(12345), "12,345");
  EXPECT_EQ(with_thousands(1234567), "1,234,567");
}

// Rows go in through the fixture's connection, while the summaries receive the config and find the
// ledger by its path. What a test writes must therefore be committed before it asks for a summary.
class Summaries : public kit::LedgerTest {
 protected:
  // The status argument replaces any status in extra, while needs_detail is filled in just when
  // extra has none, so a test can still pass "1".
  std::int64_t add(const std::string& name, const std::string& status, Fields extra = {}) {
    extra["status"] = status;
    extra.try_emplace("needs_detail", "0");
    return add_company(name, extra);
  }
  // A run_date given by the test is kept; the default merely fills the gap.
  void add_run(Fields fields) {
    fields.try_emplace("run_date", "2026-11-05");
    kit::insert_row(con(), "runs", fields);
  }
};

TEST_F(Summaries, NoLedgerFileGivesTheFixedTextsAndCreatesNothing) {
  // The fixture's connection is closed first, since Windows does not delete a file that is still
  // open. The last check then shows that asking for summaries did not create an empty database,
  // which a plain create-on-open would do.
  db_.reset();
  fs::remove(cfg.db_path);
  EXPECT_EQ(ledger_summary(cfg), "장부 비어 있음");
  EXPECT_EQ(call_summary(cfg), "");
  EXPECT_EQ(last_run_summary(cfg), "");
  EXPECT_FALSE(fs::exists(cfg.db_path));
}

TEST_F(Summaries, UnreadableLedgerIsSwallowed) {
  db_.reset();
  // 4096 bytes of z have no SQLite header, so reading fails. The ledger line reports that in
  // words, while the other two lines stay empty.
  std::ofstream(cfg.db_path, std::ios::trunc) << std::string(4096, 'z');
  EXPECT_EQ(ledger_summary(cfg), "장부를 읽지 못함");
  EXPECT_EQ(call_summary(cfg), "");
  EXPECT_EQ(last_run_summary(cfg), "");
}

// The named parts need not add up to the total: 1 + 1 + 2 is 4 of 6, because 일부확보 and 제외 count in
// the total alone.
TEST_F(Summaries, LedgerLineHasFourPartsWhenNothingWaits) {
  add("가", "확보완료");
  add("나", "일부확보");
  add("다", "제외");
  add("라", "사람확인필요");
  add("마", "미확보");
  add("바", "미확보");
  EXPECT_EQ(ledger_summary(cfg), "전체 6곳 · 확보 1 · 사람확인 1 · 미확보 2");
}

// The detail queue counts across statuses. 나 and 다 are both in it and also in 확보 and 미확보, so the
// parts overlap.
TEST_F(Summaries, LedgerLineNamesCorpCheckAndDetailQueueWhenPresent) {
  add("가", "법인확인필요");
  add("나", "확보완료", {{"needs_detail", "1"}});
  add("다", "미확보", {{"needs_detail", "1"}});
  EXPECT_EQ(ledger_summary(cfg),
            "전체 3곳 · 확보 1 · 사람확인 0 · 미확보 1 · 법인확인필요 1 · 정밀 조회 대기 2");
}

TEST_F(Summaries, LargeLedgerCountsWithThousandsSeparator) {
  {
    // One transaction spares a disk commit per row. The block ends the statement and the
    // transaction before the summary reads the ledger.
    SQLite::Transaction tx(con());
    SQLite::Statement ins(
        con(),
        "INSERT INTO companies (name, name_norm, first_seen, next_check, status, needs_detail) "
        "VALUES (?1, ?1, '2026-01-05', '2026-12-01', '미확보', 0)");
    for (int i = 0; i < 12345; ++i) {
      ins.bind(1, "회사" + std::to_string(i));
      ins.exec();
      // SQLite refuses to bind to a statement that has run and was not reset, so the next round
      // depends on this.
      ins.reset();
    }
    tx.commit();
  }
  // rfind with position 0 tests the beginning of the line; the rest is left unchecked.
  EXPECT_EQ(ledger_summary(cfg).rfind("전체 12,345곳 · ", 0), 0u) << ledger_summary(cfg);
}

// The call-back count takes dates up to today: 나 (11-01) and 다 (10-30) are overdue and count, 라
// (11-03) is not due yet. 마 is barred by dnc, 바 by its status and 사 by having no number. Without
// the fixed clock these results would change with the day of the test.
TEST_F(Summaries, CallLineCountsCallableCompaniesOnly) {
  kit::FakeTime time;  // today is 2026-11-02
  add("가", "확보완료", {{"phone", "02-123-4567"}});
  add("나", "일부확보", {{"mobile", "010-1234-5678"}, {"call_result", "부재"}, {"next_call", "2026-11-01"}});
  add("다", "확보완료", {{"phone", "02-222-3333"}, {"next_call", "2026-10-30"}});  // both numbers
  add("라", "확보완료", {{"phone", "02-111-2222"}, {"next_call", "2026-11-03"}});
  add("마", "확보완료", {{"phone", "02-333-4444"}, {"dnc", "1"}});
  add("바", "사람확인필요", {{"phone", "02-444-5555"}});
  add("사", "확보완료");  // no number
  EXPECT_EQ(call_summary(cfg), "전화할 곳 3곳 · 오늘 재통화 2곳");
}

// The unfinished run is the last one added and has the latest start, yet it is passed over; of the
// finished ones the later finished_at wins. The time loses its seconds, and 1234 is printed
// without a comma, unlike the ledger line.
TEST_F(Summaries, LastRunTakesTheNewestFinishedRun) {
  add_run({{"finished_at", "2026-11-04 07:10:00"}, {"detail_checked", "9"}, {"note", "자동"}});
  add_run({{"finished_at", "2026-11-05 07:31:22"},
           {"detail_checked", "1234"},
           {"found", "12"},
           {"review", "3"},
           {"note", "화면"}});
  add_run({{"started_at", "2026-11-06 07:00:00"}});  // never finished
  EXPECT_EQ(last_run_summary(cfg),
            "지난 조회(화면): 2026-11-05 07:31 · 정밀 조회 1234곳 · 새로 확보 12곳 · 사람 확인 3곳");
}

TEST_F(Summaries, LastRunOptionalParts) {
  struct Case {
    Fields run;
    std::string expected;
  };
  // The three counters are printed even when they are 0, while removed numbers and notifications
  // appear only if the run has them. The note 수동 adds no word in brackets; 자동 does.
  const std::vector<Case> cases = {
      {{{"note", "수동"}}, "지난 조회: 2026-11-05 07:31 · 정밀 조회 0곳 · 새로 확보 0곳 · 사람 확인 0곳"},
      {{{"note", "자동"}, {"num_removed", "4"}, {"notified", "텔레그램, 메일"}},
       "지난 조회(자동): 2026-11-05 07:31 · 정밀 조회 0곳 · 새로 확보 0곳 · 사람 확인 0곳"
       " · 사라진 010·050 4개 지움 · 알림: 텔레그램, 메일"},
  };
  for (const auto& c : cases) {
    // Both cases finish at the same second, so the previous row has to go or the newest run would
    // be ambiguous.
    con().exec("DELETE FROM runs");
    Fields run = c.run;
    run["finished_at"] = "2026-11-05 07:31:22";
    add_run(run);
    EXPECT_EQ(last_run_summary(cfg), c.expected);
  }
}

TEST_F(Summaries, NoFinishedRunGivesAnEmptyLine) {
  add_run({{"started_at", "2026-11-06 07:00:00"}});
  EXPECT_EQ(last_run_summary(cfg), "");
}

// A ledger as an early version wrote it: no call columns, no run notes or later counters.
class OldLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.db_path = dir / "companies.db";
    // This connection closes when SetUp returns, so the summaries meet a finished file with no
    // other user.
    SQLite::Database db(cfg.db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT, status TEXT, needs_detail INTEGER,"
        " phone TEXT, mobile TEXT);"
        "CREATE TABLE runs (id INTEGER PRIMARY KEY, run_date TEXT, started_at TEXT, finished_at TEXT,"
        " detail_checked INTEGER, found INTEGER, review INTEGER);"
        "INSERT INTO companies (name, status, needs_detail, phone) VALUES ('가', '확보완료', 0, '02-1-2');"
        "INSERT INTO runs (run_date, finished_at, detail_checked, found, review)"
        " VALUES ('2026-11-05', '2026-11-05 07:31:22', 5, 2, 1);");
  }
  kit::TempDir dir;
  store::Config cfg;
};

TEST_F(OldLedger, AnsweredWithWhatItsColumnsAllowAndLeftUnchanged) {
  // Taken before the summaries and compared at the end, to show that reading an old ledger does
  // not write to it.
  const auto before = fs::last_write_time(cfg.db_path);
  EXPECT_EQ(ledger_summary(cfg), "전체 1곳 · 확보 1 · 사람확인 0 · 미확보 0");
  // Without dnc and next_call the table cannot say who may be called or when, so the line stays
  // empty instead of failing.
  EXPECT_EQ(call_summary(cfg), "");
  EXPECT_EQ(last_run_summary(cfg),
            "지난 조회: 2026-11-05 07:31 · 정밀 조회 5곳 · 새로 확보 2곳 · 사람 확인 1곳");
  // Opened read-only so that the check itself cannot change the file. A count of 0 shows that no
  // dnc column was added on the way.
  SQLite::Database db(cfg.db_path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('companies') WHERE name = 'dnc'").getInt(),
            0);
  EXPECT_EQ(fs::last_write_time(cfg.db_path), before);
}

}  // namespace
}  // namespace telvane::app
