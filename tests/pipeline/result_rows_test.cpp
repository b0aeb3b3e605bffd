/*
 * Builds a small ledger through the shared fixture, asks the row builders for the rows of the
 * result sheets and compares them with literal text. Companies and findings go in first;
 * daily_rows then splits the findings of one run date into found and review rows, while the other
 * builders serve closures, corporation checks and finished checks. The id boundary depends on
 * insert order, so findings of an earlier run must be added before max_finding_id is read. Helpers
 * in pipeline::detail work on plain values and are tested without a ledger.
 */
#include <gtest/gtest.h>

#include "kit/ledger_test.h"
#include "pipeline/result_rows.h"

namespace telvane::testing_results {
namespace {

using kit::kRunDate;
using kit::LedgerTest;

using pipeline::daily_rows;
namespace pd = pipeline::detail;

const std::string FOUND(store::FOUND), PARTIAL(store::PARTIAL), REVIEW(store::REVIEW),
    EXCLUDED(store::EXCLUDED), CORP_CHECK(store::CORP_CHECK);

class ResultRowsTest : public LedgerTest {};

TEST_F(ResultRowsTest, FindingsBoundaryStartsAtZeroAndFollowsInserts) {
  // A ledger without findings gives 0 rather than an error, so a run that starts on an empty
  // ledger still has a boundary to pass on.
  EXPECT_EQ(pipeline::max_finding_id(con()), 0);
  const auto a = add_company("가나상사");
  add_finding(a, FOUND);
  const auto f2 = add_finding(a, "변화없음");
  EXPECT_EQ(pipeline::max_finding_id(con()), f2);
}

TEST_F(ResultRowsTest, FoundRowsHoldOnlyThisRunsFindingsInListVerdictNameOrder) {
  const auto a = add_company("나다", {{"source_file", "b.xlsx"}, {"ceo", "김철수"}, {"status", FOUND}});
  const auto b = add_company("가가", {{"source_file", "b.xlsx"}, {"status", PARTIAL}});
  const auto c = add_company("다다", {{"source_file", "a.XLSX"}, {"status", FOUND}});
  const auto earlier = add_company("이전", {{"status", FOUND}});
  add_finding(earlier, FOUND, {{"phone", "02-111-2222"}});  // before the boundary
  add_finding(a, FOUND, {{"run_date", "2026-11-01"}});      // another day
  // The two findings above have ids at or below this value and the four added next have higher
  // ones. Reading the boundary any later would drop rows that the test expects.
  const auto boundary = pipeline::max_finding_id(con());

  add_finding(b, PARTIAL, {{"homepage", "http://gaga.kr"}});
  add_finding(a, FOUND,
              {{"phone", "02-555-1234"},
               {"mobile", "010-2222-3333"},
               {"phone_src", "홈페이지"},
               {"mobile_src", "구글플레이"},
               {"confidence", "상"},
               {"snippet", "대표전화 02-555-1234"},
               {"snippet_url", "http://nada.kr"},
               {"evidence_url", "http://nada.kr/about"},
               {"reason", "푸터에 상호와 번호"}});
  add_finding(c, FOUND, {{"phone", "031-123-4567"}, {"source", "공공데이터"}});
  // This verdict belongs to neither sheet: four findings follow the boundary, but three found rows
  // and no review row come out.
  add_finding(b, "변화없음");

  const auto [found, review] = daily_rows(con(), kRunDate, boundary);
  EXPECT_TRUE(review.empty());
  ASSERT_EQ(found.size(), 3u);
  // a.XLSX sorts before b.xlsx; within b.xlsx FOUND before PARTIAL.
  EXPECT_EQ(found[0].name, "다다");
  EXPECT_EQ(found[0].list, "a");
  EXPECT_EQ(found[0].source, "공공데이터");
  // By name alone 가가 would come before 나다, and its finding was also inserted first. 나다 leads
  // because FOUND ranks above PARTIAL; the name counts just between equal verdicts of one list.
  EXPECT_EQ(found[1].name, "나다");
  EXPECT_EQ(found[2].name, "가가");
  EXPECT_EQ(found[2].status, PARTIAL);

  const auto& r = found[1];
  EXPECT_EQ(r.id, a);
  EXPECT_EQ(r.ceo, "김철수");
  EXPECT_EQ(r.status, FOUND);
  EXPECT_EQ(r.phone, "02-555-1234");
  EXPECT_EQ(r.mobile, "010-2222-3333");
  EXPECT_EQ(r.src, "대표: 홈페이지 / 휴대폰: 구글플레이");
  EXPECT_EQ(r.confidence, "상");
  EXPECT_EQ(r.snippet, "대표전화 02-555-1234");
  EXPECT_EQ(r.snippet_url, "http://nada.kr");
  EXPECT_EQ(r.evidence_url, "http://nada.kr/about");
  EXPECT_EQ(r.reason, "푸터에 상호와 번호");
  EXPECT_EQ(r.date, kRunDate);
  EXPECT_EQ(r.list, "b");
  EXPECT_EQ(r.source, "정밀조회");
}

TEST_F(ResultRowsTest, SourceLabelNeedsBothNumberAndType) {
  const auto a = add_company("가", {{"status", FOUND}});
  // A phone without a source type and a source type without a mobile: neither makes a part of the
  // label, so src stays empty.
  add_finding(a, FOUND, {{"phone", "02-555-1234"}, {"mobile_src", "홈페이지"}});
  const auto b = add_company("나", {{"status", FOUND}});
  add_finding(b, FOUND, {{"mobile", "010-2222-3333"}, {"mobile_src", "구글플레이"}});
  const auto [found, review] = daily_rows(con(), kRunDate);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].src, "");
  EXPECT_EQ(found[1].src, "휴대폰: 구글플레이");
}

