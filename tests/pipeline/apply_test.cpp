/*
 * Runs finished detail lookups through apply_detail against a test ledger and checks the returned
 * word, the company row, the findings and the remembered links. The helpers build a verdict, wrap
 * it in an outcome and apply it with the current configuration, so a test can change cfg between
 * two calls. Side results such as the closed queue entry, seen links and a found business number
 * are stored before a possible second question to the engine; values and the finding follow after
 * it. ScriptEngine plays that engine with prepared answers. The later tests call the lower-level
 * writers directly, without an outcome.
 */
#include "pipeline/apply.h"
#include "app/stage_options.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/normalize.h"
#include "judging/engine.h"
#include "kit/ledger_test.h"
#include "kit/status_words.h"
#include "pipeline/schedule.h"

namespace telvane::detail_test {
namespace {

using kit::Fields;
using kit::kRunDate;

using pipeline::DetailOutcome;
using records::AnswerEnvelope;
using records::Verdict;

// Lets the tests look up remembered links by the same normal form the code stores, without
// spelling that form out.
std::string analysis_norm(std::string_view url) { return analysis::norm_url(url); }

// Held as std::string because the case tables, field maps and string concatenations below need
// that type.
const std::string FOUND{store::FOUND}, PARTIAL{store::PARTIAL}, REVIEW{store::REVIEW},
    UNFOUND{store::UNFOUND}, EXCLUDED{store::EXCLUDED};

// An engine that answers from a script and remembers what it was asked.
class ScriptEngine : public judging::Engine {
 public:
  using judging::Engine::request;
  // Records the question first and then takes the answer with the same index, so the first call
  // gets answers[0]. When the script has run out, at() throws std::out_of_range and the question
  // still stays in the record.
  AnswerEnvelope request(const records::ReducedCompany&, const records::Evidence&,
                         const records::Options& options, const records::SharedTable& shared,
                         bool second_pass, const std::optional<records::AiResult>& ai_result) override {
    std::lock_guard lock(m);
    asked.push_back({shared, second_pass, ai_result, options});
    return answers.at(asked.size() - 1);
  }
  records::ScanAnswer scan(const records::ReducedCompany&, const records::Evidence&) override { return {}; }
  std::int64_t input_tokens() const override { return 0; }
  std::int64_t output_tokens() const override { return 0; }

