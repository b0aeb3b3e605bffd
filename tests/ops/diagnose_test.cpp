// The company diagnosis against loopback Naver, web and AI fakes: every stage's lines, the saved
// text, the judgement with and without an engine, and a ledger left exactly as it was.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_naver.h"
#include "kit/fake_web.h"
#include "kit/ledger_home.h"
#include "kit/recording_clock.h"
#include "ops/diagnose.h"
#include "records/judging.h"
#include "sources/fetcher.h"
#include "sources/naver.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
// The fake homepage's footer prints this number and the scripted judge answers with it, so the
// answer is backed by a page the diagnosis has really read.
constexpr const char* kPhone = "02-3142-7788";
// Stands both in the ledger row and in the local search answer, which is what makes the local
// result match. Its district, 마포구, also becomes part of the second web query.
constexpr const char* kAddress = "서울특별시 마포구 양화로 12";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every row of every table, as text: what "unchanged" is checked against.
std::string dump(SQLite::Database& db) {
  // The names are gathered before any table is read and sorted, so two dumps of the same ledger
  // list the tables in the same order.
  std::vector<std::string> tables;
  {
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.executeStep()) tables.push_back(q.getColumn(0).getString());
  }
  std::string out;
  for (const auto& t : tables) {
    // A table name cannot be a bound parameter, so it is quoted into the text. Ordering by rowid
    // keeps the rows in a fixed order, and needs tables that have one.
    SQLite::Statement q(db, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
    out += "# " + t + "\n";
    while (q.executeStep()) {
      // The separator keeps column borders visible: "ab","c" and "a","bc" would otherwise give the
      // same text.
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "\x1f";
      out += "\n";
    }
  }
  return out;
}

// Joins a temporary ledger with fake search and web servers. The constructor body runs after all
// members are built, so it can already fill the site and the options; a test then adds companies
// and search answers and calls run().
class DiagnoseTest : public kit::LedgerHome {
 protected:
  DiagnoseTest() {
    // Matches the second answer in answer_searches(), which must be listed as excluded.
    options.noise_domains = {"noise.example"};
    options.max_pages = 3;
    // The saved text goes to the test home's own log folder, where the first test looks for it.
    options.log_dir = cfg.log_dir;
    // The footer carries a phone to be found and a mail address that must not reach the output.
    site.page("/",
              "<html><head><title>가나상사</title></head><body><p>가나상사에 오신 것을 환영합니다</p>"
              "<footer>대표전화 " +
                  std::string(kPhone) + "\n문의 sales@gana.example</footer></body></html>");
  }
  // Calling this twice with different representatives gives two companies sharing one name, told
  // apart in the output by the 대표 part of their heading.
  std::int64_t gana(const std::string& ceo = "홍길동") {
    return add_company("가나상사", {{"ceo", ceo}, {"address", kAddress}});
  }
  void answer_searches() {
    // One result for each outcome: accepted and opened, excluded as a noise site, excluded because
    // the company name is missing, and accepted without opening the page. Only this exact query is
    // answered, so '가나상사 마포구' finds nothing.
    naver.web_answer("가나상사 홍길동",
                     {{"가나상사 공식 홈페이지", site.url("/"), "가나상사 대표전화 안내"},
                      {"가나상사 소식 모음", "https://noise.example/gana", "가나상사 기사"},
                      {"다른 회사 이야기", "https://other.example/x", "상관없는 글"},
                      {"가나상사 블로그", "https://blog.naver.com/gana/1", "가나상사 후기"}});
    naver.local_answer("가나상사", {{"가나상사", "", "서울특별시 마포구 서교동 1", kAddress, "도매", ""}});
  }
  // Returns what was printed and leaves the saved file's path in `saved`, which each run
  // overwrites. Without an engine the diagnosis stops before the AI stage.
  std::string run(const std::vector<std::string>& names, judging::Engine* engine = nullptr) {
    std::ostringstream out;
    saved = ops::diagnose(con(), options, {naver_client, fetcher, engine}, names, out);
    return out.str();
  }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  kit::FakeNaver naver;
  kit::FakeWebSite site;
  kit::RecordingClock clock;
  // Takes its address from `naver` and its time from `clock`. Members are initialised in
  // declaration order, so both have to stay declared above it.
  sources::NaverClient naver_client{"id", "secret", naver.base_url(), 100, 5, clock};
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5.0, 0.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
  ops::DiagnoseOptions options;
  fs::path saved;
};

