// `compare` run for real by the console program against loopback Naver, web, language-model and
// judging-server fakes; the server runs our own rules, so its rule verdicts must equal ours.
#include <fstream>

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "judging/engine.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_llm.h"
#include "kit/fake_naver.h"
#include "kit/fake_web.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "kit/workbook_probe.h"
#include "store/db.h"
#include "store/paths.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
// The fake site, both AI answers and the workbook checks share this number, so they can't drift
// apart.
constexpr const char* kPhone = "02-3142-7788";
constexpr const char* kAddress = "서울특별시 마포구 양화로 12";

// Gives a test its own temporary folders, loopback fakes and a ledger filled with four companies.
// The program runs as a separate process, so the fakes reach it through environment variables, and
// results come back through its output, the workbook and the ledger file. The server has an AI of
// its own besides the local one, which is what lets a test compare the two.
class CompareCommandTest : public ::testing::Test {
 protected:
  CompareCommandTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(home());
    telcon = kit::isolated_program(TELCON_PATH, home());
    telcon.timeout_seconds = 120;
    telcon.env["NAVER_CLIENT_ID"] = "id";
    telcon.env["NAVER_CLIENT_SECRET"] = "secret";
    telcon.env["NAVER_BASE_URL"] = naver.base_url();
    // Compare needs the local AI key and the server token at once; a later test blanks them one by
    // one.
    telcon.env["ANTHROPIC_API_KEY"] = "test-key";
    telcon.env["ANTHROPIC_BASE_URL"] = llm.base_url();
    telcon.env["JUDGE_SERVER_URL"] = server.base_url();
    telcon.env["JUDGE_CLIENT_TOKEN"] = "token";
    telcon.env["FETCH_INTERVAL"] = "0";
    telcon.env["FETCH_ALLOW_PRIVATE"] = "1";  // the fake sites are on loopback

    site.page("/",
              "<html><head><title>가나상사</title></head><body><p>가나상사 홈페이지</p><footer>대표전화 " +
                  std::string(kPhone) + " 대표 홍길동 " + kAddress + "</footer></body></html>");
    // What the local AI answers: a high grade with the phone and homepage that the page above
    // really shows.
    llm.script({kit::FakeLlm::tool_call(kit::report("상", kPhone, "", site.url("/"), site.url("/")))});
    // The server's own AI is scripted with the same finding as the local one, so the two verdicts
    // are expected to agree when the server judges for itself.
    records::AiResult ai;
    ai.match = records::MatchGrade::high;
    ai.phone = kPhone;
    ai.homepage = site.url("/");
    ai.evidence_url = site.url("/");
    ai.reason = "근거 일치";
    ai.matched = std::vector<std::string>{"대표자", "주소"};
    server.ai().set_script({ai});

    auto db = ledger();
    // The rows differ in status and last detail date, the two things compare selects by. Changing
    // a date here changes which company a limit of 1 picks.
    add(db, "가나상사", "홍길동", "확보완료", "2026-10-05");
    add(db, "나다상사", "김철수", "확보완료", "2026-10-01");
    add(db, "다라상사", "이영희", "미확보", "2026-10-09");
    add(db, "마바상사", "박민수", "확보완료", "");  // never detail-checked
    // The other companies get no search answer. That is why 나다상사 later shows up as 근거없음 and still
    // counts as an agreement between both sides.
    naver.web_answer("가나상사 홍길동",
                     {{"가나상사 공식 홈페이지", site.url("/"), "가나상사 대표전화 안내"}});
  }
  fs::path home() const { return root / "home"; }
  // Opens a new connection on each call, so a test reads what the separate process has written to
  // the file.
  SQLite::Database ledger() { return store::connect(home() / "data" / "companies.db"); }
  static void add(SQLite::Database& db, const std::string& name, const std::string& ceo,
                  const std::string& status, const std::string& last_detail) {
    kit::add_company(db, name,
                     {{"ceo", ceo}, {"address", kAddress}, {"status", status}, {"last_detail", last_detail}});
  }
  // Flattens three tables in rowid order into one string, so two dumps can be compared to prove
  // that compare left them unchanged. The separator between columns keeps "ab","c" apart from
  // "a","bc".
  std::string dump() {
    auto db = ledger();
    std::string out;
    for (const char* t : {"companies", "findings", "seen_urls"}) {
      SQLite::Statement q(db, std::string("SELECT * FROM ") + t + " ORDER BY rowid");
      while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "\x1f";
        out += "\n";
      }
    }
    return out;
  }
  // Reads the workbook's path from the program's output: it starts after the marker and ends
  // before the next line break. Without the marker the path is empty.
  static fs::path result_path(const std::string& out) {
    const std::string marker = "비교 결과: ";
    const auto at = out.find(marker);
    if (at == std::string::npos) return {};
    return store::u8path(out.substr(at + marker.size(), out.find('\n', at) - at - marker.size()));
  }
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, root / "scratch");
  }

  // Declared first, so the temporary folder is destroyed after the fakes and the program settings.
  kit::TempDir root;
  kit::FakeNaver naver;
  kit::FakeWebSite site;
  kit::FakeLlm llm;
  kit::FakeJudgeServer server;
  kit::Program telcon;
};