  struct Asked {
    records::SharedTable shared;
    bool second_pass;
    std::optional<records::AiResult> ai_result;
    records::Options options;
  };
  std::mutex m;
  // Must be filled before the engine is used; one entry is needed for each expected question.
  std::vector<AnswerEnvelope> answers;
  std::vector<Asked> asked;
};

// An empty status leaves the verdict without one. The snippet is filled even when there is no
// phone, so the tests can see that a finding without a number drops it.
Verdict verdict(const std::string& status, const std::string& phone = "", const std::string& homepage = "") {
  Verdict v;
  if (!status.empty()) v.status = store::status_of_label(status);
  v.match = records::MatchGrade::high;
  v.phone = phone;
  v.homepage = homepage;
  v.evidence_url = "https://example.kr/contact";
  v.reason = "대표자와 주소 일치";
  v.candidates = R"([{"number":"02-555-1234"}])";
  if (!phone.empty()) v.phone_src = "홈페이지";
  v.evidence_snippet = "대표전화 " + phone;
  v.snippet_url = "https://example.kr/contact";
  v.rule_version = "2026.11.08-8";
  return v;
}

// Without a verdict the response stays unset, which stands for a lookup that got no answer at all.
// With one, the envelope also carries an empty AI result that a test can fill in.
DetailOutcome outcome(std::int64_t id, std::optional<Verdict> v) {
  DetailOutcome o;
  o.company.id = id;
  if (v) {
    AnswerEnvelope e;
    e.form = AnswerEnvelope::Decided{std::move(*v), records::AiResult{}};
    e.rule_version = "2026.11.08-8";
    o.response = std::move(e);
  }
  return o;
}

class ApplyDetail : public kit::QueuedLedgerTest {
 protected:
  // Options are derived from cfg on every call, so a setting changed in the middle of a test takes
  // effect at the next apply.
  std::string apply(const DetailOutcome& o) {
    return pipeline::apply_detail(con(), app::apply_options(cfg), o, kRunDate);
  }
  // Computes the expected date with the production schedule, so these tests check which status and
  // first_seen date go in, not the interval rules themselves. An unknown status label makes
  // value() throw.
  std::string next_for(const store::Company& c, std::string_view status) {
    return pipeline::next_check_date(app::schedule(cfg), c.first_seen, store::status_of_label(status).value(),
                                     kRunDate);
  }
};

// Verdicts over companies in various states: returned word, stored status and finding verdict.
TEST_F(ApplyDetail, NumbersAndStatusesTable) {
  // The returned word and the finding describe this lookup, while status, phone and homepage
  // describe the company afterwards, so they may differ. found_at_today set to false means that
  // the old date is kept, not that it is empty.
  struct Case {
    const char* what;
    Fields before;
    Verdict decision;
    std::vector<std::string> bad;
    std::string word, status, phone, homepage, finding_verdict;
    bool found_at_today;
  };
  const std::vector<Case> cases = {
      {"new phone for an unfound company",
       {},
       verdict(FOUND, "02-555-1234"),
       {},
       FOUND,
       FOUND,
       "02-555-1234",
       "",
       FOUND,
       true},
      {"found company, homepage only: stays found, gains the homepage",
       {{"status", FOUND}, {"phone", "02-555-1234"}, {"found_at", "2026-03-01"}},
       verdict(PARTIAL, "", "https://new.example.kr"),
       {},
       PARTIAL,
       FOUND,
       "02-555-1234",
       "https://new.example.kr",
       PARTIAL,
       true},
      {"repeated phone changes nothing",
       {{"status", FOUND}, {"phone", "02-555-1234"}, {"found_at", "2026-03-01"}},
       verdict(FOUND, "02-555-1234"),
       {},
       "변화없음",
       FOUND,
       "02-555-1234",
       "",
       "변화없음",
       false},
      {"same homepage written differently is not new",
       {{"status", PARTIAL}, {"homepage", "http://www.example.kr/"}, {"found_at", "2026-03-01"}},
       verdict(PARTIAL, "", "https://example.kr"),
       {},
       "변화없음",
       PARTIAL,
       "",
       "https://example.kr",
       "변화없음",
       false},
      {"bad number with homepage becomes partial",
       {},
       verdict(FOUND, "02-555-1234", "https://example.kr"),
       {"02-555-1234"},
       PARTIAL,
       PARTIAL,
       "",
       "https://example.kr",
       PARTIAL,
       true},
      {"bad number without homepage is unconfirmed",
       {},
       verdict(FOUND, "02-555-1234"),
       {"02-555-1234"},
       "미확인",
       UNFOUND,
       "",
       "",
       "미확인",
       false},
      {"review for a partial company leaves it",
       {{"status", PARTIAL}, {"homepage", "https://example.kr"}},
       verdict(REVIEW, "02-555-1234"),
       {},
       "미확인",
       PARTIAL,
       "",
       "https://example.kr",
       "미확인",
       false},
      {"review for an unfound company",
       {},
       verdict(REVIEW, "02-555-1234"),
       {},
       REVIEW,
       REVIEW,
       "",
       "",
       REVIEW,
       false},
      {"review never reopens an excluded company",
       {{"status", EXCLUDED}},
       verdict(REVIEW, "02-555-1234"),
       {},
       "미확인",
       EXCLUDED,
       "",
       "",
       "미확인",
       false},
      {"nothing usable", {}, verdict(""), {}, "미확인", UNFOUND, "", "", "미확인", false},
      {"a status no verdict gives is nothing usable",
       {},
       verdict(EXCLUDED, "02-555-1234"),
       {},
       "미확인",
       UNFOUND,
       "",
       "",
       "미확인",
       false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    // The distance from the start of the table is the row index and gives each company its own
    // name. This works only while tc is a reference into cases; a copy would have an unrelated
    // address.
    std::int64_t id = add_company(std::string("회사") + std::to_string(&tc - cases.data()), tc.before);
    for (const auto& n : tc.bad) add_bad_number(id, n);
    // Read before applying, because rows without a new find must keep exactly this found_at.
    const store::Company before = company(id);
    EXPECT_EQ(apply(outcome(id, tc.decision)), tc.word);
    const store::Company after = company(id);
    EXPECT_EQ(after.status, tc.status);
    EXPECT_EQ(after.phone, tc.phone);
    EXPECT_EQ(after.homepage, tc.homepage);
    EXPECT_EQ(after.found_at, tc.found_at_today ? std::string(kRunDate) : before.found_at);
    // The next check follows the status the company ended up with, not the word returned for this
    // lookup.
    EXPECT_EQ(after.next_check, next_for(after, store::status_label(after.status)));
    EXPECT_EQ(after.email, "");
    auto fs = findings(id);
    // Every row must leave exactly one finding, even when nothing changed. ASSERT stops here if
    // there is none, since the lines below index the first one.
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0]["verdict"], tc.finding_verdict);
    EXPECT_EQ(fs[0]["source"], "정밀조회");
    EXPECT_EQ(fs[0]["email"], "");
    EXPECT_EQ(fs[0]["rule_version"], "2026.11.08-8");
    if (!tc.bad.empty()) {
      EXPECT_EQ(fs[0]["phone"], "");
      const std::string tail = "통화해 보니 틀린 번호로 표시된 번호라 제외";
      // The remark about the wrong number is appended to the verdict's own reason, so only the end
      // is compared.
      EXPECT_EQ(fs[0]["reason"].substr(fs[0]["reason"].size() - tail.size()), tail);
    }
    // A finding without a number never keeps a snippet.
    if (fs[0]["phone"].empty() && fs[0]["mobile"].empty()) {
      EXPECT_EQ(fs[0]["snippet"], "");
      EXPECT_EQ(fs[0]["snippet_url"], "");
    } else {
      EXPECT_EQ(fs[0]["snippet"], "대표전화 " + fs[0]["phone"]);
    }
  }
}

TEST_F(ApplyDetail, FoundStoresSourcesAndTheFullFinding) {
  std::int64_t id = add_company("가나상사");
  Verdict v = verdict(FOUND, "02-555-1234", "https://ganasangsa.kr");
  v.mobile = "010-2222-3333";
  v.mobile_src = "네이버 플레이스";
  // The verdict brings an e-mail address on purpose: neither the company nor the finding may keep
  // it.
  v.email = "boss@ganasangsa.kr";
  EXPECT_EQ(apply(outcome(id, v)), FOUND);
  store::Company c = company(id);
  EXPECT_EQ(c.phone_src, "홈페이지");
  EXPECT_EQ(c.mobile, "010-2222-3333");
  EXPECT_EQ(c.mobile_src, "네이버 플레이스");
  // The match grade "high" is stored as this label, in the company as well as in the finding.
  EXPECT_EQ(c.confidence, "상");
  EXPECT_EQ(c.evidence_url, "https://example.kr/contact");
  EXPECT_EQ(c.email, "");
  auto f = findings(id).at(0);
  EXPECT_EQ(f["confidence"], "상");
  EXPECT_EQ(f["mobile"], "010-2222-3333");
  EXPECT_EQ(f["candidates"], R"([{"number":"02-555-1234"}])");
  EXPECT_EQ(f["snippet_url"], "https://example.kr/contact");
  EXPECT_EQ(f["email"], "");
}

TEST_F(ApplyDetail, RuleVersionFallsBackToTheAnswers) {
  std::int64_t id = add_company("가나상사");
  Verdict v = verdict(FOUND, "02-555-1234");
  // The helpers give verdict and envelope the same rule version. Clearing one and changing the
  // other shows which of them reached the finding.
  v.rule_version.clear();
  DetailOutcome o = outcome(id, v);
  o.response->rule_version = "server-7";
  apply(o);
  EXPECT_EQ(findings(id).at(0)["rule_version"], "server-7");
}

TEST_F(ApplyDetail, ClosesTheQueueEntryAndRemembersLinksWhateverTheVerdict) {
  // Starts with two lookups done, so the count must be three afterwards.
  std::int64_t id = add_company("가나상사", {{"detail_reason", "신규"}, {"detail_count", "2"}});
  {
    SQLite::Statement q(
        con(), "INSERT INTO seen_urls (company_id, url, title, first_seen) VALUES (?, ?, 't', '2026-01-01')");
    // This link is already known from an earlier date. Meeting it again must neither add a row nor
    // move its first_seen date.
    q.bind(1, id);
    q.bind(2, analysis_norm("https://blog.naver.com/gana/1"));
    q.exec();
  }
  DetailOutcome o = outcome(id, std::nullopt);
  o.evidence.google_done = true;
  records::SearchItem a;
  a.link = "https://blog.naver.com/gana/1";
  records::SearchItem b;
  b.link = "HTTPS://WWW.Gana.kr/";
  // An item without a link must not be remembered. Of the four items, three have links and one of
  // those is already stored, which makes three rows in the end.
  records::SearchItem empty;
  records::SearchItem place;
  place.kind = "local";
  place.link = "https://place.example.kr/9";
  o.evidence.web = {a, b, empty};
  o.evidence.local = {place};

  EXPECT_EQ(apply(o), "근거없음");
  store::Company c = company(id);
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.detail_reason, "");
  EXPECT_EQ(c.last_detail, kRunDate);
  EXPECT_EQ(c.detail_count, 3);
  EXPECT_EQ(c.updated_at, kRunDate);
  EXPECT_EQ(c.last_google, kRunDate);
  // With no answer the company stays unfound, and its next check is planned by that status.
  EXPECT_EQ(c.next_check, next_for(c, UNFOUND));
  auto s = seen(id);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s[analysis_norm("https://blog.naver.com/gana/1")], "2026-01-01");  // kept as it was
  EXPECT_EQ(s[analysis_norm("HTTPS://WWW.Gana.kr/")], kRunDate);
  EXPECT_EQ(s[analysis_norm("https://place.example.kr/9")], kRunDate);
  auto f = findings(id).at(0);
  EXPECT_EQ(f["verdict"], "근거없음");
  EXPECT_EQ(f["reason"], "검색·공공데이터·홈페이지 모두 근거 없음");
}

