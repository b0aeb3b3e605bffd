// The daily run in a temporary per-user folder against the loopback kit: what it selects,
// which limits it uses, what it writes (ledger, `runs` row, workbook, log) and what it skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "app/commands.h"
#include "app/daily_run.h"
#include "judging/engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_google.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_llm.h"
#include "kit/fake_naver.h"
#include "kit/fake_web.h"
#include "kit/ledger_rows.h"
#include "kit/local_time.h"
#include "kit/log_capture.h"
#include "kit/scoped_env.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "store/paths.h"
#include "util/errors.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using app::RunLimits;
using app::RunOutcome;
using kit::add_company;
using kit::company_row;
using kit::kRunDate;
using kit::NaverWebItem;
using kit::scalar;

using Book = kit::BookTexts;
using kit::read_book;

// The value next to a label in the summary sheet, or "<none>".
std::string summary_value(const Book& book, const std::string& label) {
  // at() throws if the workbook has no 요약 sheet, so that can't pass for a missing label. Writing
  // the bound as i + 1 < size keeps a label in the last cell from reading past the row, and also
  // holds for an empty row, where size() - 1 would wrap around.
  for (const auto& row : book.at("요약"))
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
      if (row[i] == label) return row[i + 1];
  return "<none>";
}

// Looks for a part of a cell's text anywhere in the sheet. A sheet that doesn't exist gives false,
// so a negative check also passes when the sheet was never written.
bool sheet_mentions(const Book& book, const std::string& sheet, const std::string& text) {
  auto it = book.find(sheet);
  if (it == book.end()) return false;
  for (const auto& row : it->second)
    for (const auto& cell : row)
      if (cell.find(text) != std::string::npos) return true;
  return false;
}

// Takes the grade as the Korean word used in answers, such as 상. A word that isn't a grade makes
// value() throw, which stops the test at once.
records::AiResult ai(const std::string& match, std::string phone, std::string homepage) {
  return kit::homepage_ai(records::grade_of_word(match).value(), std::move(phone), std::move(homepage));
}

// Runs the daily job inside the test process, with a temporary home folder, loopback services and
// a clock the tests move by hand. Settings are kept in a map and turned into a real .env file
// whenever config() is called. A test therefore changes the map, and the next run() or ledger()
// picks the change up. Judging is done by the fake server unless a test switches JUDGE_MODE to
// local.
class DailyRunTest : public ::testing::Test {
 protected:
  DailyRunTest() {
    env.unset_settings();
    env.set("TELVANE_HOME", home.path().string());
    // ANTHROPIC_API_KEY is left out on purpose. Server mode runs without it, and the
    // missing-settings test counts on its absence for the local case; tests that judge locally add
    // it themselves.
    settings = {
        {"NAVER_CLIENT_ID", "id"},
        {"NAVER_CLIENT_SECRET", "secret"},
        {"NAVER_BASE_URL", naver.base_url()},
        {"FETCH_ALLOW_PRIVATE", "1"},  // the fake sites are on loopback
        {"JUDGE_MODE", "server"},
        {"JUDGE_SERVER_URL", judge.base_url()},
        {"ANTHROPIC_BASE_URL", llm.base_url()},
        {"PLAY_STORE", "0"},
        {"LIGHT_WORKERS", "2"},
        {"DETAIL_WORKERS", "1"},  // one worker: the scripted AI answers companies in queue order
    };
  }

  // Writes the map to .env and loads it back, so settings take the same road as in real use. The
  // file is truncated first, which makes a key erased from the map really disappear. The local
  // stream named env hides the fixture's member of that name.
  store::Config config() {
    std::ofstream env(home.path() / ".env", std::ios::binary | std::ios::trunc);
    for (const auto& [key, value] : settings) env << key << "=" << value << "\n";
    // The stream must be closed before load_config opens the file, or the last lines could still
    // sit in its buffer.
    env.close();
    auto cfg = store::load_config(home.path() / ".env");
    store::ensure_dirs(cfg);
    return cfg;
  }

  // Opens a new connection through config(), which also creates the folders. Calling this creates
  // the database file, so a test that expects no ledger has to stay away from it.
  SQLite::Database ledger() { return store::connect(config().db_path); }

  // Uses a fresh config on each call but the same fake clock, so time moved by a test carries over
  // into the next run.
  RunOutcome run(RunLimits limits = {}, const app::SideStages& stages = app::default_side_stages()) {
    return app::daily_run(config(), kRunDate, limits, stages, time.clock());
  }

  // A company whose own site shows its phone; Naver's web results point there.
  void world_for(const std::string& name, const std::string& ceo, const std::string& district_address,
                 const std::string& district, kit::FakeWebSite& site, const std::string& phone) {
    // One line serves as body text, footer and search summary, so name, representative, address
    // and phone agree wherever the program looks.
    const std::string line = fmt::format("{} 대표 {} {} 대표전화 {}", name, ceo, district_address, phone);
    site.page("/", "<html><head><title>" + name + "</title></head><body><p>" + line + "</p><footer>" + line +
                       "</footer></body></html>");
    const std::vector<NaverWebItem> items = {{name, site.url("/"), line}};
    // Two queries are answered, name with representative and name with district. The whole-day
    // test relies on this when it expects four web requests for two companies.
    naver.web_answer(name + " " + ceo, items);
    naver.web_answer(name + " " + district, items);
  }

  std::vector<fs::path> workbooks() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(config().output_dir))
      if (e.path().extension() == ".xlsx") out.push_back(e.path());
    // directory_iterator gives no fixed order, and the tests compare this list directly.
    std::sort(out.begin(), out.end());
    return out;
  }

  kit::FakeTime time;
  kit::TempDir home;
  kit::FakeNaver naver;
  kit::FakeWebSite site_a, site_b;
  // Has to stay above judge, whose initializer takes this pointer. The test keeps its own handle
  // on it, to set the answers the server's AI will give.
  std::shared_ptr<kit::ScriptedAi> scripted = std::make_shared<kit::ScriptedAi>();
  kit::FakeJudgeServer judge{scripted};
  kit::FakeLlm llm;
  std::map<std::string, std::string> settings;
  kit::ScopedEnv env;
};