TEST_F(ResultRowsTest, TwoFindsOfOneCompanyMakeTwoFoundRows) {
  const auto a = add_company("가", {{"status", FOUND}});
  // Found rows stand for findings, not companies: the earlier partial find keeps its own row
  // beside the later full one. Review and closed rows are reduced to one per company.
  add_finding(a, PARTIAL, {{"homepage", "http://ga.kr"}});
  add_finding(a, FOUND, {{"phone", "02-555-1234"}});
  EXPECT_EQ(daily_rows(con(), kRunDate).first.size(), 2u);
}

TEST_F(ResultRowsTest, DoNotCallLeavesFoundAndReviewRowsButNotClosedRows) {
  const auto a = add_company("가", {{"status", FOUND}, {"dnc", "1"}});
  add_finding(a, FOUND, {{"phone", "02-555-1234"}});
  const auto b = add_company("나", {{"status", REVIEW}, {"dnc", "1"}});
  add_finding(b, REVIEW, {{"phone", "02-555-9999"}});
  const auto c = add_company("다", {{"status", EXCLUDED}, {"dnc", "1"}});
  add_finding(c, "폐업", {{"evidence_url", "국세청"}});
  const auto [found, review] = daily_rows(con(), kRunDate);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(review.empty());
  ASSERT_EQ(pipeline::closed_rows(con(), kRunDate).size(), 1u);
}

TEST_F(ResultRowsTest, ReviewRowsKeepNewestFindingOfStillOpenCompaniesWithoutFinds) {
  const auto found_too = add_company("가", {{"status", FOUND}});
  add_finding(found_too, REVIEW, {{"phone", "02-100-2000"}});
  add_finding(found_too, FOUND, {{"phone", "02-100-2000"}});
  const auto decided = add_company("나", {{"status", FOUND}});  // a review sheet settled it
  // No find exists here, so the changed company status alone keeps this finding out of the review
  // rows.
  add_finding(decided, REVIEW, {{"phone", "02-200-3000"}});
  const auto open = add_company("다", {{"status", REVIEW}, {"source_file", "리스트B.xlsx"}});
  add_finding(open, REVIEW, {{"phone", "02-300-4000"}, {"reason", "옛 판단"}});
  // The newer finding replaces the older one whole. The phone 02-300-4000 is not merged in, so the
  // row's candidate text has the homepage line and no phone line.
  add_finding(open, REVIEW, {{"homepage", "http://da.kr"}, {"reason", "새 판단"}, {"confidence", "하"}});
  const auto first_list = add_company("라", {{"status", REVIEW}});
  add_finding(first_list, REVIEW, {{"mobile", "010-3333-4444"}});

  const auto [found, review] = daily_rows(con(), kRunDate);
  EXPECT_EQ(found.size(), 1u);
  ASSERT_EQ(review.size(), 2u);
  // The company without a list (empty source file) comes first.
  EXPECT_EQ(review[0].name, "라");
  EXPECT_EQ(review[0].cat, "번호후보");
  EXPECT_EQ(review[0].list, "");
  EXPECT_EQ(review[1].name, "다");
  EXPECT_EQ(review[1].reason, "새 판단");
  EXPECT_EQ(review[1].confidence, "하");
  EXPECT_EQ(review[1].cat, "홈페이지");
  EXPECT_EQ(review[1].list, "리스트B");
  EXPECT_EQ(review[1].cand, "홈페이지: http://da.kr");
}

