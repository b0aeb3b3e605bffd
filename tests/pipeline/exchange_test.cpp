// The judging exchange of one company on the loopback kit: what reaches the judge (asserted on
// the fake judging server's request bodies), the page read at the judge's request, the
// shared-number tokens, and what a stopped engine or missing evidence costs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/stage_options.h"
#include "gather_world.h"
#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"
#include "pipeline/exchange.h"

namespace telvane {
namespace {

using kit::web_item;
using nlohmann::json;
using pipeline::SearchResult;
using testing::html_page;

// The word must be a grade that grade_of_word knows, because value() is taken without a check; the
// tests here pass only 상 and 중. Reason and matched are fixed, since no test here asserts on them.
records::AiResult ai(std::string match, std::string phone, std::string homepage) {
  records::AiResult r;
  r.match = records::grade_of_word(match).value();
  r.phone = std::move(phone);
  r.homepage = std::move(homepage);
  r.reason = "근거 일치";
  r.matched = std::vector<std::string>{"대표자", "주소"};
  return r;
}

// One scripted AI stands behind both kinds of engine: the fake server is built on it for the
// remote engine, and tests hand it straight to a LocalEngine. scripted->calls() therefore counts
// AI calls on either path, while server.count() tells whether the remote path was used at all.
class ExchangeTest : public ::testing::Test, public testing::World {
 protected:
  // The engine is built in the body because it needs the server's address, and by then every
  // member has been initialised.
  ExchangeTest() {
    judging::RemoteEngineOptions o;
    o.base_url = server.base_url();
    o.timeout = 5;
    remote = std::make_unique<judging::RemoteEngine>(o, nullptr, clock);
  }

  // A null cached pointer means there are no earlier search results, so the exchange spends its
  // own Naver search. Company lookups go through the ledger's reader connection.
  pipeline::DetailOutcome run(judging::Engine& engine, const store::Company& co, const SearchResult* cached) {
    return pipeline::detail_one(app::exchange_options(cfg), naver, fetcher, engine, ledger.reader(), co,
                                cached, google.get());
  }

  // Cached results naming the company's home page on site A.
  SearchResult home_on_a(const std::string& line) {
    // The line is the page's only paragraph, so a number written in it reaches the evidence
    // through the page read and not through the search result, whose own text holds no number.
    site_a.page("/", html_page("가나다소프트", {line}));
    SearchResult cached;
    cached.web = {web_item("가나다소프트 공식", site_a.url("/"), "가나다소프트")};
    return cached;
  }