TEST_F(DailyRunTest, MissingRequiredSettingsStopBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> drop;
    std::string judge_mode;
    std::string message;
  };
  const std::string naver_missing = "네이버 검색 키 (설정 마법사 1단계 '네이버 검색 키'에서 입력)";
  // The Naver keys are reported under one name whichever of the two is missing. The local case
  // also lists the Claude key, because the fixture doesn't set it.
  const Case cases[] = {
      {{"NAVER_CLIENT_SECRET"}, "server", "설정이 비어 있습니다: " + naver_missing},
      {{"NAVER_CLIENT_ID"},
       "local",
       "설정이 비어 있습니다: " + naver_missing + " / ANTHROPIC_API_KEY (Claude API 키)"},
  };
  for (const auto& c : cases) {
    // The cases erase keys from the shared map, so it is restored at the end of each round.
    auto saved = settings;
    for (const auto& key : c.drop) settings.erase(key);
    settings["JUDGE_MODE"] = c.judge_mode;
    const auto cfg = config();
    // A list waiting in the input folder shows whether the import had begun: an imported list
    // would have been moved away.
    const fs::path list = cfg.input_dir / store::u8path("1_법인.xlsx");
    kit::write_text_workbook(list,
                             {kit::TextSheet{"S", {{"법인명", "대표이사"}, {"주식회사 가나다", "홍길동"}}}});
    try {
      run();
      // ADD_FAILURE doesn't leave the function, so the checks below still run and the settings are
      // restored for the next case.
      ADD_FAILURE() << "the run went on";
    } catch (const util::OrderlyStop& stop) {
      EXPECT_EQ(stop.what(), c.message);
    }
    // The path comes from cfg and not from ledger(), which would create the very file this line
    // says is missing.
    EXPECT_FALSE(fs::exists(cfg.db_path));
    EXPECT_TRUE(fs::exists(list));
    EXPECT_TRUE(workbooks().empty());
    settings = saved;
  }
  EXPECT_EQ(naver.count(), 0u);
  EXPECT_EQ(judge.count(), 0u);
}