TEST_F(ResultRowsTest, ReviewWithUnreadableCandidatesStillGivesARow) {
  const auto a = add_company("가", {{"status", REVIEW}});
  // Broken JSON in candidates is passed over instead of ending the report, and the line built from
  // the finding's own phone remains.
  add_finding(a, REVIEW, {{"phone", "02-555-1234"}, {"candidates", "{not json"}});
  const auto review = daily_rows(con(), kRunDate).second;
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0].cand, "전화: 02-555-1234");
}

TEST(ReviewCandidates, LinesInOrderWithSourcesAndForwardingSuffix) {
  pd::ReviewFinding f;
  f.phone = "0507-1234-5678";
  f.phone_src = "홈페이지";
  f.mobile = "010-1111-2222";
  f.homepage = "http://ga.kr";
  f.snippet_url = "http://ga.kr/a\nhttp://blog.naver.com/x";
  f.snippet = "문의 0507-1234-5678";
  f.evidence_url = "http://ga.kr/about";
  EXPECT_EQ(pd::review_candidates(f),
            "전화: 0507-1234-5678 (안심번호) (홈페이지)\n"
            "휴대폰: 010-1111-2222\n"
            "홈페이지: http://ga.kr\n"
            "번호가 나온 곳: http://ga.kr/a , http://blog.naver.com/x\n"
            "번호가 나온 부분: 문의 0507-1234-5678\n"
            "본인 확인 근거: http://ga.kr/about");
}

TEST(ReviewCandidates, PublicDataCandidate) {
  pd::ReviewFinding f;
  f.candidates = R"({"phone":"02-777-8888","email":"","homepage":"","address":"서울 강남구 테헤란로 1"})";
  EXPECT_EQ(pd::review_candidates(f), "공공데이터 후보: 02-777-8888, 서울 강남구 테헤란로 1");
  // An address alone is no candidate: with phone, email and homepage all empty the whole line is
  // dropped.
  f.candidates = R"({"phone":"","email":"","homepage":"","address":"서울"})";
  EXPECT_EQ(pd::review_candidates(f), "");
}

TEST(ReviewCandidates, PlayPagesAtMostThreeOnceAndNotWhereTheNumberWasFound) {
  pd::ReviewFinding f;
  f.snippet_url = "https://play.google.com/store/apps/details?id=kr.a";
  // Walking the pages: kr.a is already shown as the place of the number, kr.b counts once though
  // listed twice, kr.c has no play flag but its address is enough, kr.d failed to open, kr.e is
  // the third and kr.f is over the limit. The failed kr.d gives no failure line either, since it
  // stands fifth and failures are reported for the first three pages.
  f.candidates = R"({"excluded":[],"pages":[
    {"url":"https://play.google.com/store/apps/details?id=kr.a","ok":true,"reason":"","js_only":false,"play":true,"dev":"가"},
    {"url":"https://play.google.com/store/apps/details?id=kr.b","ok":true,"reason":"","js_only":false,"play":true,"dev":"가나"},
    {"url":"https://play.google.com/store/apps/details?id=kr.b","ok":true,"reason":"","js_only":false,"play":true,"dev":"가나"},
    {"url":"https://play.google.com/store/apps/details?id=kr.c&hl=ko","ok":true,"reason":"","js_only":false},
    {"url":"https://play.google.com/store/apps/details?id=kr.d","ok":false,"reason":"HTTP 404","js_only":false,"play":true,"dev":""},
    {"url":"https://play.google.com/store/apps/details?id=kr.e","ok":true,"reason":"","js_only":false,"play":true,"dev":""},
    {"url":"https://play.google.com/store/apps/details?id=kr.f","ok":true,"reason":"","js_only":false,"play":true,"dev":""}
  ]})";
  EXPECT_EQ(pd::review_candidates(f),
            "번호가 나온 곳: https://play.google.com/store/apps/details?id=kr.a\n"
            "구글 플레이: https://play.google.com/store/apps/details?id=kr.b (개발자: 가나)\n"
            "구글 플레이: https://play.google.com/store/apps/details?id=kr.c&hl=ko\n"
            "구글 플레이: https://play.google.com/store/apps/details?id=kr.e");
}