  // Declaration order matters: the server's initialiser takes scripted, and remote comes last so
  // that it is destroyed before the server it talks to.
  std::shared_ptr<kit::ScriptedAi> scripted = std::make_shared<kit::ScriptedAi>();
  kit::FakeJudgeServer server{scripted};
  std::unique_ptr<judging::RemoteEngine> remote;
};

TEST_F(ExchangeTest, StoppedEngineFailsBeforeAnySearch) {
  auto co = company();
  auto cached = home_on_a("가나다소프트 02-555-1234");
  // The null entry stands for the local engine, which is created afresh inside the loop.
  for (judging::Engine* engine : std::initializer_list<judging::Engine*>{remote.get(), nullptr}) {
    judging::LocalEngine local(scripted);
    judging::Engine& e = engine ? *engine : local;
    e.disable("사용 기간 만료");
    try {
      run(e, co, &cached);
      // Reached only when run returns normally; the message tells which of the two engines did so.
      ADD_FAILURE() << (engine ? "server" : "local") << ": no failure";
    } catch (const pipeline::EngineStopped& err) {
      EXPECT_STREQ(err.what(), "판단 서버 사용 중단: 사용 기간 만료");
    }
    // Also without cached results: no Naver search either.
    EXPECT_THROW(run(e, co, nullptr), pipeline::EngineStopped);
  }
  // The counters are read after both engines and both kinds of call. The cached results point at a
  // page on site A, so a zero there shows that the stop is noticed before page reading as well as
  // before searching.
  EXPECT_EQ(naver_fake.count(), 0u);
  EXPECT_EQ(google_fake.count(), 0u);
  EXPECT_EQ(site_a.count(), 0u);
  EXPECT_EQ(server.count(), 0u);
  EXPECT_EQ(scripted->calls(), 0);
}

TEST_F(ExchangeTest, NoEvidenceGivesAnEmptyResponseWithoutAskingTheEngine) {
  auto co = company();
  auto out = run(*remote, co, nullptr);
  // With nothing to judge, the outcome has no response but still carries the company, the engine
  // and the empty evidence.
  EXPECT_FALSE(out.response.has_value());
  EXPECT_TRUE(out.evidence.web.empty());
  EXPECT_TRUE(out.evidence.pages.empty());
  EXPECT_EQ(out.company.id, co.id);
  EXPECT_EQ(out.engine, remote.get());
  EXPECT_TRUE(server.judge_bodies().empty());
  EXPECT_EQ(naver_fake.count(kit::kNaverWebPath), 2u);  // the search was spent, nothing found
}

TEST_F(ExchangeTest, UnreadableRequestedPageIsDecidedOnTheFirstAiResult) {
  auto co = company();
  auto cached = home_on_a("가나다소프트에 오신 것을 환영합니다");
  const std::string asked = site_b.url("/missing");  // answers 404
  // The single scripted answer names a homepage that is not in the evidence yet, which is what
  // makes the judge ask for that page.
  scripted->set_script({ai("중", "", asked)});

  auto out = run(*remote, co, &cached);
  auto bodies = server.judge_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The first request carries no AI result. The second returns the first AI answer with
  // second_pass still false, so the judge settles on that answer: two requests, one AI call.
  EXPECT_EQ(bodies[0]["second_pass"], false);
  EXPECT_TRUE(bodies[0]["ai_result"].is_null());
  EXPECT_EQ(bodies[1]["second_pass"], false);
  ASSERT_TRUE(bodies[1]["ai_result"].is_object());
  EXPECT_EQ(bodies[1]["ai_result"]["homepage"], asked);
  EXPECT_EQ(scripted->calls(), 1);  // the judge decided without a new AI call

  // Index 0 is the home page on site A; the requested page is appended after it, even when it
  // could not be read.
  ASSERT_EQ(out.evidence.pages.size(), 2u);
  EXPECT_EQ(out.evidence.pages[1].url, asked);
  EXPECT_FALSE(out.evidence.pages[1].ok);
  EXPECT_EQ(bodies[1]["evidence"]["pages"].size(), 2u);  // the failed page is shown to the judge
  ASSERT_TRUE(out.response.has_value());
  EXPECT_TRUE(std::holds_alternative<records::AnswerEnvelope::Decided>(out.response->form));
  EXPECT_EQ(site_b.count("/missing"), 1u);
}

TEST_F(ExchangeTest, ReadRequestedPageGoesToASecondPassWithARebuiltTable) {
  const auto other =
      ledger.add_company("다른상사", "김영희", "부산광역시 해운대구 우동 1", "", "031-444-5555");
  (void)other;
  // The number 031-444-5555 belongs to the other company and stands only on site B. It is absent
  // from the evidence of the first request, so the table sent there is empty, and it gets a token
  // once that page has been read.
  auto co = company();
  auto cached = home_on_a("가나다소프트에 오신 것을 환영합니다");
  site_b.page("/", html_page("가나다소프트 연락처", {"대표전화 031-444-5555"}));
  // One answer for each pass: the first asks for site B, the second decides with the number found
  // there.
  scripted->set_script({ai("중", "", site_b.url("/")), ai("상", "031-444-5555", site_b.url("/"))});

  auto out = run(*remote, co, &cached);
  auto bodies = server.judge_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["shared"], json::object());
  EXPECT_EQ(bodies[1]["second_pass"], true);
  // Unlike the unreadable page, a page that was read changes the evidence, so the earlier AI
  // result is not sent back and the AI is asked again.
  EXPECT_TRUE(bodies[1]["ai_result"].is_null());
  EXPECT_EQ(bodies[1]["shared"], json({{"031-444-5555", "@S0@"}}));
  EXPECT_EQ(scripted->calls(), 2);

  EXPECT_EQ(out.shared, (records::SharedTable{{"031-444-5555", "@S0@"}}));
  EXPECT_EQ(out.shared_names, (pipeline::SharedNames{{"@S0@", "다른상사(대표 김영희)"}}));
  ASSERT_EQ(out.evidence.pages.size(), 2u);
  EXPECT_TRUE(out.evidence.pages[1].ok);
}

TEST_F(ExchangeTest, SharedNumbersAreTokensInOrderOfFirstAppearance) {
  // Ledger order (and number order) differ from the order in the evidence on purpose.
  ledger.add_company("첫째상사", "이순신", "서울특별시 종로구 종로 1", "", "02-333-2222");
  ledger.add_company("둘째상사", "강감찬", "서울특별시 중구 세종대로 9", "", "031-444-5555");
  // Same representative as our company: the same business, not a shared number.
  ledger.add_company("가나다소프트 2공장", "홍길동", "경기도 성남시 분당구 판교로 1", "", "02-777-8888");
  auto co = company();
  // Traced in order: 02-777-8888 is skipped because its owner has our representative, 031-444-5555
  // becomes @S0@, 02-333-2222 becomes @S1@, and 02-999-0000 gets no token because no ledger
  // company has it.
  auto cached = home_on_a("전화 02-777-8888 / 영업 031-444-5555 / 지원 02-333-2222 / 팩스 02-999-0000");
  scripted->set_script({ai("상", "02-777-8888", "")});

  auto out = run(*remote, co, &cached);
  const records::SharedTable expected{{"031-444-5555", "@S0@"}, {"02-333-2222", "@S1@"}};
  EXPECT_EQ(out.shared, expected);
  EXPECT_EQ(out.shared_names,
            (pipeline::SharedNames{{"@S0@", "둘째상사(대표 강감찬)"}, {"@S1@", "첫째상사(대표 이순신)"}}));
  auto bodies = server.judge_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["shared"], json({{"031-444-5555", "@S0@"}, {"02-333-2222", "@S1@"}}));
  // dump() leaves UTF-8 text unescaped by default, so a plain search over the whole body would
  // find a Korean name in any field.
  const std::string sent = bodies[0].dump();
  EXPECT_EQ(sent.find("첫째상사"), std::string::npos) << "names never leave the PC";
  EXPECT_EQ(sent.find("둘째상사"), std::string::npos) << "names never leave the PC";