TEST_F(ApplyDetail, SkippedAnswerIsNotJudgedButKeepsItsSideResults) {
  std::int64_t id = add_company("가나상사");
  DetailOutcome o = outcome(id, std::nullopt);
  AnswerEnvelope e;
  // The business number travels with the skipped answer and is stored although no verdict exists.
  e.form = AnswerEnvelope::Skipped{"123-45-67890", std::nullopt, std::nullopt};
  o.response = e;
  // The returned word tells that the AI was skipped, while the finding is filed as unconfirmed
  // with the cause in its reason.
  EXPECT_EQ(apply(o), "AI생략");
  store::Company c = company(id);
  EXPECT_EQ(c.found_bizno, "123-45-67890");
  EXPECT_EQ(c.status, UNFOUND);
  auto f = findings(id).at(0);
  EXPECT_EQ(f["verdict"], "미확인");
  EXPECT_EQ(f["reason"], "근거에 전화번호 모양이 없어 AI 판단 생략");
}

TEST_F(ApplyDetail, ClosureNoticeExcludesTheCompany) {
  std::int64_t id = add_company("가나상사");
  Verdict v = verdict(FOUND, "02-555-1234");
  // The notice outranks the rest of the verdict: the phone number found in the same lookup is not
  // stored, and the only finding is the closure.
  v.closed = records::ClosedNotice{"https://blog.example.kr/1", "폐업했습니다"};
  EXPECT_EQ(apply(outcome(id, v)), "폐업");
  store::Company c = company(id);
  EXPECT_EQ(c.status, EXCLUDED);
  EXPECT_EQ(c.biz_state, "폐업추정");
  // This date sorts after every real run date, so the company does not come due again.
  EXPECT_EQ(c.next_check, "9999-12-31");
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(c.note, "폐업 표시 발견: \"폐업했습니다\"");
  auto fs = findings(id);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0]["verdict"], "폐업");
  EXPECT_EQ(fs[0]["evidence_url"], "https://blog.example.kr/1");
  EXPECT_EQ(fs[0]["reason"], "폐업 표시 발견: \"폐업했습니다\"");
}

