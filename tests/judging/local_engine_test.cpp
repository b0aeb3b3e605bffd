// Answering a request on this PC: the three answer forms, when the AI is asked and what it
// is given, the usage record, and the engine's counter under concurrency.
#include <gtest/gtest.h>

#include <thread>

#include "app/stage_options.h"
#include "judging/local_engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"
#include "store/config.h"

namespace telvane {
namespace {

using judging::judge_request;
using judging::LocalEngine;
using kit::ScriptedAi;
using records::AiResult;
using records::AnswerEnvelope;
using records::Evidence;
using records::Options;

// Default homepage of proposal and also the page address in homepage_evidence, so a default
// proposal names a page that was already read.
constexpr const char* kHome = "https://gana.co.kr";

// Builds one scripted AI answer. The match argument must be a grade word that grade_of_word knows,
// because its result is unwrapped with value(). The defaults stand for a confident answer that
// names the homepage.
AiResult proposal(std::string phone, std::string homepage = kHome, std::string match = "상") {
  AiResult r;
  r.match = records::grade_of_word(match).value();
  r.phone = std::move(phone);
  r.homepage = std::move(homepage);
  r.reason = "하단 일치";
  r.matched = std::vector<std::string>{"대표자", "주소"};
  return r;
}

// The company's number stands only in the page text, not in the web item. Name, representative and
// address agree with the fixture's target, so the default proposal is backed by this record.
Evidence homepage_evidence() {
  Evidence ev;
  ev.web.push_back(kit::web_item("가나상사", "https://dir.example/gana", "가나상사 사무용품"));
  ev.pages.push_back(
      kit::page(kHome, "(주)가나상사 | 대표 홍길동 | 서울특별시 중구 세종대로 110 | TEL 02-555-1234"));
  return ev;
}

Options skip_on() {
  Options o;
  o.ai_skip_no_phone = true;
  return o;
}

// GoogleTest builds a new fixture for each test, so a test may overwrite target or use up the
// script without touching the others.
class LocalEngineTest : public ::testing::Test {
 protected:
  records::ReducedCompany target =
      kit::company("가나상사", "홍길동", "서울특별시 중구 세종대로 110", "사무용품");
  // One scripted answer has to serve repeated calls too: the concurrency test below makes eight on
  // it.
  std::shared_ptr<ScriptedAi> ai =
      std::make_shared<ScriptedAi>(std::vector<AiResult>{proposal("02-555-1234")});
};

TEST_F(LocalEngineTest, SkipsTheAiWhenNoNumberIsWorthAsking) {
  // Each item holds a number that must be ruled out for its own reason: a sample number, a tax
  // office's number and, through the options below, an excluded one. If a single one passed as
  // usable, the AI would be asked and the Skipped form would not come back.
  Evidence ev;
  ev.web.push_back(
      kit::web_item("가나상사 안내", "https://dir.example/a", "가나상사 문의 02-1234-5678 (예시)"));
  ev.web.push_back(kit::web_item("가나상사 관할", "https://dir.example/b", "관할 중부세무서 02-260-9200"));
  ev.web.push_back(kit::web_item("가나상사 이전 번호", "https://dir.example/c", "가나상사 02-555-9999"));
  Options o = skip_on();
  o.exclude_numbers = {"02-555-9999"};
  const auto env = judge_request(ai.get(), target, ev, o);
  EXPECT_TRUE(std::holds_alternative<AnswerEnvelope::Skipped>(env.form));
  EXPECT_EQ(env.usage, records::Usage{});
  EXPECT_EQ(env.rule_version, judging::RULE_VERSION);
  EXPECT_FALSE(env.ai_result().has_value());
  EXPECT_EQ(ai->calls(), 0);

  // Without the switch the AI is asked all the same.
  EXPECT_TRUE(
      std::holds_alternative<AnswerEnvelope::Decided>(judge_request(ai.get(), target, ev, Options{}).form));
  // The count goes from 0 to 1 on the same evidence, so the switch alone made the difference.
  EXPECT_EQ(ai->calls(), 1);
}

TEST_F(LocalEngineTest, UsableNumber) {
  struct Case {
    const char* name;
    Evidence ev;
    bool usable;
  };
  // The registry record carries the same sample number that was ruled out as web text in the test
  // above. Only its place in public_match makes it usable.
  Evidence registry;
  records::PublicMatch pm;
  pm.phone = "02-1234-5678";  // even a sample number: the registry always goes to the AI
  registry.public_match = pm;
  Evidence plain;
  plain.web.push_back(kit::web_item("가나상사", "", "가나상사 전화 031-555-1234"));
  Evidence masked;
  masked.web.push_back(kit::web_item("가나상사", "", "가나상사 전화 031-***-1234"));
  const Case cases[] = {{"registry phone", registry, true},
                        {"ordinary number", plain, true},
                        {"masked only", masked, false},
                        {"nothing", Evidence{}, false}};
  for (const auto& c : cases) EXPECT_EQ(judging::usable_phone(c.ev, {}), c.usable) << c.name;
  // The table found this evidence usable. With its only number on the exclusion list, nothing
  // usable is left.
  EXPECT_FALSE(judging::usable_phone(plain, {"031-555-1234"}));

  // Runs the registry case through the whole request with skipping on: one call shows that
  // judge_request follows the same rule as usable_phone.
  judge_request(ai.get(), target, registry, skip_on());
  EXPECT_EQ(ai->calls(), 1);
}

// need_second_look returns the address to fetch, or an empty string for none. A fetch needs an
// answer without a number and with a homepage that was not read yet and may be fetched; each row
// after the first breaks one of these conditions.
TEST_F(LocalEngineTest, SecondLook) {
  struct Case {
    const char* name;
    AiResult a;
    std::string fetch;
  };
  const Case cases[] = {
      {"unread homepage, no number", proposal("", "https://www.gana-shop.co.kr/"),
       "https://www.gana-shop.co.kr/"},
      {"homepage already read", proposal("", "http://www.gana.co.kr/"), ""},
      {"never-fetch site", proposal("", "https://blog.naver.com/gana"), ""},
      {"a number was given", proposal("02-555-1234", "https://www.gana-shop.co.kr/"), ""},
      {"no homepage", proposal("", ""), ""},
  };
  const Evidence ev = homepage_evidence();
  for (const auto& c : cases) {
    EXPECT_EQ(judging::need_second_look(c.a, ev), c.fetch) << c.name;
    // Replaces the script so that the request gets the same answer that was just given to
    // need_second_look.
    ai->set_script({c.a});
    const auto env = judge_request(ai.get(), target, ev, Options{});
    if (c.fetch.empty()) {
      EXPECT_TRUE(std::holds_alternative<AnswerEnvelope::Decided>(env.form)) << c.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<AnswerEnvelope::NeedFetch>(env.form)) << c.name;
      EXPECT_EQ(std::get<AnswerEnvelope::NeedFetch>(env.form).url, c.fetch);
      // The AI's answer travels along with the fetch request, and the call is already counted
      // although no decision has been made yet.
      EXPECT_EQ(env.ai_result(), std::optional<AiResult>(c.a));
      EXPECT_EQ(env.usage.count, 1);
    }
  }
}

TEST_F(LocalEngineTest, SecondPassNeverAsksForAnotherPage) {
  // The same proposal led to NeedFetch in the test above. Here the second_pass argument, the
  // closing true, must turn it into a decision, or a caller could go on fetching page after page.
  ai->set_script({proposal("", "https://www.gana-shop.co.kr/")});
  const auto env = judge_request(ai.get(), target, homepage_evidence(), Options{}, {}, true);
  EXPECT_TRUE(std::holds_alternative<AnswerEnvelope::Decided>(env.form));
  // The AI was asked, as calls() shows, but a second pass counts 0 while its tokens are still
  // reported. A company judged in two passes therefore adds 1 + 0 to the count and the tokens of
  // both calls.
  EXPECT_EQ(env.usage.count, 0);
  EXPECT_EQ(env.usage.input_tokens, 100);
  EXPECT_EQ(ai->calls(), 1);
}

TEST_F(LocalEngineTest, PassedBackResultIsDecidedWithoutAi) {
  const AiResult given = proposal("02-555-1234");
  // With an earlier answer handed in, judge_request goes straight to the decision. The usage stays
  // empty, so the call that produced the answer is not charged a second time.
  const auto env = judge_request(ai.get(), target, homepage_evidence(), Options{}, {}, false, given);
  EXPECT_EQ(ai->calls(), 0);
  EXPECT_EQ(env.usage, records::Usage{});
  ASSERT_TRUE(env.decision() != nullptr);
  EXPECT_EQ(env.decision()->phone, "02-555-1234");
  EXPECT_EQ(env.ai_result(), std::optional<AiResult>(given));
  // Even a judge-less engine can do that.
  LocalEngine scans_only;
  // The engine has no AI at all and must still return an equal envelope, usage included.
  EXPECT_EQ(scans_only.request(target, homepage_evidence(), Options{}, {}, false, given), env);
  EXPECT_EQ(scans_only.calls(), 0);
}

TEST_F(LocalEngineTest, TheAiSeesTheFullRepresentativeName) {
  // The ledger gives only the first letter of the representative's name. The page in the evidence
  // has it in full, and that is where the completion comes from.
  target = kit::company("가나상사", "홍 * *", "서울특별시 중구 세종대로 110");
  const auto env = judge_request(ai.get(), target, homepage_evidence(), Options{});
  ASSERT_EQ(ai->targets().size(), 1u);
  EXPECT_EQ(ai->targets()[0].ceo, "홍길동");
  EXPECT_EQ(ai->targets()[0].ceo_norm, "홍길동");
  // The decision works on the ledger values and notes the completion.
  EXPECT_EQ(env.decision()->notes.front(), "대표자 보완 홍 * *→홍길동");
}

TEST_F(LocalEngineTest, TrimmedEvidenceGoesOnlyToTheAi) {
  Evidence ev = homepage_evidence();
  // 320 filler letters push the number past the 300 characters that trimming leaves, so the AI's
  // copy of the description ends before it.
  std::string long_text(320, 'x');
  ev.web.push_back(
      kit::web_item("가나상사 지점", "https://dir.example/branch", long_text + " 가나상사 지점 02-555-4321"));
  // The script proposes the number although the trimmed text no longer shows it. Only a decision
  // made on the untrimmed evidence can confirm it.
  ai->set_script({proposal("02-555-4321", "")});
  Options o;
  o.ai_trim = true;
  const auto env = judge_request(ai.get(), target, ev, o);
  ASSERT_EQ(ai->evidences().size(), 1u);
  EXPECT_EQ(ai->evidences()[0].web.back().description, std::string(300, 'x'));
  // The rules read the whole record: the number stands in it.
  EXPECT_EQ(env.decision()->phone, "02-555-4321");
}

TEST_F(LocalEngineTest, UsageFromTheJudgesFigures) {
  // Runs once with the judge offering the figures of its last call and once without. Both ways
  // must yield the same usage.
  for (bool offered : {true, false}) {
    auto judge = std::make_shared<ScriptedAi>(std::vector<AiResult>{proposal("02-555-1234")}, 321, 45);
    judge->offer_last_call(offered);
    // After this call the judge has used 321 input tokens, and after the next one 642. The request
    // must report 642 - 321 = 321, not the running total.
    judge->judge(target, Evidence{});  // earlier totals must not leak into this request's figures
    const auto env = judge_request(judge.get(), target, homepage_evidence(), Options{});
    EXPECT_EQ(env.usage.count, 1);
    EXPECT_EQ(env.usage.input_tokens, 321) << offered;
    EXPECT_EQ(env.usage.output_tokens, 45) << offered;
  }
}

TEST_F(LocalEngineTest, EngineCountsCallsUnderConcurrency) {
  LocalEngine engine(ai);
  EXPECT_EQ(engine.kind(), judging::EngineKind::local);
  std::vector<std::thread> threads;
  // Each thread makes one request and one scan. Only requests go to the AI, so the expected totals
  // are 8 calls, 8 * 100 input tokens and 8 * 30 output tokens; a lost update would leave a
  // smaller sum.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      engine.request(target, homepage_evidence(), Options{});
      engine.scan(target, homepage_evidence());
    });
  // All threads must be finished before the counters are read, and before engine goes out of
  // scope, since the lambdas hold it by reference.
  for (auto& t : threads) t.join();
  EXPECT_EQ(engine.calls(), 8);
  EXPECT_EQ(engine.input_tokens(), 800);
  EXPECT_EQ(engine.output_tokens(), 240);
  EXPECT_EQ(engine.rule_version(), "");
  EXPECT_FALSE(engine.check().has_value());
  EXPECT_FALSE(engine.disabled());
  EXPECT_FALSE(engine.daily_cap());
}