TEST_F(DailyRunTest, WholeDayOnTheJudgingServer) {
  auto cfg = config();
  kit::LogCapture log;
  std::int64_t watched;
  {
    // The inner block closes this connection before the run opens the ledger. The company is the
    // first row, which is why a query below can use id 1.
    auto con = ledger();
    // Due for its light check; its results now name an address never seen.
    watched = add_company(
        con, "가나다소프트",
        {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"next_check", "2026-10-01"}});
  }
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  // A new corporation arrives in a list and is queued for its detail check.
  kit::write_text_workbook(
      cfg.input_dir / "1_법인설립.xlsx",
      {kit::TextSheet{"10월",
                      {{"법인명", "대표이사", "본점소재지"},
                       {"주식회사 라마바테크", "이라마", "서울특별시 서초구 서초대로 2"}}}});
  world_for("주식회사 라마바테크", "이라마", "서울특별시 서초구 서초대로 2", "서초구", site_b, "02-777-8888");
  // Queue order: the new company first, then the watched one.
  scripted->set_script({ai("상", "02-777-8888", site_b.url("/")), ai("상", "02-555-1234", site_a.url("/"))});

  // This test goes through the command instead of the fixture's run(), so that the printed text is
  // covered as well.
  app::CommandContext ctx;
  ctx.config = cfg;
  ctx.run_date = kRunDate;
  std::ostringstream printed;
  ctx.out = &printed;
  ctx.args.command = "run";
  // cmd_run uses the process clock, which is the fake one here.
  ASSERT_EQ(app::cmd_run(ctx), 0);

  auto con = ledger();
  const auto a = company_row(con, watched);
  // One light check noticed the new address and queued the company, and the detail check of the
  // same run then found its phone.
  EXPECT_EQ(a.light_count, 1);
  EXPECT_EQ(a.status, store::FOUND) << scalar(con, "SELECT reason FROM findings WHERE company_id = 1");
  EXPECT_EQ(a.phone, "02-555-1234");
  const auto b_id = std::stoll(scalar(con, "SELECT id FROM companies WHERE name = '주식회사 라마바테크'"));
  EXPECT_EQ(company_row(con, b_id).phone, "02-777-8888");
  // The watched company was searched once: the detail check used the light check's results.
  EXPECT_EQ(naver.requests(kit::kNaverWebPath).size(), 2u + 2u);

  const std::string expected_text =
      "[연락처 조회] 2026-11-02 완료\n"
      "가벼운 확인 1곳 · 정밀 조회 2곳\n"
      "새로 확보 2곳 · 일부 확보 0곳 · 사람 확인 0곳 · 폐업 제외 0곳\n"
      "신규 등록 1곳 · 오류 0건";
  EXPECT_NE(printed.str().find(expected_text + "\n"), std::string::npos) << printed.str();

  SQLite::Statement q(con, "SELECT * FROM runs");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn("run_date").getString(), kRunDate);
  // 10 o'clock is where the fake clock starts.
  EXPECT_EQ(q.getColumn("started_at").getString(), "2026-11-02 10:00:00");
  EXPECT_FALSE(q.getColumn("finished_at").isNull());
  EXPECT_EQ(q.getColumn("imported").getInt(), 1);
  EXPECT_EQ(q.getColumn("light_checked").getInt(), 1);
  EXPECT_EQ(q.getColumn("detail_checked").getInt(), 2);
  EXPECT_EQ(q.getColumn("found").getInt(), 2);
  EXPECT_EQ(q.getColumn("partial").getInt(), 0);
  EXPECT_EQ(q.getColumn("review").getInt(), 0);
  // The stored number of calls is compared with what the fake really received, so an uncounted or
  // doubly counted request shows up.
  EXPECT_EQ(q.getColumn("naver_calls").getInt(), static_cast<int>(naver.count()));
  EXPECT_EQ(q.getColumn("errors").getInt(), 0);
  EXPECT_EQ(q.getColumn("closed").getInt(), 0);
  // Nobody was notified, yet the note says 자동: it records that notifying wasn't switched off, not
  // that a message went out.
  EXPECT_EQ(q.getColumn("notified").getString(), "");
  EXPECT_EQ(q.getColumn("note").getString(), "자동");
  // A second step without a row proves that the run left exactly one record.
  EXPECT_FALSE(q.executeStep());

  const fs::path book_path = cfg.output_dir / store::u8path("2026-11-02_연락처조회결과.xlsx");
  ASSERT_EQ(workbooks(), std::vector<fs::path>{book_path});
  const auto book = read_book(book_path);
  EXPECT_TRUE(sheet_mentions(book, "신규발견", "02-555-1234"));
  EXPECT_TRUE(sheet_mentions(book, "신규발견", "02-777-8888"));
  EXPECT_TRUE(sheet_mentions(book, "조회내역", "라마바테크"));
  EXPECT_EQ(summary_value(book, "실행일"), kRunDate);
  EXPECT_EQ(summary_value(book, "새로 확보(전화)"), "2");
  EXPECT_EQ(summary_value(book, "판단 방식"), "판단 서버");
  EXPECT_EQ(summary_value(book, "판단 규칙 버전"), std::string(judging::RULE_VERSION));
  EXPECT_EQ(summary_value(book, "근거 줄이기 (AI_TRIM)"), "판단 서버에서 정함");
  EXPECT_EQ(summary_value(book, "오판 신고"), "없음");
  EXPECT_EQ(summary_value(book, "010·050 다시 확인"), "대상 없음");
  EXPECT_EQ(summary_value(book, "구글 검색 수(크레딧)"), "미사용");
  EXPECT_EQ(summary_value(book, "구글 중간 링크(goto)"), "미사용");
  EXPECT_EQ(summary_value(book, "AI 판단 생략 (번호 없음)"), "꺼짐");
  // The line about the day's volume is left out altogether when the volume wasn't used up.
  EXPECT_EQ(summary_value(book, "오늘 처리량"), "<none>");

  const std::string text = log.text();
  // The lines are searched for one by one, so their order isn't checked. The one about the judging
  // server stops before the version, which may change without breaking this test.
  for (const std::string& line : std::vector<std::string>{
           "[INFO] ===== 작업 시작 2026-11-02 10:00:00 =====", "[INFO] 1) 리스트 등록: 신규 1곳, 기존 0곳",
           "[INFO] 판단 방식: 판단 서버 - 판단 서버 연결됨 (규칙 ",
           "[INFO] 3) 가벼운 확인 1곳 → 변화 감지 1곳 (오류 0)", "[INFO] 정밀 조회 대상: 2곳\n",
           "[INFO] 4) 정밀 조회 2곳 → 확보 2, 일부 0, 사람확인 0, 폐업 0, AI 생략 0 (오류 0)",
           "[INFO] 7) 결과 저장: " + store::path_text(book_path), "[INFO] ===== 작업 종료 ====="})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(DailyRunTest, LightZeroStillImportsAndWorksTheQueue) {
  auto cfg = config();
  {
    auto con = ledger();
    // Due for a light check, so it would be searched if the limit of zero weren't respected.
    add_company(con, "가나다소프트", {{"next_check", "2026-10-01"}});
    add_company(con, "대기상사", {{"needs_detail", "1"}, {"detail_reason", "재조회(지정)"}});
  }
  kit::write_text_workbook(cfg.input_dir / store::u8path("1_법인.xlsx"),
                           {kit::TextSheet{"S", {{"법인명", "대표이사"}, {"주식회사 새회사", "박새"}}}});
  RunLimits limits;
  // Zero is set explicitly; an empty limit would mean the setting.
  limits.light = 0;
  const auto out = run(limits);
  EXPECT_EQ(out.imported, 1);
  EXPECT_EQ(out.light_checked, 0);
  // The two are the company already waiting and the one that has just arrived in the list, since a
  // new company joins the queue on import.
  EXPECT_EQ(out.detail_checked, 2);
  auto con = ledger();
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '가나다소프트'"), "0");
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE needs_detail = 1"), "0");
  // An imported list is moved to a sub-folder with the run date in front of its name, so the next
  // run doesn't read it again.
  EXPECT_TRUE(
      fs::exists(cfg.input_dir / store::u8path("처리완료") / store::u8path("2026-11-02_1_법인.xlsx")));
}

