// A verdict must not depend on which engine produced it: the local engine and the server client
// (against a fake server that runs our own rules with the same scripted AI) give identical
// answer envelopes on the same evidence, and the records survive the wire unchanged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"

namespace telvane {
namespace {

using kit::FakeJudgeServer;
using kit::ScriptedAi;
using records::AiResult;
using records::AnswerEnvelope;
using records::Evidence;
using records::Options;

// Serves as default homepage, evidence URL and address of the first evidence page, so a default
// proposal points at a page the record really holds.
constexpr const char* kHome = "https://gana.co.kr";

// Builds one scripted AI answer. The match word must be one grade_of_word knows, because value()
// is taken without a check. The two matched items stay the same whatever grade is passed, so a 중
// proposal also carries two.
AiResult proposal(std::string match, std::string phone, std::string mobile = "",
                  std::string homepage = kHome) {
  AiResult r;
  r.match = records::grade_of_word(match).value();
  r.phone = std::move(phone);
  r.mobile = std::move(mobile);
  r.homepage = std::move(homepage);
  r.evidence_url = kHome;
  r.reason = "홈페이지 하단에 상호·대표자·주소 일치";
  r.excluded = {{"가나상사무소", "대표자 다름"}};
  r.matched = std::vector<std::string>{"대표자", "주소"};
  return r;
}

// A record with every kind of item: registry, local, Naver and Google web, pages of each kind.
Evidence rich_evidence() {
  Evidence ev;
  ev.web.push_back(kit::web_item("<b>가나상사</b> 사무용품", "https://dir.example/gana",
                                 "가나상사 서울특별시 중구 세종대로 110 전화 02-555-1234"));
  // The last argument marks the item as a Google result; it comes without an address, which is why
  // the URL is empty.
  ev.web.push_back(kit::web_item("가나상사 - 구글", "", "가나상사 대표 홍길동", true));
  ev.local.push_back(kit::local_item("가나상사", "https://gana.co.kr", "사무용품", "서울 중구 태평로1가 1",
                                     "서울특별시 중구 세종대로 110"));
  // Agrees with the single Google item above; keep the two in step when adding another.
  ev.google_n = 1;
  ev.google_done = true;
  records::PublicMatch pm;
  pm.confidence = records::MatchGrade::high;
  pm.phone = "02-555-1234";
  // Written without a scheme, unlike kHome, so the record holds both spellings of the same site.
  pm.homepage = "gana.co.kr";
  pm.bizno = "2148112345";
  pm.address = "서울특별시 중구 세종대로 110";
  pm.reason = "상호·대표자 일치";
  ev.public_match = pm;
  // Holds both numbers that the cases propose, letter for letter: 02-555-1234 and 010-3948-2716.
  // Changing either here changes what the proposals can be checked against.
  ev.pages.push_back(
      kit::page(kHome,
                "(주)가나상사 | 대표 홍길동 | 서울특별시 중구 세종대로 110 | TEL 02-555-1234 | "
                "휴대폰 010-3948-2716",
                "가나상사", "사무용품 도매"));
  ev.pages.push_back(kit::failed_page("https://gana.co.kr/contact", "HTTP 404"));
  auto js = kit::page("https://shop.gana.co.kr", "");
  js.js_only = true;
  ev.pages.push_back(js);
  ev.pages.push_back(kit::play_page("https://play.google.com/store/apps/details?id=kr.gana",
                                    "앱 지원 전화 02-555-1234 가나상사", "개발자: 가나상사"));
  return ev;
}

// One judging input with everything request() takes. The cases fill it by position, so a new field
// belongs at the end or every later initialiser shifts.
struct Case {
  const char* name;
  std::vector<AiResult> script{};
  Evidence evidence{};
  Options options{};
  records::SharedTable shared{};
  bool second_pass = false;
  // When set, this answer is handed to request() along with the evidence; the case that uses it
  // leaves the script empty.
  std::optional<AiResult> ai_result{};
  records::ReducedCompany company =
      kit::company("가나상사", "홍길동", "서울특별시 중구 세종대로 110", "사무용품 도매");
};

// Builds new values on each call, so no test can alter another's input. VerdictKeysInOrder takes
// element 0 and needs a decision from it, so keep such a case first.
std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back(
      {"found with phone and mobile", {proposal("상", "02-555-1234", "010-3948-2716")}, rich_evidence()});
  // The shared table is keyed by exactly the text the AI proposes as phone.
  out.push_back({"shared number goes to review",
                 {proposal("상", "02-555-1234")},
                 rich_evidence(),
                 {},
                 {{"02-555-1234", "@S0@"}}});
  Options skip;
  skip.ai_skip_no_phone = true;
  Evidence bare;
  bare.web.push_back(kit::web_item("가나상사", "https://dir.example/x", "가나상사 문의 02-1234-5678"));
  out.push_back({"skipped", {proposal("상", "")}, bare, skip});
  // A 중 grade, no phone and a homepage that is not among the evidence pages. The next case repeats
  // this input and differs only in second_pass.
  out.push_back(
      {"asks for a page", {proposal("중", "", "", "https://www.gana-shop.co.kr")}, rich_evidence()});
  out.push_back({"second pass",
                 {proposal("중", "", "", "https://www.gana-shop.co.kr")},
                 rich_evidence(),
                 {},
                 {},
                 true});
  out.push_back({"passed-back result", {}, rich_evidence(), {}, {}, false, proposal("상", "02-555-1234")});
  Options excluded;
  excluded.exclude_numbers = {"02-555-1234"};
  excluded.review_homepage = true;
  out.push_back({"excluded number, review on", {proposal("상", "02-555-1234")}, rich_evidence(), excluded});
  // Company is the last field, so it is assigned afterwards instead of spelling out each default
  // before it. The mask 홍** has the surname and length of 홍길동 in the evidence.
  Case masked{"masked representative", {proposal("상", "02-555-1234")}, rich_evidence()};
  masked.company = kit::company("가나상사", "홍**", "서울특별시 중구 세종대로 110");
  out.push_back(masked);
  return out;
}

TEST(EngineParity, LocalAndServerGiveTheSameAnswer) {
  for (const auto& c : cases()) {
    // Each engine gets its own ScriptedAi built from the same script, so neither run can use up or
    // change the other's answers.
    judging::LocalEngine local(std::make_shared<ScriptedAi>(c.script));
    FakeJudgeServer server(std::make_shared<ScriptedAi>(c.script));
    // The server is declared before the client and so is destroyed after it, which keeps the
    // address valid for the client's whole life.
    judging::RemoteEngineOptions o;
    o.base_url = server.base_url();
    judging::RemoteEngine remote(o);

    const AnswerEnvelope a =
        local.request(c.company, c.evidence, c.options, c.shared, c.second_pass, c.ai_result);
    const AnswerEnvelope b =
        remote.request(c.company, c.evidence, c.options, c.shared, c.second_pass, c.ai_result);
    EXPECT_EQ(a, b) << c.name << "\nlocal:  " << records::to_json_text(a)
                    << "\nserver: " << records::to_json_text(b);
    // Equal envelopes are not enough: the client must also report the same call and token counts
    // as an engine that ran the AI itself.
    EXPECT_EQ(local.calls(), remote.calls()) << c.name;
    EXPECT_EQ(local.input_tokens(), remote.input_tokens()) << c.name;
    EXPECT_EQ(remote.rule_version(), judging::RULE_VERSION);

    EXPECT_EQ(local.scan(c.company, c.evidence), remote.scan(c.company, c.evidence)) << c.name;
  }
}

TEST(EngineParity, TheCasesCoverEveryForm) {
  // One slot for each alternative of the form, indexed by form.index(); a further alternative
  // needs a longer array and its own check.
  int forms[3] = {0, 0, 0};
  for (const auto& c : cases()) {
    judging::LocalEngine local(std::make_shared<ScriptedAi>(c.script));
    const auto env = local.request(c.company, c.evidence, c.options, c.shared, c.second_pass, c.ai_result);
    ++forms[env.form.index()];
  }
  EXPECT_GT(forms[0], 0);
  EXPECT_GT(forms[1], 0);
  EXPECT_GT(forms[2], 0);
}

TEST(JudgingRecords, EnvelopesSurviveTheirJsonText) {
  for (const auto& c : cases()) {
    // The temporary shared_ptr lives until this full expression ends, so the raw pointer stays
    // valid throughout the call.
    const auto env = judging::judge_request(std::make_shared<ScriptedAi>(c.script).get(), c.company,
                                            c.evidence, c.options, c.shared, c.second_pass, c.ai_result);
    const std::string text = records::to_json_text(env);
    EXPECT_EQ(records::envelope_from_json_text(text), env) << c.name;
    // Exactly one form's key is present.
    const auto j = nlohmann::json::parse(text);
    // Each contains() adds 0 or 1, so a missing form gives 0 and two forms at once give 2.
    EXPECT_EQ(j.contains("skipped") + j.contains("need_fetch") + j.contains("decision"), 1) << text;
    EXPECT_TRUE(j.contains("usage"));
    EXPECT_EQ(j["rule_version"], judging::RULE_VERSION);
  }
}

TEST(JudgingRecords, VerdictKeysInOrder) {
  const auto env = judging::judge_request(std::make_shared<ScriptedAi>(cases()[0].script).get(),
                                          cases()[0].company, rich_evidence(), Options{});
  // ordered_json keeps the order of the text, whereas plain json would sort the keys and hide a
  // wrong order.
  const auto j = nlohmann::ordered_json::parse(records::to_json_text(*env.decision()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"found_bizno", "closed",       "filled_ceo",       "status",
                                      "match",       "phone",        "mobile",           "homepage",
                                      "email",       "evidence_url", "reason",           "candidates",
                                      "js_pages",    "phone_src",    "mobile_src",       "notes",
                                      "safe_number", "rule_version", "evidence_snippet", "snippet_url"}));
  // Unset values are written as null and not left out, so a reader finds every key.
  EXPECT_TRUE(j["closed"].is_null());
  EXPECT_TRUE(j["filled_ceo"].is_null());
}