TEST_F(LocalEngineTest, AiFailurePropagatesUncounted) {
  LocalEngine engine(ai);
  // Makes the next AI call throw. The engine may add to its counters only after an answer has come
  // back, so the count stays at 0.
  ai->fail_next();
  EXPECT_THROW(engine.request(target, homepage_evidence(), Options{}), judging::JudgeError);
  EXPECT_EQ(engine.calls(), 0);
}

TEST_F(LocalEngineTest, ScanFindsRegistrationNumberAndClosure) {
  // A single item carries the name, the address, a registration number and the closure notice. The
  // scan needs no AI, hence the engine without one.
  Evidence ev;
  ev.web.push_back(
      kit::web_item("가나상사 - 기업정보", "https://dir.example/gana",
                    "가나상사 서울특별시 중구 세종대로 110 사업자번호 214-81-12345 사업자 상태: 폐업"));
  LocalEngine engine;
  const auto s = engine.scan(target, ev);
  // The dashes are dropped: 214-81-12345 becomes ten plain digits.
  EXPECT_EQ(s.found_bizno, "2148112345");
  ASSERT_TRUE(s.closed.has_value());
  // The closure names the link of the item it was read from, so a user can look it up.
  EXPECT_EQ(s.closed->where, "https://dir.example/gana");
  EXPECT_NE(s.closed->phrase.find("폐업"), std::string::npos);
  // The target's representative is already given in full, and the text names none, so there is
  // nothing to complete.
  EXPECT_FALSE(s.filled_ceo.has_value());
  EXPECT_EQ(s.rule_version, std::optional<std::string>(std::string(judging::RULE_VERSION)));
}

TEST(OptionsFromConfig, TakesTheThreeSwitches) {
  store::Config cfg;
  // ai_trim is set opposite to the other two, so a mix-up with either of them would show.
  cfg.review_homepage = true;
  cfg.ai_trim = false;
  cfg.ai_skip_no_phone = true;
  const auto o = app::judging_switches(cfg);
  EXPECT_TRUE(o.review_homepage);
  EXPECT_FALSE(o.ai_trim);
  EXPECT_TRUE(o.ai_skip_no_phone);
  // The excluded numbers do not come from these switches; a caller has to fill them in separately.
  EXPECT_TRUE(o.exclude_numbers.empty());
}

}  // namespace
}  // namespace telvane
