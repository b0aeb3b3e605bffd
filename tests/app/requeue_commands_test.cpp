// `requeue`, `recheck` and `redo` run for real by the console program: the lines they print and
// the queue they leave.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "util/dates.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using kit::Fields;

// Gives each test its own temporary home, fills the ledger there directly, runs the real console
// program against it, and then reads the ledger again to see what the command left behind.
class RequeueCommandsTest : public ::testing::Test {
 protected:
  // The folders must exist before a run: scratch is passed to run_program, and home receives the
  // .env file and the ledger.
  RequeueCommandsTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(home());
    telcon = kit::isolated_program(TELCON_PATH, home());
    telcon.timeout_seconds = 60;
  }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, root / "scratch");
  }
  fs::path home() const { return root / "home"; }
  fs::path ledger_path() const { return home() / "data" / "companies.db"; }
  // Replaces the whole file, so settings from an earlier case in a loop do not linger.
  void write_env(const std::string& text) { std::ofstream(home() / ".env", std::ios::binary) << text; }
  // The ledger is open only while the test writes or reads it, never while telcon runs.
  std::int64_t add(const std::string& name, Fields fields = {}) {
    auto db = store::connect(ledger_path());
    // try_emplace fills in a default only where the caller gave no value, so a test can override
    // status, first_seen or ceo and leave the rest alone.
    fields.try_emplace("status", "미확보");
    fields.try_emplace("first_seen", "2026-01-05");
    fields.try_emplace("ceo", "대표" + name);
    return kit::add_company(db, name, fields);
  }
  // Adds one dated verdict for a company, which is what the masked recheck and the redo tests
  // select by.
  std::int64_t add_finding(std::int64_t company, const std::string& date, const std::string& verdict,
                           const std::string& source = "정밀조회") {
    auto db = store::connect(ledger_path());
    return kit::insert_row(db, "findings",
                           {{"company_id", std::to_string(company)},
                            {"run_date", date},
                            {"source", source},
                            {"verdict", verdict}});
  }
  // Opens the ledger anew on each call, so the row shows what the last telcon run wrote and not an
  // earlier copy.
  store::Company company(std::int64_t id) {
    auto db = store::connect(ledger_path());
    return kit::company_row(db, id);
  }
  std::string value(const std::string& sql) {
    auto db = store::connect(ledger_path());
    return kit::scalar(db, sql);
  }
  // Counts back from the real current date, because telcon runs as a separate process and measures
  // the distance from its own today.
  static std::string days_ago(int n) { return util::add_days(util::today(), -n); }

  kit::TempDir root;
  kit::Program telcon;
};