TEST_F(DailyRunTest, DueCompaniesFollowTheSearchSpacingRuleAndTheLimit) {
  // With one place to give away, the first run shows who stands at the head of the line.
  settings["DAILY_LIGHT_LIMIT"] = "1";
  std::map<std::string, std::int64_t> ids;
  {
    auto con = ledger();
    // The rows differ in the dates and states that decide about a light check. Light checks 20
    // days old and detail checks 10 days old are too recent, 31 days is enough, and a company
    // already queued for detail isn't searched twice.
    const auto add = [&](const std::string& name, kit::Fields f) { ids[name] = add_company(con, name, f); };
    add("이십일전", {{"next_check", "2026-10-01"}, {"last_light", "2026-10-13"}});     // 20 days ago
    add("삼십일일전", {{"next_check", "2026-10-20"}, {"last_light", "2026-10-02"}});   // 31 days ago
    add("정밀십일전", {{"next_check", "2026-10-01"}, {"last_detail", "2026-10-23"}});  // detail 10 days ago
    add("미래", {{"next_check", "2026-11-03"}});                                       // not yet due
    add("제외", {{"next_check", "2026-10-01"}, {"status", std::string(store::EXCLUDED)}});
    add("법인확인", {{"next_check", "2026-10-01"}, {"status", std::string(store::CORP_CHECK)}});
    add("대기중", {{"next_check", "2026-10-01"}, {"needs_detail", "1"}});
    // Three due: the earliest due date wins, the younger entry first on a tie.
    add("오래된", {{"next_check", "2026-10-05"}, {"first_seen", "2025-01-01"}});
    add("새것", {{"next_check", "2026-10-05"}, {"first_seen", "2026-06-01"}});
  }
  settings["MAX_DETAIL_PER_RUN"] = "0";
  const auto out = run();
  EXPECT_EQ(out.light_checked, 1);
  auto con = ledger();
  std::vector<std::string> checked;
  SQLite::Statement q(con, "SELECT name FROM companies WHERE light_count > 0 ORDER BY name");
  while (q.executeStep()) checked.push_back(q.getColumn(0).getString());
  // 새것 and 오래된 share the earliest due date, and the later first_seen decides between them. 삼십일일전
  // is allowed too, but its due date is 15 days later.
  EXPECT_EQ(checked, (std::vector<std::string>{"새것"}));

  // Later the same day the others that are due come; the 20-day one and the one detail-checked
  // 10 days ago stay out however long their due date has passed.
  settings["DAILY_LIGHT_LIMIT"] = "100";
  time.clock().advance(3600);
  run();
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '이십일전'"), "0");
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '정밀십일전'"), "0");
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '삼십일일전'"), "1");
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '오래된'"), "1");
  // Still 1 after the second run: a company checked earlier in the day doesn't come round again.
  EXPECT_EQ(scalar(con, "SELECT light_count FROM companies WHERE name = '새것'"), "1");
  for (const char* never : {"미래", "제외", "법인확인", "대기중"})
    EXPECT_EQ(scalar(con, fmt::format("SELECT light_count FROM companies WHERE name = '{}'", never)), "0")
        << never;
}

TEST_F(DailyRunTest, DetailShareByEngineAndLimit) {
  struct Case {
    const char* what;
    std::string judge_mode;
    std::optional<int> detail;
    int expected_checked;
    int expected_limit;
  };
  // MAX_DETAIL_PER_RUN is 1 in all three cases. Judging on the server doesn't use it: without
  // --detail the limit is SERVER_RUN_MAX, so the three companies are all checked, and --detail 2
  // leaves one waiting. On this PC the setting holds and two are left.
  const Case cases[] = {
      {"server without --detail", "server", std::nullopt, 3, app::SERVER_RUN_MAX},
      {"server with --detail 2", "server", 2, 2, 2},
      {"this PC keeps the setting", "local", std::nullopt, 1, 1},
  };
  settings["MAX_DETAIL_PER_RUN"] = "1";
  settings["ANTHROPIC_API_KEY"] = "key";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings["JUDGE_MODE"] = c.judge_mode;
    {
      auto con = ledger();
      // Starts each case with exactly three waiting companies, whatever the case before has left.
      con.exec("DELETE FROM companies");
      for (int i = 0; i < 3; ++i)
        add_company(con, fmt::format("대기{}", i),
                    {{"needs_detail", "1"}, {"detail_reason", "재조회(지정)"}});
    }
    RunLimits limits;
    limits.detail = c.detail;
    const auto out = run(limits);
    EXPECT_EQ(out.detail_checked, c.expected_checked);
    EXPECT_EQ(out.detail_limit, c.expected_limit);
    auto con = ledger();
    // What the limit cuts off must stay queued: 3 - 2 = 1 for the second case and 3 - 1 = 2 for
    // the third.
    EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE needs_detail = 1"),
              std::to_string(3 - c.expected_checked));
    // A later run on the same day puts the time into its workbook's name, so the clock moves on
    // between cases.
    time.clock().advance(60);
  }
}

TEST_F(DailyRunTest, SecondRunOfTheDayWritesItsOwnWorkbook) {
  std::int64_t a, b;
  {
    auto con = ledger();
    a = add_company(con, "가나다소프트",
                    {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"needs_detail", "1"}});
  }
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  world_for("라마바상사", "이라마", "서울특별시 서초구 서초대로 2", "서초구", site_b, "02-777-8888");
  scripted->set_script({ai("상", "02-555-1234", site_a.url("/"))});
  const auto first = run();
  EXPECT_EQ(first.found, 1);

  {
    // The second company is added after the first run has finished, so its find can belong to the
    // second run alone.
    auto con = ledger();
    b = add_company(con, "라마바상사",
                    {{"ceo", "이라마"}, {"address", "서울특별시 서초구 서초대로 2"}, {"needs_detail", "1"}});
  }
  // The script is replaced and not extended: the answer for the first company must not be given to
  // this one.
  scripted->set_script({ai("상", "02-777-8888", site_b.url("/"))});
  time.clock().advance(2 * 3600);
  const auto second = run();
  EXPECT_EQ(second.found, 1);

  const auto books = workbooks();
  ASSERT_EQ(books.size(), 2u);
  ASSERT_TRUE(first.workbook && second.workbook);
  EXPECT_EQ(store::path_text(first.workbook->filename()), "2026-11-02_연락처조회결과.xlsx");
  const std::string second_name = store::path_text(second.workbook->filename());
  ASSERT_EQ(second_name.size(), std::string("2026-11-02_120000_연락처조회결과.xlsx").size()) << second_name;
  // The date and an underscore take 11 bytes, the time takes positions 11 to 16, and the fixed
  // ending starts at 17. Just the hour is compared, which leaves room for minutes and seconds that
  // pass during the run.
  EXPECT_EQ(second_name.substr(0, 11), "2026-11-02_");
  EXPECT_EQ(second_name.substr(11, 2), "12");  // two hours after the first run's 10 o'clock
  EXPECT_EQ(second_name.substr(17), "_연락처조회결과.xlsx");

  const auto book = read_book(*second.workbook);
  EXPECT_TRUE(sheet_mentions(book, "신규발견", "라마바상사"));
  // A workbook lists what its own run found. The first company is still 확보완료 in the ledger but was
  // reported in the morning's file.
  EXPECT_FALSE(sheet_mentions(book, "신규발견", "가나다소프트"));
  EXPECT_EQ(summary_value(book, "새로 확보(전화)"), "1");
  EXPECT_TRUE(sheet_mentions(read_book(*first.workbook), "신규발견", "가나다소프트"));
  auto con = ledger();
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM runs WHERE finished_at IS NOT NULL"), "2");
  (void)a;
  (void)b;
}

