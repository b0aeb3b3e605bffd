// The match grade's words and the typed values of the judging records on the wire: grades and
// statuses keep their Korean words, answers naming a status in English are read the same, and
// words outside the vocabulary read as "nothing" rather than failing the answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/judging.h"
#include "records/match_grade.h"

namespace telvane::records {
namespace {

using store::CompanyStatus;

// Words are matched whole: a leading space, two grades run together or an enumerator's English
// name gives nullopt, not the nearest grade.
TEST(MatchGradeWords, EveryGradeBothWays) {
  struct Case {
    MatchGrade grade;
    const char* word;
  };
  const Case cases[] = {{MatchGrade::high, "상"},
                        {MatchGrade::medium, "중"},
                        {MatchGrade::low, "하"},
                        {MatchGrade::none, "없음"}};
  for (const auto& c : cases) {
    EXPECT_EQ(grade_word(c.grade), c.word);
    EXPECT_EQ(grade_of_word(c.word), c.grade) << c.word;
  }
  for (const char* other : {"", " 상", "높음", "상중", "none", "HIGH"})
    EXPECT_EQ(grade_of_word(other), std::nullopt) << other;
}

// Three neighbouring pairs fix the whole order, none < low < medium < high. Reordering the
// enumerators would break any comparison of grades with <.
TEST(MatchGradeWords, GradesCompareAsConfidence) {
  EXPECT_LT(MatchGrade::none, MatchGrade::low);
  EXPECT_LT(MatchGrade::low, MatchGrade::medium);
  EXPECT_LT(MatchGrade::medium, MatchGrade::high);
}

// Each row feeds one status and one match through reading and writing back. The two are read
// independently: an unknown status leaves the grade alone, as with "DONE" beside "상", which gives
// no status but still a high grade.
TEST(VerdictWords, StatusAndGradeOnTheWire) {
  struct Case {
    const char* status_in;  // JSON value of "status"
    std::optional<CompanyStatus> read;
    const char* status_out;  // as written back
    const char* match_in;
    MatchGrade grade;
  };
  // English input is not preserved: "FOUND" reads as CompanyStatus::FOUND and goes out as "확보완료".
  // An empty or unknown status reads as nullopt and is written as null, while an empty, null or
  // unknown match falls to MatchGrade::none and is written as "없음".
  const Case cases[] = {
      {R"("확보완료")", CompanyStatus::FOUND, R"("확보완료")", R"("상")", MatchGrade::high},
      {R"("FOUND")", CompanyStatus::FOUND, R"("확보완료")", R"("중")", MatchGrade::medium},
      {R"("PARTIAL")", CompanyStatus::PARTIAL, R"("일부확보")", R"("하")", MatchGrade::low},
      {R"("사람확인필요")", CompanyStatus::REVIEW, R"("사람확인필요")", R"("없음")", MatchGrade::none},
      {R"("REVIEW")", CompanyStatus::REVIEW, R"("사람확인필요")", R"("")", MatchGrade::none},
      {R"("제외")", CompanyStatus::EXCLUDED, R"("제외")", "null", MatchGrade::none},
      {"null", std::nullopt, "null", R"("높음")", MatchGrade::none},
      {R"("")", std::nullopt, "null", R"("상")", MatchGrade::high},
      {R"("DONE")", std::nullopt, "null", R"("상")", MatchGrade::high},
  };
  for (const auto& c : cases) {
    // status_in and match_in are pasted in as raw JSON, so strings in the table carry their own
    // quotes and null goes without them.
    const std::string text = std::string(R"({"status":)") + c.status_in + R"(,"match":)" + c.match_in + "}";
    SCOPED_TRACE(text);
    const Verdict v = verdict_from_json_text(text);
    EXPECT_EQ(v.status, c.read);
    EXPECT_EQ(v.match, c.grade);
    // The output is parsed before comparing, so spacing and key order play no part in this test.
    const auto back = nlohmann::json::parse(to_json_text(v));
    EXPECT_EQ(back["status"], nlohmann::json::parse(c.status_out));
    EXPECT_EQ(back["match"], grade_word(c.grade));
  }
}

// For an AiResult, an unknown word and a missing key end the same way, as MatchGrade::none, so a
// reader cannot tell them apart afterwards.
TEST(VerdictWords, AiResultGradeOnTheWire) {
  AiResult a;
  a.match = MatchGrade::medium;
  EXPECT_EQ(nlohmann::json::parse(to_json_text(a))["match"], "중");
  EXPECT_EQ(nlohmann::json::parse(R"({"match":"상"})").get<AiResult>().match, MatchGrade::high);
  EXPECT_EQ(nlohmann::json::parse(R"({"match":"매우 높음"})").get<AiResult>().match, MatchGrade::none);
  EXPECT_EQ(nlohmann::json::parse(R"({})").get<AiResult>().match, MatchGrade::none);
}

// Each form writes only its own keys, and what the accessors give matches the form.
TEST(AnswerEnvelopeForms, KeysAndAccessorsPerForm) {
  AiResult ai;
  ai.phone = "02-555-1234";
  Verdict verdict;
  verdict.status = CompanyStatus::FOUND;
  verdict.phone = "02-555-1234";

  // One envelope for each form. Decided and NeedFetch carry the AI result with them, Skipped does
  // not, and the table below expects exactly that.
  AnswerEnvelope decided;
  decided.form = AnswerEnvelope::Decided{verdict, ai};
  AnswerEnvelope need;
  need.form = AnswerEnvelope::NeedFetch{"https://gana.kr/", ai};
  AnswerEnvelope skipped;
  skipped.form = AnswerEnvelope::Skipped{"1234567890", ClosedNotice{"https://gana.kr", "폐업"}, std::nullopt};

  struct Case {
    const char* name;
    // Held by reference, so the envelopes have to be declared before the table and outlive it.
    const AnswerEnvelope& env;
    const char* key;
    bool has_decision, has_ai;
  };
  const Case cases[] = {{"decided", decided, "decision", true, true},
                        {"need-fetch", need, "need_fetch", false, true},
                        {"skipped", skipped, "skipped", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = to_json_text(c.env);
    const auto j = nlohmann::json::parse(text);
    // Exactly one of the three form keys may be present. For the need-fetch row, "need_fetch" must
    // be there while "decision" and "skipped" must be absent.
    for (const char* key : {"decision", "need_fetch", "skipped"})
      EXPECT_EQ(j.contains(key), key == std::string(c.key)) << key;
    EXPECT_EQ(j.contains("ai_result"), c.has_ai);
    // decision() answers with a null pointer for the forms without a verdict, whereas ai_result()
    // answers with an empty optional.
    EXPECT_EQ(c.env.decision() != nullptr, c.has_decision);
    EXPECT_EQ(c.env.ai_result().has_value(), c.has_ai);
    EXPECT_EQ(envelope_from_json_text(text), c.env);
  }
  EXPECT_EQ(decided.decision()->phone, "02-555-1234");
  // The closed notice travels as a two-element array, address first and then the text, not as an
  // object with keys.
  EXPECT_EQ(nlohmann::json::parse(to_json_text(skipped))["closed"],
            nlohmann::json::array({"https://gana.kr", "폐업"}));
}

}  // namespace
}  // namespace telvane::records