TEST_F(RequeueCommandsTest, MinimumDaysComeFromTheOptionOrTheSettingsWithTheirFloor) {
  struct Case {
    const char* env;
    std::vector<std::string> extra;
    int days;                   // the distance the command used
    std::vector<int> searched;  // days since the last light check of each company
    int raised;
  };
  // Each row places companies on both sides of the distance. SEARCH_MIN_DAYS=7 is lifted to 14, so
  // of 10, 13, 15 and 20 days the last two qualify. REQUEUE_MIN_DAYS wins over SEARCH_MIN_DAYS and
  // has the same floor, while --min-days wins over both and has none: 5 stays 5. With 0, a company
  // searched today counts too, so all three are raised.
  const Case cases[] = {
      {"", {}, 30, {10, 29, 31, 400}, 2},
      {"SEARCH_MIN_DAYS=40\n", {}, 40, {10, 39, 41}, 1},
      {"SEARCH_MIN_DAYS=7\n", {}, 14, {10, 13, 15, 20}, 2},
      {"SEARCH_MIN_DAYS=40\nREQUEUE_MIN_DAYS=20\n", {}, 20, {10, 19, 21, 30}, 2},
      {"REQUEUE_MIN_DAYS=3\n", {}, 14, {2, 10, 15}, 1},
      {"REQUEUE_MIN_DAYS=60\n", {"--min-days", "5"}, 5, {2, 10, 15}, 2},
      {"", {"--min-days", "0"}, 0, {0, 1, 2}, 3},
  };
  for (const auto& c : cases) {
    // A fresh ledger for each case; companies raised by the case before would otherwise spoil the
    // count.
    fs::remove(ledger_path());
    write_env(c.env);
    for (std::size_t i = 0; i < c.searched.size(); ++i)
      add("업체" + std::to_string(i), {{"last_light", days_ago(c.searched[i])}});
    // The limit of 10 is above the number of companies in any case, so the notice about too few
    // matches is printed each time.
    std::vector<std::string> args = {"requeue", "10"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(args);
    ASSERT_EQ(r.exit_code, 0) << c.env << r.err;
    EXPECT_EQ(r.out, "[안내] 조건에 맞는 업체가 " + std::to_string(c.raised) +
                         "곳뿐입니다. (네이버·구글로 검색한 지 " + std::to_string(c.days) +
                         "일이 안 된 업체는 제외)\n미확보 " + std::to_string(c.raised) +
                         "곳을 정밀 조회 대기로 올렸습니다.\n")
        << c.env;
    // Counts the rows in the ledger as well, so the printed number is checked against what was
    // really queued.
    EXPECT_EQ(
        value(
            "SELECT COUNT(*) FROM companies WHERE needs_detail = 1 AND detail_reason = '재조회(구글 추가)'"),
        std::to_string(c.raised))
        << c.env;
  }
}

// One match is enough to fill a limit of 1, so the notice about too few companies must be absent;
// the exact comparison of the output proves it.
TEST_F(RequeueCommandsTest, AFullLimitPrintsNoNoticeAndTheNewestComeFirst) {
  add("오래된", {{"first_seen", "2025-01-01"}});
  const auto newer = add("새것", {{"first_seen", "2026-03-01"}});
  const auto r = run({"requeue", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "미확보 1곳을 정밀 조회 대기로 올렸습니다.\n");
  // The company first seen in 2026 is taken before the one from 2025 when no order is given.
  EXPECT_EQ(company(newer).needs_detail, 1);
  EXPECT_EQ(company(newer).detail_reason, "재조회(구글 추가)");

  // With the order reversed the remaining place goes to the 2025 company, which the first run left
  // unraised.
  const auto old = run({"requeue", "1", "--order", "old"});
  EXPECT_EQ(old.out, "미확보 1곳을 정밀 조회 대기로 올렸습니다.\n");
  EXPECT_EQ(value("SELECT needs_detail FROM companies WHERE name = '오래된'"), "1");
}

TEST_F(RequeueCommandsTest, DateFormsAndListPartSelectTheCompanies) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> raised;  // names, sorted
  };
  // Both ends of a date range are included: 2024.10.01 to 20250630 takes B and C, which lie
  // exactly on the ends. In a list part the underscore stands for itself: 20261015_2 must not
  // match D's 2026101502, as it would if it were an SQL LIKE wildcard. Letter case is ignored, so
  // SEOUL finds seoul_1 and Seoul_2026101502.
  const Case cases[] = {
      {{"--from", "2024.10.01", "--to", "20250630"}, {"B", "C"}},
      {{"--from", "2024-10-02"}, {"C", "D"}},
      {{"--to", "2024/10/01"}, {"A", "B"}},
      // Not padded: compared as written, so 2024-1-5 sorts after 2024-01-09 and before 2024-10-01.
      {{"--from", "2024/1/5", "--to", "2025/06/30"}, {"B", "C"}},
      {{"--list", "20261015_2"}, {"C"}},
      {{"--list", "SEOUL"}, {"A", "D"}},
  };
  for (const auto& c : cases) {
    fs::remove(ledger_path());
    add("A", {{"first_seen", "2024-01-09"}, {"source_file", "seoul_1.xlsx"}});
    add("B", {{"first_seen", "2024-10-01"}, {"source_file", "부산.xlsx"}});
    add("C", {{"first_seen", "2025-06-30"}, {"source_file", "거래처_20261015_2.xlsx"}});
    add("D", {{"first_seen", "2025-07-01"}, {"source_file", "Seoul_2026101502.xlsx"}});
    std::vector<std::string> args = {"requeue", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string n = std::to_string(c.raised.size());
    // Searched for inside the output and not compared whole, since fewer than 10 matches also
    // bring the notice in front of this line.
    EXPECT_NE(r.out.find("미확보 " + n + "곳을 정밀 조회 대기로 올렸습니다.\n"), std::string::npos)
        << args[3] << r.out;
    std::string got, want;
    for (const auto& name : c.raised) want += name;
    auto db = store::connect(ledger_path());
    // Sorted by name so the joined string can be compared with the expected names, which the table
    // lists in the same order.
    SQLite::Statement q(db, "SELECT name FROM companies WHERE needs_detail = 1 ORDER BY name");
    while (q.executeStep()) got += q.getColumn(0).getString();
    EXPECT_EQ(got, want) << args[2] << " " << args[3];
  }
}

TEST_F(RequeueCommandsTest, RecheckPrintsRaisedAndMissingNames) {
  // Searched today, yet still raised: naming a company bypasses the minimum distance that requeue
  // applies.
  const auto a = add("가나상사", {{"last_light", util::today()}});
  // This company is in the ledger, but its excluded status makes recheck list it among the names
  // not found.
  add("마바", {{"status", "제외"}});
  auto r = run({"recheck", "가나상사", "마바", "없는회사"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "1곳을 정밀 조회 대기로 올렸습니다. 장부에 없음: 마바, 없는회사 이제 run 을 실행하세요.\n");
  EXPECT_EQ(company(a).detail_reason, "재조회(지정)");

  // Naming a company that is already waiting counts it again, and without missing names that part
  // of the line disappears.
  r = run({"recheck", "가나상사"});
  EXPECT_EQ(r.out, "1곳을 정밀 조회 대기로 올렸습니다. 이제 run 을 실행하세요.\n");

  // No names, or a masked count of 0, is not an error: the command prints nothing and exits with
  // 0.
  r = run({"recheck"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  r = run({"recheck", "--masked", "0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(RequeueCommandsTest, MaskedRecheckTakesSinceAsEightDigitsAndRunsBeforeNames) {
  // Both masked companies ended as unconfirmed, eight days apart, so a --since date between them
  // separates the two. The third has an unmasked name and no finding, and can only be raised by
  // being named.
  const auto early = add("이른", {{"ceo", "김*수"}});
  add_finding(early, "2026-10-20", "미확인");
  const auto late = add("늦은", {{"ceo", "박*"}});
  add_finding(late, "2026-10-28", "미확인");
  const auto named = add("지정");

  // The date 20261027 lies between the findings of 10-20 and 10-28, so one company is raised. The
  // expected text also fixes the order: the masked line first, then the line for the named
  // company.
  auto r = run({"recheck", "--masked", "5", "--since", "20261027", "지정"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "대표자가 가려진 채 미확인으로 끝난 업체 1곳을 정밀 조회 대기로 올렸습니다. 이제 run --light 0 "
            "--detail 1 을 "
            "실행하세요.\n1곳을 정밀 조회 대기로 올렸습니다. 이제 run 을 실행하세요.\n");
  EXPECT_EQ(company(late).detail_reason, "재조회(가려진 대표자)");
  EXPECT_EQ(company(early).needs_detail, 0);
  EXPECT_EQ(company(named).detail_reason, "재조회(지정)");

  // A date after both findings still prints the line, with a count of 0.
  r = run({"recheck", "--masked", "5", "--since", "20261101"});
  EXPECT_EQ(r.out,
            "대표자가 가려진 채 미확인으로 끝난 업체 0곳을 정밀 조회 대기로 올렸습니다. 이제 run --light 0 "
            "--detail 1 을 "
            "실행하세요.\n");
  // Without a date the earlier finding qualifies too. The count is 1 and not 2, because the later
  // company was already raised by the first run.
  r = run({"recheck", "--masked", "5"});
  EXPECT_EQ(r.out,
            "대표자가 가려진 채 미확인으로 끝난 업체 1곳을 정밀 조회 대기로 올렸습니다. 이제 run --light 0 "
            "--detail 1 을 "
            "실행하세요.\n");
  EXPECT_EQ(company(early).detail_reason, "재조회(가려진 대표자)");
}

TEST_F(RequeueCommandsTest, RedoOfADayResetsOnceAndABadDateIsRefused) {
  const auto found =
      add("가나", {{"status", "확보완료"}, {"phone", "02-3142-7788"}, {"found_at", "2026-10-15"}});
  // The finding carries the same date as found_at, the day that redo is asked to undo.
  add_finding(found, "2026-10-15", "확보완료");
  auto r = run({"redo", "2026-10-15"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "2026-10-15 판정 1곳을 취소하고 정밀 조회 대기로 돌렸습니다. 이제 run 을 실행하세요.\n");
  // Undoing a verdict clears the phone number with the status, while the finding stays in the
  // ledger with a suffix marking it as cancelled.
  EXPECT_EQ(company(found).status, "미확보");
  EXPECT_EQ(company(found).phone, "");
  EXPECT_EQ(value("SELECT verdict FROM findings"), "확보완료(재조회로 취소)");

  // The marked verdict no longer counts as one of that day, so a second redo finds 0 and does not
  // add the suffix twice.
  r = run({"redo", "2026-10-15"});
  EXPECT_EQ(r.out, "2026-10-15 판정 0곳을 취소하고 정밀 조회 대기로 돌렸습니다. 이제 run 을 실행하세요.\n");
  EXPECT_EQ(value("SELECT verdict FROM findings"), "확보완료(재조회로 취소)");

  // Stricter than the other commands: the dotted and eight-digit forms that requeue takes are
  // refused here, as is a day without its leading zero. The message goes to the error stream and
  // nothing to the output.
  for (const char* bad : {"2026.10.15", "20261015", "어제", "2026-10-1"}) {
    r = run({"redo", bad});
    EXPECT_EQ(r.exit_code, 1) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(r.err, std::string("날짜를 2026-10-15 처럼 연-월-일로 적어 주세요: ") + bad + "\n") << bad;
  }
}

TEST_F(RequeueCommandsTest, RunInsideTheRunLock) {
  const auto id = add("가나");
  // The test's own process id is certain to be alive during the runs, so the lock cannot be taken
  // for a stale one.
  std::ofstream(home() / "data" / "run.lock", std::ios::binary) << ::getpid();
  // The first element spells out its type so that the compiler can deduce the list's element type;
  // the bare braces after it could not provide one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"requeue", "5"}, {"recheck", "가나"}, {"redo", "2026-10-15"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_NE(r.err.find("이미 실행 중입니다"), std::string::npos) << args[0];
  }
  // The refusal comes before any change to the ledger: the company named in recheck is still not
  // queued.
  EXPECT_EQ(company(id).needs_detail, 0);
}

}  // namespace
}  // namespace telvane