TEST_F(DiagnoseTest, ShowsEveryStageAndSavesTheSameText) {
  const auto id = gana();
  // This earlier finding is what the 기록 line of the ledger stage is printed from.
  kit::insert_row(con(), "findings",
                  {{"company_id", std::to_string(id)},
                   {"run_date", "2026-10-01"},
                   {"source", "정밀조회"},
                   {"verdict", "미확보"},
                   {"reason", "근거 부족"}});
  answer_searches();
  // Taken after all setup, so a difference at the end can only come from the diagnosis itself.
  const std::string before = dump(con());

  const auto out = run({"가나상사"});
  // Each entry is searched for on its own, so their order is not checked. Some stop early, as at
  // "다음확인=", where the rest of the line is not part of the check. The three calls are two web
  // queries and one local query.
  const std::vector<std::string> expected = {
      "### 가나상사 / 대표 홍길동 / 서울특별시 마포구 양화로 12\n",
      "[장부] 상태=미확보 정밀조회대기=1(신규) 정밀조회횟수=0 마지막정밀조회= 다음확인=",
      "   기록 2026-10-01 정밀조회 → 미확보 : 근거 부족\n",
      "[네이버 웹문서] 검색어 '가나상사 홍길동' → 4건\n",
      "    1. [채택] 가나상사 공식 홈페이지 | " + site.url("/") + "\n       요약: 가나상사 대표전화 안내\n",
      "    2. [제외(잡음 사이트)] 가나상사 소식 모음 | https://noise.example/gana\n",
      "    3. [제외(상호 없음)] 다른 회사 이야기 | https://other.example/x\n",
      "    4. [채택] 가나상사 블로그 | https://blog.naver.com/gana/1 [페이지는 열지 않는 사이트]\n",
      "[네이버 웹문서] 검색어 '가나상사 마포구' → 0건\n",
      "[네이버 지역] 검색어 '가나상사' → 1건\n   - [채택] 가나상사 | 주소 서울특별시 마포구 양화로 12 (주소 "
      "일치 ",
      "[공공데이터] 적재 0건 중 일치: 없음\n",
      "[열어 볼 홈페이지 후보] " + site.url("/"),
      "   - " + site.url("/") + "\n     결과: 성공  JS전용=아니오 제목='가나상사'\n",
      "     찾은 전화: 02-3142-7788\n",
      "[판정] 근거가 있어 실제 실행이라면 AI 판단 단계로 넘어감 (--ai 를 붙이면 여기서 실행)\n",
      "네이버 호출 3회\n",
      "\n진단 결과를 저장했습니다: " + saved.string() + "\n",
  };
  for (const auto& part : expected) EXPECT_TRUE(has(out, part)) << "missing: " << part << "\n---\n" << out;
  // The page does contain an address, so the note together with the missing text shows that it was
  // left out and not merely overlooked.
  EXPECT_TRUE(has(out, "(이메일 생략)")) << out;
  EXPECT_FALSE(has(out, "sales@gana.example")) << out;
  EXPECT_FALSE(has(out, "Claude 토큰")) << out;
  EXPECT_TRUE(out.starts_with("===== 진단 ")) << out;

  // The saved text holds every printed line but the closing notice; it lives in the log folder.
  EXPECT_EQ(saved.parent_path(), cfg.log_dir);
  EXPECT_TRUE(saved.filename().string().starts_with("진단_"));
  // An exact comparison: the file ends without a line break, so the first of the two added here
  // closes its last line and the second makes the blank line before the notice.
  EXPECT_EQ(read_file(saved) + "\n\n진단 결과를 저장했습니다: " + saved.string() + "\n", out);
  EXPECT_EQ(dump(con()), before);
}