TEST_F(DailyRunTest, RunWhoseWorkbookFailedHandsItsFindsToTheNextRun) {
  {
    auto con = ledger();
    add_company(con, "가나다소프트",
                {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"needs_detail", "1"}});
  }
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  world_for("라마바상사", "이라마", "서울특별시 서초구 서초대로 2", "서초구", site_b, "02-777-8888");
  scripted->set_script({ai("상", "02-555-1234", site_a.url("/"))});

  // The output folder cannot be made: a file stands where its parent folder should be.
  auto blocked = config();
  std::ofstream(home.path() / "blocker") << "x";
  // Changed on this copy and passed to daily_run directly, because run() would load the config
  // again and lose it.
  blocked.output_dir = home.path() / "blocker" / "out";
  try {
    app::daily_run(blocked, kRunDate, {}, app::default_side_stages(), time.clock());
    FAIL() << "the run must fail";
  } catch (const std::runtime_error& e) {
    // The message has to name the path, so that a user can see which folder is in the way.
    EXPECT_NE(std::string(e.what()).find(store::path_text(home.path() / "blocker")), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("저장할 수 없습니다"), std::string::npos) << e.what();
  }
  {
    auto con = ledger();
    // The find itself was saved before the workbook failed. The company has therefore left the
    // queue and won't be checked again soon, so the next run has to take it from the ledger or it
    // would appear in no workbook.
    EXPECT_EQ(scalar(con, "SELECT status FROM companies WHERE name = '가나다소프트'"), store::FOUND);
    add_company(con, "라마바상사",
                {{"ceo", "이라마"}, {"address", "서울특별시 서초구 서초대로 2"}, {"needs_detail", "1"}});
  }
  scripted->set_script({ai("상", "02-777-8888", site_b.url("/"))});
  time.clock().advance(2 * 3600);
  const auto second = run();
  ASSERT_TRUE(second.workbook);
  const auto book = read_book(*second.workbook);
  EXPECT_TRUE(sheet_mentions(book, "신규발견", "가나다소프트"));
  EXPECT_TRUE(sheet_mentions(book, "신규발견", "라마바상사"));

  // Once reported, the finds are not repeated by the run after.
  {
    auto con = ledger();
    add_company(con, "사아자물산", {{"ceo", "김사아"}, {"address", "서울특별시 중구 세종대로 3"}});
    // The run that succeeded also marks the failed one as reported; that mark keeps the finds from
    // being listed a third time.
    EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM runs WHERE reported = 0"), "0");
  }
  time.clock().advance(3600);
  const auto third = run();
  // The third run may have nothing to write, so a missing workbook is accepted. If there is one,
  // it must not repeat the earlier finds.
  if (third.workbook) {
    const auto later = read_book(*third.workbook);
    EXPECT_FALSE(sheet_mentions(later, "신규발견", "가나다소프트"));
    EXPECT_FALSE(sheet_mentions(later, "신규발견", "라마바상사"));
  }
}