TEST(ReviewCandidates, OnlyTheFirstThreePagesReportFailures) {
  pd::ReviewFinding f;
  // The cut is by place in the list, not by number of failures. Places one and two are reported,
  // the second because js_only counts as unread even with ok true. Place three opened normally,
  // and the last two failed but stand fourth and fifth, so two lines come out.
  f.candidates = R"({"excluded":[],"pages":[
    {"url":"http://a.kr","ok":false,"reason":"HTTP 500","js_only":false},
    {"url":"http://b.kr","ok":true,"reason":"","js_only":true},
    {"url":"http://ok.kr","ok":true,"reason":"","js_only":false},
    {"url":"http://d.kr","ok":false,"reason":"HTTP 404","js_only":false},
    {"url":"http://e.kr","ok":false,"reason":"HTTP 404","js_only":false}
  ]})";
  EXPECT_EQ(pd::review_candidates(f),
            "열람 실패/JS: http://a.kr (HTTP 500)\n"
            "열람 실패/JS: http://b.kr (자바스크립트)");
}

TEST_F(ResultRowsTest, ClosedRowsOnePerExcludedCompany) {
  const auto a = add_company("나", {{"status", EXCLUDED}, {"ceo", "이영희"}, {"business", "도소매"}});
  add_finding(a, "폐업",
              {{"evidence_url", "http://x.kr/notice"}, {"reason", "폐업 안내"}, {"source", "가벼운확인"}});
  // A second closure finding must not give a second row. The evidence, reason and source expected
  // below are those of the first.
  add_finding(a, "폐업", {{"evidence_url", "국세청"}, {"source", "국세청"}});
  const auto restored = add_company("가", {{"status", std::string(store::UNFOUND)}});
  // The closure finding is still on record, but the company is no longer EXCLUDED, so it has no
  // closed row.
  add_finding(restored, "폐업");
  const auto rows = pipeline::closed_rows(con(), kRunDate);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, a);
  EXPECT_EQ(rows[0].ceo, "이영희");
  EXPECT_EQ(rows[0].business, "도소매");
  EXPECT_EQ(rows[0].evidence, "근거: http://x.kr/notice");
  EXPECT_EQ(rows[0].reason, "폐업 안내");
  EXPECT_EQ(rows[0].source, "가벼운확인");
  EXPECT_TRUE(pipeline::closed_rows(con(), kRunDate, pipeline::max_finding_id(con())).empty());
}

TEST_F(ResultRowsTest, CorporationChecksOfTodayByListThenName) {
  add_company("나", {{"status", CORP_CHECK}, {"source_file", "b.xlsx"}, {"corp_reason", "법인 표기 없음"}});
  add_company("가", {{"status", CORP_CHECK}, {"source_file", "b.xlsx"}});
  add_company("다", {{"status", CORP_CHECK}, {"source_file", "a.xlsx"}});
  // No findings are added in this test: the day is judged by the company's updated_at, which here
  // carries another day.
  add_company("어제", {{"status", CORP_CHECK}, {"updated_at", "2026-11-01"}});
  add_company("미확보", {});
  const auto rows = pipeline::corp_check_rows(con(), kRunDate);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "다");
  EXPECT_EQ(rows[0].list, "a");
  EXPECT_EQ(rows[1].name, "가");
  EXPECT_EQ(rows[2].name, "나");
  EXPECT_EQ(rows[2].reason, "법인 표기 없음");
}

TEST_F(ResultRowsTest, CheckListLabelsSortAndSkipsMissingCompanies) {
  const auto a = add_company("하나", {{"phone", "02-555-1234"}, {"ceo", "김"}, {"address", "서울"}});
  const auto b = add_company("가나");
  const auto c = add_company("다라");
  const auto d = add_company("마바");
  const auto e = add_company("사아", {{"phone", "031-999-8888"}});
  const auto f = add_company("가가");
  // The entries are out of order and 9999 names no company, so that one is skipped without an
  // error and seven checks give six rows.
  const std::vector<pipeline::DoneCheck> done = {{e, "변화없음"}, {d, "폐업"},   {c, REVIEW}, {b, PARTIAL},
                                                 {a, FOUND},      {9999, FOUND}, {f, FOUND}};
  const auto rows = pipeline::check_list_rows(con(), done);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, "가가");
  EXPECT_EQ(rows[0].result, "확보");
  EXPECT_EQ(rows[1].name, "하나");
  EXPECT_EQ(rows[1].phone, "02-555-1234");
  EXPECT_EQ(rows[1].ceo, "김");
  EXPECT_EQ(rows[1].address, "서울");
  EXPECT_EQ(rows[2].result, "일부확보(홈페이지·이메일)");
  EXPECT_EQ(rows[3].result, "사람확인");
  EXPECT_EQ(rows[4].result, "폐업 제외");
  EXPECT_EQ(rows[5].result, "미확보 (다음 정기 재검색 때 다시 찾음)");
  EXPECT_EQ(rows[5].phone, "031-999-8888");
  EXPECT_EQ(rows[5].id, e);
}

