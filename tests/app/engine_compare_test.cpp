// The engine comparison in process: the views and rows of the answers, and compare_engines on
// loopback Naver, web and judging-server fakes with the server running our own rules.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "app/engine_compare.h"
#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_naver.h"
#include "kit/fake_web.h"
#include "kit/ledger_home.h"
#include "kit/recording_clock.h"
#include "sources/fetcher.h"
#include "sources/naver.h"

namespace telvane {
namespace {

constexpr const char* kPhone = "02-3142-7788";
constexpr const char* kAddress = "서울특별시 마포구 양화로 12";

// Wraps a verdict as an answer that was really given, as opposed to the skipped form; the second
// part of Decided stays unset.
records::AnswerEnvelope decided(records::Verdict v) {
  records::AnswerEnvelope a;
  a.form = records::AnswerEnvelope::Decided{std::move(v), std::nullopt};
  return a;
}

// A found company with a high match, where only the phone and its source vary. The other fields
// keep their defaults, which the view shows as empty cells.
records::Verdict verdict(const std::string& phone, const std::string& phone_src) {
  records::Verdict v;
  v.status = store::CompanyStatus::FOUND;
  v.match = records::MatchGrade::high;
  v.phone = phone;
  v.phone_src = phone_src;
  return v;
}

// Three situations must stay apart in the first cell: a null pointer for no answer at all, an
// answer whose AI step was skipped, and a decided verdict that found nothing.
TEST(AnswerView, NoAnswerSkippedAndUndecidedStatusesHaveTheirWords) {
  EXPECT_EQ(app::answer_view(nullptr), (app::AnswerView{"근거없음", "", "", "", "", "", ""}));
  records::AnswerEnvelope skipped;
  skipped.form = records::AnswerEnvelope::Skipped{};
  EXPECT_EQ(app::answer_view(&skipped), (app::AnswerView{"AI생략", "", "", "", "", "", ""}));
  records::Verdict none;
  none.phone_src = "";
  const auto undecided = decided(none);
  EXPECT_EQ(app::answer_view(&undecided)[0], "미확인");
  EXPECT_EQ(app::answer_view(&undecided)[1], "없음");
  const auto found = decided(verdict(kPhone, "홈페이지"));
  EXPECT_EQ(app::answer_view(&found), (app::AnswerView{"확보완료", "상", kPhone, "", "", "홈페이지", ""}));
}

TEST(CompareViews, NamesEveryDifferingKeyInOrder) {
  const app::AnswerView a{"확보완료", "상", kPhone, "", "", "홈페이지", ""};
  struct Case {
    app::AnswerView b;
    // Positions in the view to compare; an empty list compares the whole view. With {0, 2, 3} a
    // change of match from 상 to 중 at position 1 goes unreported.
    std::vector<int> only;
    std::string want;
  } cases[] = {
      {a, {}, "같음"},
      {{"확보완료", "상", kPhone, "", "", "기업정보사이트", ""},
       {},
       "다름: phone_src 홈페이지→기업정보사이트"},
      {{"일부확보", "중", kPhone, "010-1111-2222", "", "홈페이지", ""},
       {},
       "다름: status 확보완료→일부확보, match 상→중, mobile →010-1111-2222"},
      // ①–③ looks at status, phone and mobile only.
      {{"확보완료", "중", kPhone, "", "http://x", "", ""}, {0, 2, 3}, "같음"},
      {{"사람확인필요", "상", "", "", "", "", ""},
       {0, 2, 3},
       "다름: status 확보완료→사람확인필요, phone 02-3142-7788→"},
  };
  // The arrow has the first view's value on its left and the second's on its right, so an empty
  // side shows a value that appeared or vanished.
  for (const auto& c : cases) EXPECT_EQ(app::compare_views(a, c.b, c.only), c.want);
}

TEST(ComparisonRow, HoldsNineCellsAndLeavesTheThirdEmptyWhenNotAsked) {
  store::Company c;
  c.name = "가나상사";
  c.ceo = "홍길동";
  const auto none = app::answer_view(nullptr);
  // Two missing answers count as equal, so cell 6 says 같음, while a null third answer leaves cells
  // 7 and 8 empty instead of claiming a match.
  EXPECT_EQ(app::comparison_row(c, none, none, nullptr),
            (sheets::CompareRow{"가나상사", "홍길동", "근거없음", "", "", "", "같음", "", ""}));
  const app::AnswerView first{"확보완료", "상", kPhone, "", "", "홈페이지", ""};
  const app::AnswerView third{"일부확보", "중", "", "010-1111-2222", "", "", ""};
  const auto row = app::comparison_row(c, first, first, &third);
  // The third answer has no phone but a mobile number, and its summary must still show that
  // number.
  EXPECT_EQ(row[7], "일부확보  010-1111-2222");
  // Match and phone_src differ between these two views as well, but the last cell compares only
  // status, phone and mobile, so neither is named.
  EXPECT_EQ(row[8], "다름: status 확보완료→일부확보, phone 02-3142-7788→, mobile →010-1111-2222");
}

// Turns five ledger tables into one text, so that equality before and after a comparison shows
// that no row was added, removed or changed in them. Row order is fixed by rowid, and the
// separator after each cell keeps "ab","c" apart from "a","bc".
std::string dump(SQLite::Database& db) {
  std::string out;
  for (const char* t : {"companies", "findings", "seen_urls", "calls", "num_checks"}) {
    SQLite::Statement q(db, std::string("SELECT * FROM ") + t + " ORDER BY rowid");
    out += std::string("# ") + t + "\n";
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "\x1f";
      out += "\n";
    }
  }
  return out;
}

// Runs the same company through the local engine and through the fake judging server. Both sides
// read one fake page and have the same scripted AI result, so a difference in a row has to come
// from the judging and not from the evidence or the AI.
class CompareEnginesTest : public kit::LedgerHome {
 protected:
  CompareEnginesTest() {
    evidence.max_pages = 2;
    site.page("/",
              "<html><head><title>가나상사</title></head><body><p>가나상사 홈페이지</p>"
              "<footer>대표전화 " +
                  std::string(kPhone) + " 대표 홍길동 " + kAddress + "</footer></body></html>");
    records::AiResult ai;
    ai.match = records::MatchGrade::high;
    ai.phone = kPhone;
    ai.homepage = site.url("/");
    ai.evidence_url = site.url("/");
    ai.reason = "홈페이지 하단 대표전화";
    ai.matched = std::vector<std::string>{"대표자", "주소"};
    // The local script and the server's script are separate objects with their own call counters,
    // which lets the tests tell which side asked its AI.
    local_ai->set_script({ai});
    server.ai().set_script({ai});
  }
  // Adds the company together with the search answer that leads to the fake page. The answer is
  // registered for the exact query of name and CEO, so a company with another name or CEO would
  // not get this link.
  std::int64_t gana() {
    const auto id =
        add_company("가나상사", {{"ceo", "홍길동"}, {"address", kAddress}, {"last_detail", "2026-10-01"}});
    naver.web_answer("가나상사 홍길동",
                     {{"가나상사 공식 홈페이지", site.url("/"), "가나상사 대표전화 안내"}});
    return id;
  }
  // Passes the fixture's ledger, clients and engines on unchanged; with_ai decides whether the
  // third answer, the one with the server's own AI, is asked for.
  std::vector<sheets::CompareRow> compare(const std::vector<store::Company>& companies, bool with_ai) {
    return app::compare_engines(con(), evidence, switches, {naver_client, fetcher, nullptr, local, remote},
                                companies, with_ai);
  }