TEST_F(DailyRunTest, FailedEngineCheckSkipsTheDetailCheckAndKeepsTheQueue) {
  // The health reply fails before any company is judged, so the run goes on without its detail
  // step.
  judge.set_health(kit::Reply::status_only(500));
  auto cfg = config();
  kit::LogCapture log;
  // Four starting points: already in the queue, due for a light check, stuck on an old AI error,
  // and closed with the same old error.
  std::int64_t queued, due, requeued, excluded;
  {
    auto con = ledger();
    queued = add_company(con, "대기상사", {{"needs_detail", "1"}, {"detail_reason", "신규"}});
    due = add_company(
        con, "가나다소프트",
        {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"next_check", "2026-10-01"}});
    // An old unreadable AI answer sends its company back to the queue, once.
    requeued = add_company(con, "오류상사", {{"next_check", "2026-12-01"}});
    excluded = add_company(con, "폐업상사",
                           {{"status", std::string(store::EXCLUDED)}, {"next_check", "9999-12-31"}});
    // Both get the same unreadable answer from the past, so what happens to them differs by their
    // status alone.
    for (auto id : {requeued, excluded})
      con.exec(
          fmt::format("INSERT INTO findings (company_id, run_date, source, verdict, reason) VALUES ({}, "
                      "'2026-10-01', '정밀조회', '미확인', 'AI 응답 해석 실패: JSON 아님')",
                      id));
  }
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  const auto out = run();

  EXPECT_EQ(out.light_checked, 1);
  // The light check doesn't depend on the server. It still spots the change and puts the company
  // in the queue for a later run.
  EXPECT_EQ(out.flagged, 1);
  EXPECT_EQ(out.detail_checked, 0);
  // Neither endpoint is called, so no work is sent to a server that has reported an error.
  EXPECT_EQ(judge.count("/v1/scan"), 0u);
  EXPECT_EQ(judge.count("/v1/judge"), 0u);
  auto con = ledger();
  for (auto id : {queued, due, requeued}) EXPECT_EQ(company_row(con, id).needs_detail, 1);
  // A reason already stored is kept; the skipped run doesn't overwrite why the company was
  // waiting.
  EXPECT_EQ(company_row(con, queued).detail_reason, "신규");
  EXPECT_EQ(company_row(con, requeued).detail_reason, "재조회(AI 오류)");
  EXPECT_EQ(company_row(con, excluded).needs_detail, 0);
  // Both old findings are rewritten, the closed company's too. With the old wording gone, the next
  // run doesn't find them again and the repair happens once.
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM findings WHERE reason = '[이전 버전 AI 오류] 재조회 예약'"),
            "2");
  EXPECT_EQ(scalar(con, "SELECT detail_checked || '|' || light_checked FROM runs"), "0|1");

  const std::string text = log.text();
  for (const std::string& line : std::vector<std::string>{
           "[INFO] 이전 AI 오류로 판단하지 못한 1곳을 다시 정밀 조회 대기로 돌렸습니다.",
           "[INFO] 판단 방식: 판단 서버 - 판단 서버 오류 HTTP 500",
           "[WARNING] 정밀 조회를 건너뜀 (대상 업체는 정밀 조회 대기로 남아 다음 실행에서 처리): 판단 서버 "
           "오류 HTTP 500",
           "[INFO] 4) 정밀 조회 0곳 → 확보 0, 일부 0, 사람확인 0, 폐업 0, AI 생략 0 (오류 0)",
           "[INFO] 7) 오늘 새로 찾은 업체가 없어 결과 파일을 만들지 않았습니다."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The light check changed the queue but found no phone and no detail check ran, so there is
  // nothing to put into a workbook.
  EXPECT_TRUE(workbooks().empty());
}

TEST_F(DailyRunTest, SideStagesRunAtTheirStepsAndFeedTheRecord) {
  {
    auto con = ledger();
    add_company(con, "대기상사", {{"needs_detail", "1"}, {"detail_reason", "재조회(지정)"}});
  }
  std::vector<std::string> order;
  // The fake counts requests over both rounds, so the count at the start of the round is
  // subtracted.
  std::size_t naver_before = 0;
  std::optional<app::NotifyRequest> asked;
  app::SideStages stages;
  stages.public_data = [&](app::StageContext& s) {
    // Writes down what the stage could see when it was called. Zeros for engine and searches mean
    // that public data comes before the engine is set up and before the first search.
    order.push_back(
        fmt::format("public engine={} naver={}", int{s.engine != nullptr}, naver.count() - naver_before));
  };
  stages.feedback = [&](app::StageContext& s) {
    // By this step the engine has been checked and a fetcher exists; a stage that needs them can't
    // be moved ahead of that point.
    order.push_back(fmt::format("feedback ok={} fetcher={}", int{s.engine_ok}, int{s.fetcher != nullptr}));
    return app::FeedbackStageResult{"오판 신고 보냄 3건"};
  };
  stages.verify = [&](app::StageContext&) {
    order.push_back("verify");
    // Four numbers checked and one removed. These must come back in the ledger row, in the message
    // and in the summary sheet.
    return app::VerifyStageResult{4, 1};
  };
  stages.closure = [&](app::StageContext&) { order.push_back("closure"); };
  stages.notify = [&](app::StageContext&, const app::NotifyRequest& r) {
    order.push_back("notify");
    asked = r;
    // The stage returns the channels that were reached, and the run joins them with a comma for
    // the ledger. It is called even with no_notify set, and has to respect the flag itself.
    return r.no_notify ? std::vector<std::string>{} : std::vector<std::string>{"텔레그램", "메일"};
  };

  for (bool no_notify : {true, false}) {
    SCOPED_TRACE(no_notify);
    order.clear();
    naver_before = naver.count();
    RunLimits limits;
    limits.no_notify = no_notify;
    const auto out = run(limits, stages);
    // Comparing the list as a whole pins the order and also shows that no stage ran twice.
    EXPECT_EQ(order, (std::vector<std::string>{"public engine=0 naver=0", "feedback ok=1 fetcher=1", "verify",
                                               "closure", "notify"}));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->no_notify, no_notify);
    // The message sent is the same text that run() returns, so the message and the outcome can't
    // differ.
    EXPECT_EQ(asked->text, out.notification);
    EXPECT_EQ(asked->workbook.has_value(), out.workbook.has_value());
    EXPECT_NE(out.notification.find("\n사라진 010·050 1개 지움"), std::string::npos) << out.notification;

    auto con = ledger();
    // Both rounds write to the same ledger, so the newest row is the one to read.
    SQLite::Statement q(con,
                        "SELECT verified, num_removed, notified, note FROM runs ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 4);
    EXPECT_EQ(q.getColumn(1).getInt(), 1);
    EXPECT_EQ(q.getColumn(2).getString(), no_notify ? "" : "텔레그램, 메일");
    EXPECT_EQ(q.getColumn(3).getString(), no_notify ? "화면" : "자동");
    ASSERT_TRUE(out.workbook);  // the detail check list makes a workbook even without finds
    const auto book = read_book(*out.workbook);
    EXPECT_EQ(summary_value(book, "010·050 다시 확인"), "4개 → 지움 1개");
    EXPECT_EQ(summary_value(book, "오판 신고"), "오판 신고 보냄 3건");
    // Removes the day's file so that the second round starts under the same conditions and can use
    // the plain name again.
    fs::remove(*out.workbook);
    // The first round emptied the queue. Without this the second one would check nobody and the
    // workbook it asserts might not be written.
    con.exec("UPDATE companies SET needs_detail = 1");
    time.clock().advance(60);
  }
}

TEST_F(DailyRunTest, UsedUpServerVolumeLeavesTheRestForTomorrow) {
  auto cfg = config();
  kit::LogCapture log;
  {
    auto con = ledger();
    add_company(con, "가나다소프트",
                {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"needs_detail", "1"}});
    add_company(con, "라마바상사",
                {{"ceo", "이라마"}, {"address", "서울특별시 서초구 서초대로 2"}, {"needs_detail", "1"}});
  }
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  world_for("라마바상사", "이라마", "서울특별시 서초구 서초대로 2", "서초구", site_b, "02-777-8888");
  // The server answers that its daily volume is used up, which is not the same as a broken server:
  // the run ends normally and says so.
  judge.script_judge({kit::FakeJudgeServer::daily_cap()});
  const auto out = run();
  // Companies that got no verdict count as errors and not as checks, so the message shows 0
  // checked beside 2 errors.
  EXPECT_EQ(out.detail_checked, 0);
  EXPECT_EQ(out.detail_errors, 2);
  EXPECT_EQ(out.notification,
            "[연락처 조회] 2026-11-02 완료\n"
            "가벼운 확인 0곳 · 정밀 조회 0곳\n"
            "새로 확보 0곳 · 일부 확보 0곳 · 사람 확인 0곳 · 폐업 제외 0곳\n"
            "신규 등록 0곳 · 오류 2건\n"
            "오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다");
  // The warning appears once for the run, although two companies are affected.
  EXPECT_EQ(
      log.count("[WARNING] 오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다 (남은 업체는 "
                "'정밀 조회 대기'로 둠)"),
      1);
  auto con = ledger();
  // Both stay in the queue, which is what makes the promise to go on tomorrow true.
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE needs_detail = 1"), "2");
  EXPECT_EQ(scalar(con, "SELECT errors FROM runs"), "2");
}