TEST_F(ApplyDetail, ClosureNoticeOnARestoredCompanyGoesOnToTheVerdict) {
  // A company restored by hand keeps that state against closure notices. The notice leaves no
  // finding of its own, so the single finding is the one for the verdict.
  std::int64_t id = add_company("가나상사", {{"biz_state", "수동복구"}});
  Verdict v = verdict(FOUND, "02-555-1234");
  v.closed = records::ClosedNotice{"https://blog.example.kr/1", "폐업"};
  EXPECT_EQ(apply(outcome(id, v)), FOUND);
  EXPECT_EQ(company(id).status, FOUND);
  EXPECT_EQ(findings(id).size(), 1u);
}

TEST_F(ApplyDetail, ReviewWithScriptOnlyPages) {
  struct Case {
    std::string reason;
    std::vector<std::string> js;
    std::string homepage, want_reason, want_homepage;
  };
  const std::vector<Case> cases = {
      {"",
       {"https://a.kr", "https://b.kr"},
       "",
       "자바스크립트로 그리는 홈페이지라 내용을 읽지 못함 (브라우저 확인 필요)",
       "https://a.kr"},
      {"주소만 일치",
       {"https://a.kr", "https://b.kr", "https://c.kr"},
       "https://own.kr",
       "주소만 일치 / 자바스크립트 홈페이지: https://a.kr, https://b.kr",
       "https://own.kr"},
      {"주소만 일치", {}, "", "주소만 일치", ""},
  };
  for (const Case& tc : cases) {
    std::int64_t id = add_company("회사" + std::to_string(&tc - cases.data()));
    Verdict v = verdict(REVIEW, "", tc.homepage);
    v.reason = tc.reason;
    v.js_pages = tc.js;
    EXPECT_EQ(apply(outcome(id, v)), REVIEW);
    store::Company c = company(id);
    EXPECT_EQ(c.status, REVIEW);
    EXPECT_EQ(c.next_check, next_for(c, REVIEW));
    auto f = findings(id).at(0);
    EXPECT_EQ(f["reason"], tc.want_reason);
    EXPECT_EQ(f["homepage"], tc.want_homepage);
  }
}