  // Members are built in the order they are declared. The fakes, the clock and the scripted AI
  // must stay above the clients and engines, whose initialisers already use their addresses or
  // refer to them.
  kit::FakeNaver naver;
  kit::FakeWebSite site;
  kit::FakeJudgeServer server;
  kit::RecordingClock clock;
  sources::NaverClient naver_client{"id", "secret", naver.base_url(), 100, 5, clock};
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5.0, 0.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
  std::shared_ptr<kit::ScriptedAi> local_ai = std::make_shared<kit::ScriptedAi>();
  judging::LocalEngine local{local_ai};
  judging::RemoteEngine remote{judging::RemoteEngineOptions{server.base_url(), "token", 10, ""}};
  pipeline::EvidenceOptions evidence;
  records::Options switches;
};

TEST_F(CompareEnginesTest, TheServersRulesGiveTheSameVerdictAndTheLedgerStays) {
  const auto id = gana();
  const auto empty = add_company("다라상사", {{"last_detail", "2026-10-02"}});
  // Taken after both companies are in, so the later comparison sees only what compare_engines
  // itself might write.
  const std::string before = dump(con());

  const auto rows = compare({company(id), company(empty)}, true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "가나상사");
  EXPECT_EQ(rows[0][3], kPhone);
  EXPECT_EQ(rows[0][6], "같음");
  EXPECT_EQ(rows[0][8], "같음");
  // With AI allowed the third answer is present, and its summary carries the phone number that the
  // server's own AI returned.
  EXPECT_NE(rows[0][7].find(kPhone), std::string::npos);
  // This company has no CEO and no registered search answer, so it ends without evidence. The
  // counts below show that it costs no AI call and no request to the server.
  EXPECT_EQ(rows[1], (sheets::CompareRow{"다라상사", "", "근거없음", "", "", "", "같음", "", ""}));
  // ① one AI call here; ② on ①'s AI result and ③ with the server's own AI.
  EXPECT_EQ(local_ai->calls(), 1);
  EXPECT_EQ(server.ai().calls(), 1);
  EXPECT_EQ(server.judge_bodies().size(), 2u);
  EXPECT_EQ(dump(con()), before);
}

TEST_F(CompareEnginesTest, RulesOnlyLeavesTheLastCellsEmptyAndNoServerAiRuns) {
  const auto id = gana();
  // Without AI the second answer is still asked, which is why one judging request remains below
  // while the server's AI stays at zero.
  const auto rows = compare({company(id)}, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][6], "같음");
  EXPECT_EQ(rows[0][7], "");
  EXPECT_EQ(rows[0][8], "");
  EXPECT_EQ(server.ai().calls(), 0);
  EXPECT_EQ(server.judge_bodies().size(), 1u);
}

TEST_F(CompareEnginesTest, EvidenceWithoutANumberIsSkippedOnBothSidesAndThirdIsNotAsked) {
  // With this switch on, evidence that holds no phone number is not worth an AI call, and the
  // answer takes the skipped form.
  switches.ai_skip_no_phone = true;
  const auto id = add_company("가나상사", {{"ceo", "홍길동"}, {"address", kAddress}});
  // Replaces the fixture's page, which shows a phone number; the search snippet below has none
  // either, or the skip would not happen.
  site.page("/", "<html><body><p>가나상사 홈페이지 준비 중</p></body></html>");
  naver.web_answer("가나상사 홍길동", {{"가나상사 공식 홈페이지", site.url("/"), "가나상사 소개"}});
  const auto rows = compare({company(id)}, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "AI생략");
  EXPECT_EQ(rows[0][6], "같음");
  // An empty cell means not asked. Had the third answer been requested, this cell would hold a
  // comparison and there would be two judging requests.
  EXPECT_EQ(rows[0][8], "");
  EXPECT_EQ(local_ai->calls(), 0);
  EXPECT_EQ(server.ai().calls(), 0);
  EXPECT_EQ(server.judge_bodies().size(), 1u);
}

}  // namespace
}  // namespace telvane