TEST_F(DailyRunTest, HomepageOnlyFindsAreCountedButLeftOutWithoutShowPartial) {
  std::int64_t id;
  {
    auto con = ledger();
    id = add_company(con, "가나다소프트",
                     {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"needs_detail", "1"}});
  }
  // The site names the company but shows no number.
  const std::string line = "가나다소프트 대표 홍길동 서울특별시 강남구 테헤란로 1";
  site_a.page("/", "<html><head><title>가나다소프트</title></head><body><p>" + line + "</p></body></html>");
  naver.web_answer("가나다소프트 홍길동", {{"가나다소프트", site_a.url("/"), line}});
  // A high grade with a homepage but no phone is what leads to the partial status.
  scripted->set_script({ai("상", "", site_a.url("/"))});
  for (const char* show : {"0", "1"}) {
    SCOPED_TRACE(show);
    settings["SHOW_PARTIAL"] = show;
    const auto out = run();
    {
      auto con = ledger();
      ASSERT_EQ(company_row(con, id).status, store::PARTIAL) << scalar(con, "SELECT reason FROM findings");
      // Puts the company back to where it began, so the second round finds the same homepage as
      // something new. The connection is closed again before the workbook is looked at.
      con.exec("UPDATE companies SET needs_detail = 1, status = '미확보', homepage = ''");
    }
    // The setting changes what the sheet lists, not what is counted: both rounds report one
    // partial find.
    EXPECT_EQ(out.partial, 1);
    EXPECT_EQ(out.found, 0);
    ASSERT_TRUE(out.workbook);  // the list of detail checks is not empty
    const auto book = read_book(*out.workbook);
    EXPECT_EQ(sheet_mentions(book, "신규발견", "가나다소프트"), std::string(show) == "1");
    EXPECT_EQ(summary_value(book, "일부 확보(홈페이지)"), "1");
    fs::remove(*out.workbook);
    time.clock().advance(60);
  }
}

TEST_F(DailyRunTest, SummaryFollowsTheEngineAndTheSettings) {
  kit::FakeGoogle google;
  world_for("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "강남구", site_a, "02-555-1234");
  llm.script(
      {kit::FakeLlm::tool_call(kit::report("상", "02-555-1234", "", site_a.url("/"), site_a.url("/")))});
  // This version differs from the built-in one, so the summary shows whose rules were used: the
  // server's in server mode and the program's own in local mode.
  judge.set_health(kit::Reply::json(R"({"rule_version": "2099.01.01-1"})"));
  // A company whose own site shows no number at all.
  const std::string bare = "라마바상사 대표 이라마 서울특별시 서초구 서초대로 2";
  site_b.page("/", "<html><head><title>라마바상사</title></head><body><p>" + bare + "</p></body></html>");
  naver.web_answer("라마바상사 이라마", {{"라마바상사", site_b.url("/"), bare}});
  // Says which company waits for a detail check: one whose site lacks a number, one whose site
  // shows it, or none.
  enum class Queue { no_number, phone_found, none };
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
    Queue queue;
    std::map<std::string, std::string> pairs;
  };
  const std::string google_on = "SERPER_API_KEY";
  // In the first case the missing number makes the AI step be skipped, so one skip is counted and
  // no tokens are used. In the second the fake model answers, and its tokens appear. 미사용 means
  // that Google has no key; in the third case a key exists but nobody is queued, so the sheet
  // shows 0 instead.
  const Case cases[] = {
      {"this PC, trimming and skipping on, no Google",
       {{"JUDGE_MODE", "local"}, {"AI_TRIM", "1"}, {"AI_SKIP_NO_PHONE", "1"}},
       Queue::no_number,
       {{"판단 방식", "이 PC"},
        {"근거 줄이기 (AI_TRIM)", "켜짐"},
        {"AI 판단 생략 (번호 없음)", "1"},
        {"판단 규칙 버전", std::string(judging::RULE_VERSION)},
        {"Claude 입력 토큰", "0"},
        {"구글 검색 수(크레딧)", "미사용"},
        {"구글 중간 링크(goto)", "미사용"}}},
      {"this PC with Google, resolving off",
       {{"JUDGE_MODE", "local"},
        {"AI_TRIM", "0"},
        {"AI_SKIP_NO_PHONE", "0"},
        {google_on, "g"},
        {"GOOGLE_RESOLVE", "0"}},
       Queue::phone_found,
       {{"판단 방식", "이 PC"},
        {"근거 줄이기 (AI_TRIM)", "꺼짐"},
        {"AI 판단 생략 (번호 없음)", "꺼짐"},
        {"Claude 입력 토큰", "120"},
        {"Claude 출력 토큰", "40"},
        {"구글 검색 수(크레딧)", "1"},
        {"구글 중간 링크(goto)", "0건 → 실제 주소 확인 0건 (GOOGLE_RESOLVE 꺼짐: 요약만 사용)"}}},
      {"judging server, its own rule version, resolving on",
       {{"JUDGE_MODE", "server"}, {"AI_TRIM", "1"}, {google_on, "g"}, {"GOOGLE_RESOLVE", "1"}},
       Queue::none,
       {{"판단 방식", "판단 서버"},
        {"근거 줄이기 (AI_TRIM)", "판단 서버에서 정함"},
        {"판단 규칙 버전", "2099.01.01-1"},
        {"구글 검색 수(크레딧)", "0"},
        {"구글 중간 링크(goto)", "0건 → 실제 주소 확인 0건"}}},
  };
  settings["ANTHROPIC_API_KEY"] = "key";
  settings["SERPER_BASE_URL"] = google.base_url();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases add keys such as the Google one, which would leak into later cases if the map
    // weren't restored.
    auto saved = settings;
    for (const auto& [key, value] : c.settings) settings[key] = value;
    {
      auto con = ledger();
      con.exec("DELETE FROM companies");
      if (c.queue == Queue::no_number)
        add_company(con, "라마바상사",
                    {{"ceo", "이라마"}, {"address", "서울특별시 서초구 서초대로 2"}, {"needs_detail", "1"}});
      if (c.queue == Queue::phone_found)
        add_company(con, "가나다소프트",
                    {{"ceo", "홍길동"}, {"address", "서울특별시 강남구 테헤란로 1"}, {"needs_detail", "1"}});
      // Registered by today's import but never searched: the workbook is written for it alone.
      add_company(con, "법인확인상사",
                  {{"status", std::string(store::CORP_CHECK)},
                   {"next_check", "9999-12-31"},
                   {"updated_at", kRunDate}});
    }
    const auto out = run();
    ASSERT_TRUE(out.workbook);
    const auto book = read_book(*out.workbook);
    for (const auto& [label, value] : c.pairs) EXPECT_EQ(summary_value(book, label), value) << label;
    // The company put in for the workbook's sake has its own line in the summary, and its status
    // keeps it from being searched.
    EXPECT_EQ(summary_value(book, "법인 확인 필요(조회 안 함)"), "1");
    auto con = ledger();
    // The ledger row and the sheet must hold the same token counts. The expected text is built
    // from the sheet, so this works for zero as well as for real counts.
    EXPECT_EQ(scalar(con, "SELECT input_tokens || '|' || output_tokens FROM runs ORDER BY id DESC LIMIT 1"),
              summary_value(book, "Claude 입력 토큰") + "|" + summary_value(book, "Claude 출력 토큰"));
    fs::remove(*out.workbook);
    settings = saved;
    time.clock().advance(60);
  }
}