TEST_F(ApplyDetail, MaskedRepresentativeIsFilledUnlessAnotherRowHoldsIt) {
  std::int64_t masked = add_company("가나상사", {{"ceo", "김**"}});
  Verdict v = verdict(FOUND, "02-555-1234");
  // The full name replaces the masked one, and the note keeps the old value, the new value and the
  // page it came from.
  v.filled_ceo = records::FilledCeo{"김철수", "https://gana.kr/about"};
  EXPECT_EQ(apply(outcome(masked, v)), FOUND);
  store::Company c = company(masked);
  EXPECT_EQ(c.ceo, "김철수");
  EXPECT_EQ(c.note, "대표자 보완: 김** → 김철수 (https://gana.kr/about)");
  EXPECT_EQ(c.phone, "02-555-1234");

  // The same company with that representative is already a row of its own.
  std::int64_t other_masked = add_company("다라상사", {{"ceo", "이**"}});
  // Filling in the name here would give two rows the same company and representative. Only the
  // name is held back; the phone number from the same verdict is still stored.
  add_company("다라상사", {{"ceo", "이영희"}});
  Verdict w = verdict(FOUND, "02-777-1234");
  w.filled_ceo = records::FilledCeo{"이영희", "https://dara.kr"};
  EXPECT_EQ(apply(outcome(other_masked, w)), FOUND);
  c = company(other_masked);
  EXPECT_EQ(c.ceo, "이**");
  EXPECT_EQ(c.phone, "02-777-1234");
}

TEST_F(ApplyDetail, BusinessNumberIsRememberedOnlyWithoutOneOfItsOwn) {
  std::int64_t plain = add_company("가나상사");
  std::int64_t own = add_company("다라상사", {{"bizno", "111-11-11111"}});
  for (std::int64_t id : {plain, own}) {
    Verdict v = verdict("");
    // The number is stored although the verdict has no status. A company with a business number of
    // its own ignores the found one.
    v.found_bizno = "123-45-67890";
    apply(outcome(id, v));
  }
  EXPECT_EQ(company(plain).found_bizno, "123-45-67890");
  EXPECT_EQ(company(own).found_bizno, "");
}

// Another company took one of this company's numbers after the worker built its table: the
// engine is asked once more with the new table and the first AI result, and the names of the
// other company come back into the reason.
TEST_F(ApplyDetail, SecondLookWithARebuiltSharedNumberTable) {
  std::int64_t id = add_company("가나상사", {{"ceo", "김철수"}});
  // This row makes the number shared. The outcome below was built with an empty table, so the
  // rebuilt table differs and triggers the second question.
  add_company("마바상사", {{"ceo", "박민수"}, {"phone", "02-555-1234"}, {"status", FOUND}});

  ScriptEngine engine;
  Verdict second = verdict(REVIEW, "02-555-1234");
  // One token is in the rebuilt name table and one is not, which shows that an unknown token stays
  // in the text as it is.
  second.reason = "@S0@ 도 쓰는 번호; @S9@ 는 모름";
  AnswerEnvelope again;
  again.form = AnswerEnvelope::Decided{second, std::nullopt};
  again.rule_version = "2026.11.08-8";
  engine.answers = {again};

  DetailOutcome o = outcome(id, verdict(FOUND, "02-555-1234"));
  // Marks the first AI result, so the test can recognise it when the engine receives it again.
  std::get<AnswerEnvelope::Decided>(o.response->form).ai_result->phone = "02-555-1234";
  // The outcome holds only a pointer, so the engine must outlive the apply call.
  o.engine = &engine;
  records::SearchItem item;
  item.link = "https://gana.kr";
  // The shared table is rebuilt from numbers found in the evidence, so the number has to appear in
  // an item's text.
  item.description = "가나상사 대표전화 02-555-1234";
  o.evidence.web = {item};

  EXPECT_EQ(apply(o), REVIEW);
  ASSERT_EQ(engine.asked.size(), 1u);
  EXPECT_EQ(engine.asked[0].shared, (records::SharedTable{{"02-555-1234", "@S0@"}}));
  // Asking again with a new table repeats the first judgement and is not announced as a second
  // pass.
  EXPECT_FALSE(engine.asked[0].second_pass);
  ASSERT_TRUE(engine.asked[0].ai_result);
  EXPECT_EQ(engine.asked[0].ai_result->phone, "02-555-1234");
  // The second answer replaces the first one entirely: it asks for a review, so the number from
  // the first verdict does not reach the company.
  EXPECT_EQ(company(id).phone, "");
  EXPECT_EQ(findings(id).at(0)["reason"], "마바상사(대표 박민수) 도 쓰는 번호; @S9@ 는 모름");

  // The same table as was sent: the first answer stands and nobody is asked again.
  std::int64_t next = add_company("사아상사", {{"ceo", "최지우"}});
  DetailOutcome same = outcome(next, verdict(FOUND, "02-888-1234"));
  same.engine = &engine;
  // Equals what the rebuild yields for this evidence, so no question follows. The names sent along
  // are still needed to turn the token in the first answer's reason back into a company.
  same.shared = {{"02-555-1234", "@S0@"}};
  same.shared_names = {{"@S0@", "마바상사(대표 박민수)"}};
  same.evidence.web = {item};
  std::get<AnswerEnvelope::Decided>(same.response->form).decision.reason = "@S0@ 번호 제외";
  EXPECT_EQ(apply(same), FOUND);
  EXPECT_EQ(engine.asked.size(), 1u);
  EXPECT_EQ(findings(next).at(0)["reason"], "마바상사(대표 박민수) 번호 제외");

  // With the risk check off there is no second look at all.
  cfg.risk_check = false;
  std::int64_t third = add_company("자차상사", {{"ceo", "정하늘"}});
  DetailOutcome off = outcome(third, verdict(FOUND, "02-999-1234"));
  // The table again differs from the empty one in the outcome, so only the setting prevents a
  // question. The engine has no answer left and would throw if it were asked.
  off.engine = &engine;
  off.evidence.web = {item};
  EXPECT_EQ(apply(off), FOUND);
  EXPECT_EQ(engine.asked.size(), 1u);
}