TEST_F(DiagnoseTest, AMissingNameIsReportedAndASharedNameDiagnosesEveryCompany) {
  gana("홍길동");
  gana("김철수");
  // The ledger holds "가나상사" without the prefix, so finding both companies through "(주)가나상사" shows
  // that the lookup does not need the stored spelling.
  const auto out = run({"없는상사", "(주)가나상사"});
  EXPECT_TRUE(has(out, "\n### 없는상사: 장부에 없음 (상호 철자를 확인하세요)\n")) << out;
  EXPECT_TRUE(has(out, "### 가나상사 / 대표 홍길동 /")) << out;
  EXPECT_TRUE(has(out, "### 가나상사 / 대표 김철수 /")) << out;
  // The output follows the order of the names given, including the one that was not found.
  EXPECT_LT(out.find("없는상사"), out.find("### 가나상사"));
  // Nothing found anywhere: the judge is not even mentioned as a next step.
  EXPECT_TRUE(has(out, "[판정] 근거가 하나도 없어 AI를 부르지 않음")) << out;
}

TEST_F(DiagnoseTest, WithAnEngineTheVerdictAndTokensAreShownAndTheLedgerStays) {
  gana();
  answer_searches();
  records::AiResult ai;
  ai.match = records::MatchGrade::high;
  ai.phone = kPhone;
  ai.homepage = site.url("/");
  ai.evidence_url = site.url("/");
  ai.reason = "홈페이지 하단 대표전화";
  // A script of one answer. It already has a phone number, so no further page is asked for and one
  // call is enough.
  auto judge = std::make_shared<kit::ScriptedAi>(std::vector<records::AiResult>{ai});
  judging::LocalEngine engine(judge);
  const std::string before = dump(con());

  const auto out = run({"가나상사"}, &engine);
  EXPECT_EQ(judge->calls(), 1);
  EXPECT_TRUE(has(out, "[AI 판단] {")) << out;
  EXPECT_TRUE(has(out, "홈페이지 하단 대표전화")) << out;
  // The version comes from the constant, so raising it does not break this test.
  EXPECT_TRUE(has(out, "[최종 판정 · 규칙 " + std::string(judging::RULE_VERSION) + "] 상태=")) << out;
  EXPECT_TRUE(has(out, "대표=02-3142-7788(")) << out;
  EXPECT_TRUE(has(out, "\n   판단 근거: ")) << out;
  // With one call made, the token totals are those of that single call.
  EXPECT_TRUE(has(out, "\nClaude 토큰: 입력 100, 출력 30\n네이버 호출 3회\n")) << out;
  EXPECT_EQ(dump(con()), before);
}