  // The verdict application builds the same table on the writer connection.
  auto again = pipeline::detail::shared_map(ledger.writer(), co, out.evidence);
  // Tokens are only meaningful if both builds agree, as a token given during the exchange must
  // lead to the same number and name later.
  EXPECT_EQ(again.shared, out.shared);
  EXPECT_EQ(again.names, out.shared_names);
}

TEST_F(ExchangeTest, OptionsCarryTheSettingsAndTheSortedBadNumbers) {
  auto co = company();
  const auto other = ledger.add_company("다른상사", "김영희", "부산광역시 해운대구 우동 1");
  // The numbers are added in descending order so that the expected list proves the sorting. The
  // other company's bad number must not show up in it.
  ledger.add_bad_number(co.id, "031-444-5555");
  ledger.add_bad_number(co.id, "02-333-2222");
  ledger.add_bad_number(other, "02-111-1111");
  cfg.review_homepage = true;
  cfg.ai_trim = true;
  auto cached = home_on_a("가나다소프트 02-555-1234");
  scripted->set_script({ai("상", "02-555-1234", "")});

  auto out = run(*remote, co, &cached);
  EXPECT_EQ(out.options.exclude_numbers, (std::vector<std::string>{"02-333-2222", "031-444-5555"}));
  EXPECT_TRUE(out.options.review_homepage);
  EXPECT_TRUE(out.options.ai_trim);
  EXPECT_FALSE(out.options.ai_skip_no_phone);
  auto bodies = server.judge_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["options"]["exclude_numbers"], json({"02-333-2222", "031-444-5555"}));
  EXPECT_EQ(bodies[0]["options"]["review_homepage"], true);
  ASSERT_TRUE(out.response && out.response->decision());
  EXPECT_EQ(out.response->decision()->phone, "02-555-1234");
}

TEST_F(ExchangeTest, EachJudgingSettingReachesItsOwnOption) {
  struct Case {
    bool review_homepage, ai_trim, ai_skip_no_phone;
  };
  const Case cases[] = {
      {true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}};
  auto co = company();
  // Each of the first three rows turns on a single switch, so a setting wired to the wrong option
  // fails in two places; the last row checks that all can be off. The options are built directly,
  // without running an exchange.
  for (const auto& c : cases) {
    cfg.review_homepage = c.review_homepage;
    cfg.ai_trim = c.ai_trim;
    cfg.ai_skip_no_phone = c.ai_skip_no_phone;
    auto options = pipeline::detail::judging_options(app::judging_switches(cfg), ledger.reader(), co);
    EXPECT_EQ(options.review_homepage, c.review_homepage);
    EXPECT_EQ(options.ai_trim, c.ai_trim);
    EXPECT_EQ(options.ai_skip_no_phone, c.ai_skip_no_phone);
    EXPECT_TRUE(options.exclude_numbers.empty());
  }
}

TEST_F(ExchangeTest, LocalEngineDecidesOnTheSameExchange) {
  judging::LocalEngine local(scripted);
  auto co = company();
  auto cached = home_on_a("가나다소프트 대표전화 02-555-1234");
  scripted->set_script({ai("상", "02-555-1234", "")});
  auto out = run(local, co, &cached);
  ASSERT_TRUE(out.response && out.response->decision());
  EXPECT_EQ(out.response->decision()->phone, "02-555-1234");
  EXPECT_EQ(scripted->calls(), 1);
  EXPECT_EQ(out.engine, &local);
  // The local engine judges in process, so the fake server must see no request.
  EXPECT_EQ(server.count(), 0u);
}

TEST_F(ExchangeTest, EngineFailureLeavesTheExchange) {
  judging::LocalEngine local(scripted);
  auto co = company();
  auto cached = home_on_a("가나다소프트 대표전화 02-555-1234");
  scripted->fail_next();
  // An engine error comes out as an exception and is not turned into an empty response, which is
  // how missing evidence looks.
  EXPECT_THROW(run(local, co, &cached), judging::JudgeError);
}

}  // namespace
}  // namespace telvane