// The second look failing (say, at the judging server) leaves what was done before it.
TEST_F(ApplyDetail, AFailingSecondLookKeepsTheEarlierUpdates) {
  std::int64_t id = add_company("가나상사", {{"ceo", "김철수"}, {"detail_reason", "신규"}});
  add_company("마바상사", {{"ceo", "박민수"}, {"phone", "02-555-1234"}});
  ScriptEngine engine;  // no answers: asking throws
  Verdict v = verdict(FOUND, "02-555-1234");
  v.found_bizno = "123-45-67890";
  DetailOutcome o = outcome(id, v);
  o.engine = &engine;
  records::SearchItem item;
  item.link = "https://gana.kr";
  item.description = "대표전화 02-555-1234";
  o.evidence.web = {item};
  // The exception comes from the script's at() call and must pass through apply_detail unchanged.
  EXPECT_THROW(apply(o), std::out_of_range);
  store::Company c = company(id);
  // The queue entry, the business number and the link are stored before the engine is asked and
  // are not rolled back. Phone and finding come after it and are therefore missing.
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.found_bizno, "123-45-67890");
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(seen(id).size(), 1u);
  EXPECT_TRUE(findings(id).empty());
}

TEST_F(ApplyDetail, AMissingCompanyIsAnError) {
  // No row has this id, and the lookup must fail loudly instead of quietly updating nothing.
  EXPECT_THROW(apply(outcome(999, verdict(FOUND, "02-555-1234"))), std::runtime_error);
}