TEST_F(CompareCommandTest, StatusAndLimitChooseTheLatestChecksAndTheWorkbookShowsTheSameVerdicts) {
  const std::string before = dump();
  // The limit of 5 is higher than the number of matches: three companies have this status, and the
  // one without a detail date drops out, which leaves two.
  const auto r = run({"compare", "5", "--status", "확보완료", "--rules-only"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2곳 비교 시작 (네이버 검색 2곳, AI 판단 1회씩)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("② 규칙 판정 같음 2/2\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("※"), std::string::npos) << r.out;

  const fs::path path = result_path(r.out);
  EXPECT_EQ(path.parent_path(), home() / "output");
  EXPECT_TRUE(path.filename().string().ends_with("_판단비교.xlsx")) << path;
  const auto sheets = kit::read_workbook(path);
  // ASSERT rather than EXPECT, because the sheets are indexed right below.
  ASSERT_EQ(sheets.size(), 2u);
  const auto& rows = sheets[0];
  EXPECT_EQ(rows.name, "판단비교");
  EXPECT_EQ(rows.cell(1, 7), "② 서버 규칙 판정(같은 AI 결과)");
  // The latest detail check first; the one never checked and the other status stay out.
  EXPECT_EQ(rows.cell(2, 1), "가나상사");
  EXPECT_EQ(rows.cell(2, 4), kPhone);
  EXPECT_EQ(rows.cell(2, 7), "같음");
  EXPECT_EQ(rows.cell(2, 8), "");
  EXPECT_EQ(rows.cell(3, 1), "나다상사");
  EXPECT_EQ(rows.cell(3, 3), "근거없음");
  // An empty fourth row proves that nothing follows the heading and the two companies.
  EXPECT_EQ(rows.cell(4, 1), "");
  const auto& summary = sheets[1];
  EXPECT_EQ(summary.name, "요약");
  EXPECT_EQ(summary.cell(2, 2), "2/2");
  EXPECT_EQ(summary.cell(3, 2), "생략");
  EXPECT_EQ(summary.cell(4, 1), "규칙 버전");
  EXPECT_EQ(summary.cell(4, 2), judging::RULE_VERSION);
  // With --rules-only the server applies its rules to the result it is sent, so its own AI must
  // stay unused; the summary says 생략 for the same reason.
  EXPECT_EQ(server.ai().calls(), 0);
  EXPECT_EQ(dump(), before);

  // Without a status every open company with a detail check counts; the limit keeps the latest.
  const auto latest = run({"compare", "1", "--rules-only"});
  EXPECT_EQ(latest.exit_code, 0) << latest.out << latest.err;
  EXPECT_NE(latest.out.find("1곳 비교 시작 (네이버 검색 1곳, AI 판단 1회씩)\n"), std::string::npos)
      << latest.out;
  // 다라상사 was checked on 9 October, later than the other three, and its 미확보 status doesn't matter
  // without a filter.
  EXPECT_EQ(kit::read_workbook(result_path(latest.out)).at(0).cell(2, 1), "다라상사");
}

TEST_F(CompareCommandTest, NamedCompaniesAreComparedWithTheServersOwnAiToo) {
  const std::string before = dump();
  // The second name isn't in the ledger. It is left out and the run still succeeds with one
  // company.
  const auto r = run({"compare", "--names", "가나상사", "없는상사"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1곳 비교 시작 (네이버 검색 1곳, AI 판단 2회씩)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("② 규칙 판정 같음 1/1, ③ 서버 AI 판단 같음 1/1\n"), std::string::npos) << r.out;
  const auto sheets = kit::read_workbook(result_path(r.out));
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].cell(2, 9), "같음");
  EXPECT_EQ(sheets[1].cell(3, 2), "1/1");
  // Two AI calls are made for the company: one by the program on its own model and this one by the
  // server.
  EXPECT_EQ(server.ai().calls(), 1);
  EXPECT_EQ(dump(), before);
}

TEST_F(CompareCommandTest, MissingKeysAndAFailedHealthCheckStopBeforeAnySearch) {
  struct Case {
    const char* unset;
    bool healthy;
    std::string message;
  } cases[] = {
      {"ANTHROPIC_API_KEY", true, "비교하려면 이 PC 판단용 ANTHROPIC_API_KEY도 .env에 있어야 합니다."},
      {"JUDGE_CLIENT_TOKEN", true, "JUDGE_CLIENT_TOKEN"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Works on a copy, so a key blanked for one case is back in the next.
    auto program = telcon;
    if (*c.unset) program.env[c.unset] = "";
    // The server is shared by the cases and this reply stays set, so the unhealthy case has to
    // come last.
    if (!c.healthy) server.set_health(kit::Reply::status_only(500));
    const auto r = kit::run_program(program, {"compare"}, root / "scratch");
    EXPECT_EQ(r.exit_code, 1) << c.unset << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(naver.count(), 0u) << c.unset;
    // The output folder may have been created already; what counts is that no workbook is in it.
    EXPECT_FALSE(fs::exists(home() / "output") && !fs::is_empty(home() / "output")) << c.unset;
  }
}

}  // namespace
}  // namespace telvane