// The judge names a homepage it has not seen and no number: the diagnosis opens that page and
// asks again, as the detail check would; a page that cannot be read is decided on the first
// answer without another AI call. Both engines, the server one against the loopback fake.
TEST_F(DiagnoseTest, APageTheJudgeAsksForIsOpenedAndJudgedAgain) {
  const std::string contact = site.url("/contact");
  // The phone stays empty and the homepage is a page no search result pointed to; together these
  // trigger the extra look.
  records::AiResult first;
  first.match = records::MatchGrade::high;
  first.homepage = contact;
  first.evidence_url = site.url("/");
  first.reason = "연락처 페이지에 번호가 있을 것";
  // Copied from the first answer, so match grade and homepage stay equal and only phone, evidence
  // and reason tell which answer was used.
  records::AiResult second = first;
  second.phone = "02-3142-9900";
  second.evidence_url = contact;
  second.reason = "연락처 페이지 대표번호";

  struct Case {
    const char* what;
    bool remote;
    bool page_there;
  };
  const std::vector<Case> cases = {
      {"this PC, page read", false, true},
      {"this PC, page gone", false, false},
      {"judging server, page read", true, true},
      {"judging server, page gone", true, false},
  };
  // Set up once for all four cases. This works because a diagnosis leaves the ledger alone, which
  // the dump at the end of each round confirms.
  gana();
  answer_searches();
  for (const auto& c : cases) {
    if (c.page_there)
      site.page("/contact",
                "<html><head><title>연락처</title></head><body>대표번호 02-3142-9900</body></html>");
    else
      site.page("/contact", "<html><body>없는 페이지</body></html>", "text/html; charset=utf-8", 404);
    // New for each case, so the call count starts at zero and the script at its first answer. Both
    // engines draw on this one object, so the count holds whichever is used.
    auto ai = std::make_shared<kit::ScriptedAi>(std::vector<records::AiResult>{first, second});
    kit::FakeJudgeServer server(ai);
    judging::RemoteEngineOptions remote_options;
    remote_options.base_url = server.base_url();
    judging::RemoteEngine remote(remote_options);
    judging::LocalEngine local(ai);
    // The cast gives both branches the type Engine*; pointers to two different derived classes
    // have no common type.
    judging::Engine* engine = c.remote ? static_cast<judging::Engine*>(&remote) : &local;
    const std::string before = dump(con());

    const auto out = run({"가나상사"}, engine);
    const std::string asked = "[AI 판단] 홈페이지를 더 열어 보라는 응답: " + contact + "\n";
    // Fatal on failure, because the position is the starting point for the later searches.
    const auto asked_at = out.find(asked);
    ASSERT_NE(asked_at, std::string::npos) << c.what << "\n" << out;
    // One AI call more only when the page was read.
    EXPECT_EQ(ai->calls(), c.page_there ? 2 : 1) << c.what;
    if (c.page_there) {
      const auto read = ai->evidences();
      ASSERT_EQ(read.size(), 2u) << c.what;
      bool seen = false;
      // Both conditions count: the page has to be in the second evidence and to have been read
      // successfully.
      for (const auto& page : read[1].pages) seen = seen || (page.url == contact && page.ok);
      EXPECT_TRUE(seen) << c.what << ": the second look reads the opened page";
    }
    // With the page gone, the first answer is the one that gets judged and printed.
    const records::AiResult& used = c.page_there ? second : first;
    const auto judged_at = out.find("[AI 판단] " + records::to_json_text(used) + "\n");
    EXPECT_NE(judged_at, std::string::npos) << c.what << "\n" << out;
    EXPECT_LT(asked_at, judged_at) << c.what;
    const auto final_at = out.find("[최종 판정 · 규칙 ", asked_at);
    ASSERT_NE(final_at, std::string::npos) << c.what << "\n" << out;
    // Cut at the line break, so that a number printed elsewhere in the output cannot satisfy the
    // checks below.
    const std::string final_line = out.substr(final_at, out.find('\n', final_at) - final_at);
    if (c.page_there)
      EXPECT_TRUE(has(final_line, "대표=02-3142-9900(")) << c.what << "\n" << final_line;
    else
      EXPECT_TRUE(has(final_line, "대표=()")) << c.what << "\n" << final_line;
    // Holds in both cases: the named homepage is kept in the verdict even when it answered 404.
    EXPECT_TRUE(has(final_line, "홈페이지=" + contact)) << c.what << "\n" << final_line;
    EXPECT_EQ(dump(con()), before) << c.what;
  }
}

TEST_F(DiagnoseTest, AnEngineErrorIsPrintedAndTheNextCompanyIsStillJudged) {
  gana("홍길동");
  gana("김철수");
  answer_searches();
  // The second company searches under its own representative's name, which answer_searches() does
  // not cover.
  naver.web_answer("가나상사 김철수", {{"가나상사 공식 홈페이지", site.url("/"), "가나상사 대표전화 안내"}});
  records::AiResult ai;
  ai.match = records::MatchGrade::high;
  ai.phone = kPhone;
  ai.evidence_url = site.url("/");
  auto judge = std::make_shared<kit::ScriptedAi>(std::vector<records::AiResult>{ai});
  // Makes one call fail, the first company's, and leaves the scripted answer for the second.
  judge->fail_next();
  judging::LocalEngine engine(judge);

  const auto out = run({"가나상사"}, &engine);
  EXPECT_TRUE(has(out, "[AI 판단] 오류: AI 응답 해석 실패 (자세한 내용은 logs\\ai_오류.log)")) << out;
  const auto second = out.find("### 가나상사 / 대표 김철수");
  ASSERT_NE(second, std::string::npos) << out;
  // Searching from the second heading on makes sure that the verdict found is not the first
  // company's.
  EXPECT_NE(out.find("[최종 판정 · 규칙 ", second), std::string::npos) << out;
}

TEST_F(DiagnoseTest, ARefusedLocalKeyIsShownAsSkipped) {
  gana();
  // The refusal is shown as skipped and then as 0 results, so the stage still prints its usual
  // line.
  naver.local_sequence({kit::Reply::status_only(401, "{\"errorCode\":\"024\"}")});
  const auto out = run({"가나상사"});
  EXPECT_TRUE(has(out, "[네이버 지역] 인증 실패로 건너뜀\n[네이버 지역] 검색어 '가나상사' → 0건\n")) << out;
}

}  // namespace
}  // namespace telvane