TEST(RestoreNames, Tokens) {
  const pipeline::SharedNames names{{"@S0@", "갑(대표 김)"}, {"@S12@", "을(대표 이)"}};
  struct Case {
    std::string in, out;
  };
  // A token is "@S", digits and "@". In "@@S0@@" the first "@" starts no token and is copied, then
  // @S0@ is replaced and the last "@" remains. In "@S12@S0@" the first token uses up the middle
  // "@", so "S0@" has no opening sign and stays text.
  const std::vector<Case> cases = {
      {"@S0@ 번호", "갑(대표 김) 번호"},
      {"@S0@/@S12@", "갑(대표 김)/을(대표 이)"},
      {"@S1@ 그대로", "@S1@ 그대로"},
      {"@S@ @Sx@ @S0", "@S@ @Sx@ @S0"},
      {"@@S0@@", "@갑(대표 김)@"},
      // An unknown token keeps its closing "@"; it does not start the next token.
      {"@S7@S0@", "@S7@S0@"},
      {"@S12@S0@", "을(대표 이)S0@"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(pipeline::detail::restore_names(tc.in, names), tc.out) << tc.in;
  EXPECT_EQ(pipeline::detail::restore_names("@S0@", {}), "@S0@");
}

class Writers : public kit::QueuedLedgerTest {};

TEST_F(Writers, ApplyValuesNeverLowersTheStatus) {
  // Ordered from lowest to highest, so the larger index is the expected result for all 25 pairs:
  // REVIEW applied to FOUND leaves FOUND, and EXCLUDED wins over everything.
  const std::vector<std::string> order = {UNFOUND, REVIEW, PARTIAL, FOUND, EXCLUDED};
  for (std::size_t from = 0; from < order.size(); ++from) {
    for (std::size_t to = 0; to < order.size(); ++to) {
      std::int64_t id =
          add_company("회사" + std::to_string(from) + "_" + std::to_string(to), {{"status", order[from]}});
      pipeline::detail::NewValues v;
      v.status = store::status_of_label(order[to]).value();
      pipeline::detail::apply_values(con(), app::schedule(cfg), company(id), kRunDate, v);
      EXPECT_EQ(company(id).status, order[std::max(from, to)]) << order[from] << " -> " << order[to];
    }
  }
  std::int64_t corp = add_company("법인", {{"status", std::string(store::CORP_CHECK)}});
  pipeline::detail::NewValues v;
  v.status = store::CompanyStatus::UNFOUND;
  pipeline::detail::apply_values(con(), app::schedule(cfg), company(corp), kRunDate, v);
  EXPECT_EQ(company(corp).status, UNFOUND);  // off the scale counts as the bottom
}

TEST_F(Writers, ApplyValuesKeepsWhatIsStoredWhenNothingIsGiven) {
  std::int64_t id = add_company("가나상사", {{"phone", "02-111-2222"},
                                             {"phone_src", "홈페이지"},
                                             {"mobile", "010-1111-2222"},
                                             {"homepage", "https://gana.kr"},
                                             {"email", "a@gana.kr"},
                                             {"confidence", "중"},
                                             {"note", "메모"},
                                             {"status", FOUND}});
  pipeline::detail::NewValues v;
  v.status = store::CompanyStatus::PARTIAL;
  v.email = "new@gana.kr";
  // A source without its number: it must not be paired with the stored phone, which came from
  // somewhere else.
  v.phone_src = "블로그";
  // False means that nothing new was found. updated_at is written all the same, while found_at
  // stays empty.
  EXPECT_FALSE(pipeline::detail::apply_values(con(), app::schedule(cfg), company(id), kRunDate, v));
  store::Company c = company(id);
  EXPECT_EQ(c.phone, "02-111-2222");
  EXPECT_EQ(c.phone_src, "홈페이지");
  EXPECT_EQ(c.mobile, "010-1111-2222");
  EXPECT_EQ(c.homepage, "https://gana.kr");
  EXPECT_EQ(c.email, "a@gana.kr");
  EXPECT_EQ(c.confidence, "중");
  EXPECT_EQ(c.note, "메모");
  EXPECT_EQ(c.found_at, "");
  EXPECT_EQ(c.updated_at, kRunDate);

  // The same values are used again, phone_src included, so the second call also shows that a new
  // mobile number brings only its own source along.
  v.mobile = "010-9999-8888";
  v.mobile_src = "네이버 플레이스";
  v.note = "새 메모";
  EXPECT_TRUE(pipeline::detail::apply_values(con(), app::schedule(cfg), company(id), kRunDate, v));
  c = company(id);
  EXPECT_EQ(c.mobile, "010-9999-8888");
  EXPECT_EQ(c.mobile_src, "네이버 플레이스");
  EXPECT_EQ(c.phone_src, "홈페이지");
  EXPECT_EQ(c.note, "새 메모");
  EXPECT_EQ(c.found_at, kRunDate);
}

TEST_F(Writers, MarkClosedLeavesExcludedAndRestoredCompaniesAlone) {
  std::int64_t excluded = add_company("가", {{"status", EXCLUDED}, {"biz_state", "폐업자"}});
  std::int64_t restored = add_company("나", {{"biz_state", "수동복구"}});
  std::int64_t open = add_company("다", {{"detail_reason", "신규"}});
  // Both calls must return false and write nothing, not even a finding. One company is already
  // excluded, and the other was restored by hand.
  for (std::int64_t id : {excluded, restored})
    EXPECT_FALSE(pipeline::mark_closed(con(), company(id), kRunDate, "국세청", "", "폐업", "폐업자"));
  EXPECT_TRUE(findings(excluded).empty());
  EXPECT_TRUE(findings(restored).empty());
  EXPECT_EQ(company(restored).status, UNFOUND);

  // Longer than the note allows: the company's note is cut to 300 characters, while the finding
  // keeps all 400.
  const std::string long_reason(400, 'x');
  EXPECT_TRUE(pipeline::mark_closed(con(), company(open), kRunDate, "가벼운확인", "https://a.kr", long_reason,
                                    "폐업추정"));
  store::Company c = company(open);
  EXPECT_EQ(c.status, EXCLUDED);
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.detail_reason, "");
  EXPECT_EQ(c.note, std::string(300, 'x'));
  auto f = findings(open).at(0);
  EXPECT_EQ(f["source"], "가벼운확인");
  EXPECT_EQ(f["verdict"], "폐업");
  EXPECT_EQ(f["confidence"], "");
  EXPECT_EQ(f["reason"], long_reason);
}

TEST_F(Writers, NotesAreCutByCharactersNotBytes) {
  // Each syllable takes three bytes in UTF-8, so two characters are six bytes. Cutting by bytes
  // could split a syllable and leave invalid text. A limit beyond the length returns the whole
  // text.
  const std::string hangul = "가나다라";
  EXPECT_EQ(pipeline::detail::cut_chars(hangul, 2), "가나");
  EXPECT_EQ(pipeline::detail::cut_chars(hangul, 10), hangul);
}

TEST_F(Writers, FixDummyPhones) {
  struct Case {
    Fields row;
    std::string status, phone, mobile;
    bool queued;
  };
  // Once the fake phone is removed, the status follows from what is left: a mobile number keeps
  // FOUND, a homepage or an e-mail address gives PARTIAL, and nothing gives UNFOUND. A repaired
  // company is queued again, and a real number is left alone.
  const std::vector<Case> cases = {
      {{{"phone", "02-0000-1234"}, {"mobile", "010-2947-5813"}}, FOUND, "", "010-2947-5813", true},
      {{{"phone", "02-0000-1234"}, {"homepage", "https://a.kr"}}, PARTIAL, "", "", true},
      {{{"phone", "02-0000-1234"}, {"email", "a@a.kr"}}, PARTIAL, "", "", true},
      {{{"phone", "02-0000-1234"}}, UNFOUND, "", "", true},
      {{{"phone", "02-555-1234"}}, FOUND, "02-555-1234", "", false},
  };
  std::vector<std::int64_t> ids;
  for (const Case& tc : cases) {
    Fields row = tc.row;
    row["status"] = FOUND;
    // Starts outside the queue, so a set flag afterwards can only come from the repair.
    row["needs_detail"] = "0";
    ids.push_back(add_company("회사" + std::to_string(ids.size()), row));
  }
  std::int64_t partial =
      add_company("부분", {{"status", PARTIAL}, {"phone", "02-0000-1234"}, {"needs_detail", "0"}});
  // Counts the repaired companies: the first four rows, but neither the one with a real number nor
  // the PARTIAL one.
  EXPECT_EQ(pipeline::fix_dummy_phones(con()), 4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    store::Company c = company(ids[i]);
    EXPECT_EQ(c.status, cases[i].status) << i;
    EXPECT_EQ(c.phone, cases[i].phone) << i;
    EXPECT_EQ(c.mobile, cases[i].mobile) << i;
    EXPECT_EQ(c.needs_detail, cases[i].queued ? 1 : 0) << i;
    EXPECT_EQ(c.detail_reason, cases[i].queued ? "재조회(가짜 번호)" : "") << i;
  }
  EXPECT_EQ(company(partial).phone, "02-0000-1234");  // only FOUND companies are repaired
}

TEST_F(Writers, DemoteReviews) {
  struct Case {
    std::vector<Fields> findings;  // oldest first
    bool demoted_homepage, demoted_place;
  };
  // Sets all four fields every time, because the loop below reads them with at(), which throws on
  // a missing key.
  auto review = [](std::string source, std::string reason, std::string phone = "") {
    return Fields{{"verdict", REVIEW}, {"source", source}, {"reason", reason}, {"phone", phone}};
  };
  // Only a review from the detailed lookup, without a phone number and with the matching reason,
  // is demoted. A candidate number or another source keeps the company in review, and so does
  // having no finding.
  const std::vector<Case> cases = {
      {{review("정밀조회", "홈페이지에만 번호")}, true, false},
      {{review("정밀조회", "네이버 플레이스 번호만 있음")}, false, true},
      {{review("정밀조회", "번호 후보", "02-555-1234")}, false, false},
      {{review("공공데이터", "공공 정보")}, false, false},
      {{}, false, false},
      // The latest review finding decides.
      {{review("정밀조회", "홈페이지에만 번호"), review("공공데이터", "공공 정보")}, false, false},
  };
  // Runs the table twice, with only the homepage rule and then with only the place rule, so each
  // rule is seen not to touch the other's companies.
  for (int mode = 0; mode < 2; ++mode) {
    const bool homepage = mode == 0, place = mode == 1;
    std::vector<std::int64_t> ids;
    for (const Case& tc : cases) {
      std::int64_t id = add_company("회사" + std::to_string(mode) + "_" + std::to_string(ids.size()),
                                    {{"status", REVIEW}, {"needs_detail", "0"}});
      for (const Fields& f : tc.findings) {
        pipeline::detail::FindingFields fields;
        fields.phone = f.at("phone");
        fields.reason = f.at("reason");
        // Findings are written in table order, so the last one recorded is the latest.
        pipeline::detail::record(con(), company(id), kRunDate, f.at("source"), f.at("verdict"), fields);
      }
      ids.push_back(id);
    }
    int expected = 0;
    // Adds up the rows this mode should demote, which is one in either mode, and compares that
    // with the returned count.
    for (const Case& tc : cases) expected += (homepage ? tc.demoted_homepage : tc.demoted_place) ? 1 : 0;
    EXPECT_EQ(pipeline::demote_reviews(con(), homepage, place), expected);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const bool demoted = homepage ? cases[i].demoted_homepage : cases[i].demoted_place;
      EXPECT_EQ(company(ids[i]).status, demoted ? UNFOUND : REVIEW) << mode << "/" << i;
    }
    // Clears the first round. Otherwise its place review, still in REVIEW, would be demoted in the
    // second round and the count would be two instead of one.
    con().exec("DELETE FROM companies");
  }
}

}  // namespace
}  // namespace telvane::detail_test