TEST_F(DailyRunTest, RepairsBeforeTheEngineAreLogged) {
  for (const char* review_homepage : {"0", "1"}) {
    SCOPED_TRACE(review_homepage);
    settings["REVIEW_HOMEPAGE"] = review_homepage;
    auto cfg = config();
    kit::LogCapture log;
    const std::string dummy_line =
        "[INFO] '02-000-0000' 같은 자리채움 번호로 저장된 1곳을 지우고 다시 조회합니다.";
    const std::string demote_line =
        "[INFO] 설정에서 끈 종류의 사람확인 1곳을 '미확보'로 돌렸습니다 (다음 주기에 다시 찾음).";
    // Lines are counted before and after the run and the difference is checked, so lines captured
    // earlier don't disturb the result.
    const int dummy_before = log.count(dummy_line), demote_before = log.count(demote_line);
    std::int64_t dummy, review;
    {
      auto con = ledger();
      con.exec("DELETE FROM companies");
      // Both companies have their next check in 2027, so no ordinary step of the run is due for
      // them and a change must come from a repair.
      dummy = add_company(
          con, "자리채움상사",
          {{"status", std::string(store::FOUND)}, {"phone", "02-000-0000"}, {"next_check", "2027-01-01"}});
      review = add_company(con, "홈페이지만상사",
                           {{"status", std::string(store::REVIEW)},
                            {"homepage", "https://home.example"},
                            {"next_check", "2027-01-01"}});
      // Records that the company was put up for human review because of its homepage alone, the
      // kind that REVIEW_HOMEPAGE switches.
      con.exec(
          fmt::format("INSERT INTO findings (company_id, run_date, source, verdict, reason) VALUES ({}, "
                      "'2026-10-01', '정밀조회', '{}', '홈페이지만 확인')",
                      review, store::REVIEW));
    }
    RunLimits limits;
    limits.detail = 0;  // keep the repaired company in the queue to look at it
    run(limits);
    auto con = ledger();
    const auto d = company_row(con, dummy);
    // The placeholder number is cleared and the company queued in one go; clearing alone would
    // leave it without a phone until 2027.
    EXPECT_EQ(d.phone, "");
    EXPECT_EQ(d.needs_detail, 1);
    EXPECT_EQ(d.detail_reason, "재조회(가짜 번호)");
    EXPECT_EQ(log.count(dummy_line) - dummy_before, 1);
    const bool off = std::string(review_homepage) == "0";
    // With the setting off the waiting review is turned back to 미확보 and logged. With it on the row
    // stays as it is and the log says nothing.
    EXPECT_EQ(company_row(con, review).status, off ? store::UNFOUND : store::REVIEW);
    EXPECT_EQ(log.count(demote_line) - demote_before, off ? 1 : 0);
    time.clock().advance(60);
  }
}

TEST(WorkbookPath, TimeSuffixOnlyWhenTheDayFileExists) {
  kit::TempDir dir;
  const auto first = app::detail::workbook_path(dir.path(), "2026-11-02", "2026-11-02 09:05:07");
  EXPECT_EQ(first, dir.path() / store::u8path("2026-11-02_연락처조회결과.xlsx"));
  // An existing file is what triggers the longer name. The time 09:05:07 is then written as
  // 090507, since colons aren't allowed in Windows file names.
  std::ofstream(first) << "x";
  EXPECT_EQ(app::detail::workbook_path(dir.path(), "2026-11-02", "2026-11-02 09:05:07"),
            dir.path() / store::u8path("2026-11-02_090507_연락처조회결과.xlsx"));
}

}  // namespace
}  // namespace telvane