TEST(CheckResult, EveryOtherWordMeansNotFoundYet) {
  // The second value is the rank of the result; 4 puts such checks at the end, as the 변화없음 entry
  // in the check list above shows.
  for (const char* w : {"변화없음", "미확인", "근거없음", "AI생략", ""})
    EXPECT_EQ(pd::check_result(w).second, 4) << w;
}

TEST(ListName, ExtensionRemovedInAnyCase) {
  // Three Excel extensions are removed, and just at the very end of the name: d.xlsx.bak keeps its
  // inner .xlsx, and .csv is not one of them.
  const std::pair<const char*, const char*> cases[] = {
      {"업체리스트_20261015_2.xlsx", "업체리스트_20261015_2"},
      {"a.XLSM", "a"},
      {"b.Xls", "b"},
      {"c.csv", "c.csv"},
      {"d.xlsx.bak", "d.xlsx.bak"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pd::list_name(in), want) << in;
}

TEST_F(ResultRowsTest, SavedSourceFromCompanyThenFindingThenGuess) {
  const auto own = add_company("가", {{"phone", "02-555-1234"}, {"phone_src", "공공데이터"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(own), "phone"), "공공데이터");
  // No mobile is stored, so the answer is empty. A stored number whose origin cannot be told gives
  // 미분류 instead, as the last case shows.
  EXPECT_EQ(pipeline::saved_src(con(), company(own), "mobile"), "");

  const auto by_finding = add_company("나", {{"phone", "02-555-1234"}});
  add_finding(by_finding, FOUND, {{"phone", "02-555-1234"}, {"phone_src", "기업정보사이트"}});
  // Newer, but for another number. The source is looked up by the number itself, so 블로그 is not
  // lent to 02-555-1234.
  add_finding(by_finding, FOUND, {{"phone", "02-000-9999"}, {"phone_src", "블로그"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(by_finding), "phone"), "기업정보사이트");

  const auto public_guess = add_company("다", {{"phone", "02-555-1234"}});
  // The number matches but has no phone_src; the finding's own source, 공공데이터, then serves as the
  // label.
  add_finding(public_guess, FOUND, {{"phone", "02-555-1234"}, {"source", "공공데이터"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(public_guess), "phone"), "공공데이터");

  // No finding exists, so the guess rests on the company's addresses: the evidence page lies on
  // the homepage's own site, which gives 홈페이지.
  const auto homepage_guess = add_company(
      "라", {{"phone", "02-555-1234"}, {"homepage", "http://ra.kr"}, {"evidence_url", "http://ra.kr/about"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(homepage_guess), "phone"), "홈페이지");
  const auto unknown = add_company("마", {{"phone", "02-555-1234"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(unknown), "phone"), "미분류");
}

TEST_F(ResultRowsTest, StoredMobileGuessedFromMobileUrlBeforeEvidence) {
  const auto a = add_company("가", {{"mobile", "010-1234-5678"},
                                    {"mobile_url", "https://blog.naver.com/ga/1"},
                                    {"homepage", "http://ga.kr"},
                                    {"evidence_url", "http://ga.kr"}});
  // This finding holds the same mobile without a mobile_src, so the guess begins. The blog address
  // in mobile_url is looked at before the evidence on the homepage.
  add_finding(a, FOUND, {{"mobile", "010-1234-5678"}, {"evidence_url", "http://ga.kr/contact"}});
  EXPECT_EQ(pipeline::saved_src(con(), company(a), "mobile"), "블로그");
  set(a, "mobile_url", "");
  // The company is read again here, so the cleared mobile_url is seen and the evidence address
  // decides.
  EXPECT_EQ(pipeline::saved_src(con(), company(a), "mobile"), "홈페이지");
}

}  // namespace
}  // namespace telvane::testing_results