TEST(JudgingRecords, ReadingIsLenient) {
  auto o =
      nlohmann::json::parse(R"({"ai_trim": true, "exclude_numbers": ["02-555-1234", 7]})").get<Options>();
  EXPECT_TRUE(o.ai_trim);
  EXPECT_FALSE(o.review_homepage);
  EXPECT_FALSE(o.ai_skip_no_phone);
  // The number 7 is dropped from the list without failing the read, and the string beside it is
  // kept.
  EXPECT_EQ(o.exclude_numbers, std::vector<std::string>{"02-555-1234"});

  // closed travels as a two-element array, first where and then phrase.
  const auto s = records::scan_answer_from_json_text(
      R"({"found_bizno":"","closed":["https://x","폐업"],"filled_ceo":null})");
  ASSERT_TRUE(s.closed.has_value());
  EXPECT_EQ(s.closed->where, "https://x");
  EXPECT_EQ(s.closed->phrase, "폐업");
  EXPECT_FALSE(s.rule_version.has_value());

  // A null status reads as unset, and a missing match falls back to 없음.
  const auto v = records::verdict_from_json_text(R"({"status":null,"phone":"02-555-1234"})");
  EXPECT_FALSE(v.status.has_value());
  EXPECT_EQ(records::grade_word(v.match), "없음");

  // Leniency ends at the envelope's shape. Usage and version without any of the three form keys, a
  // root that is an array, and text that is not JSON all raise the same error type.
  EXPECT_THROW(records::envelope_from_json_text(R"({"usage":{}, "rule_version":"x"})"),
               records::RecordFormatError);
  EXPECT_THROW(records::envelope_from_json_text("[1,2]"), records::RecordFormatError);
  EXPECT_THROW(records::envelope_from_json_text("not json"), records::RecordFormatError);
}

}  // namespace
}  // namespace telvane
