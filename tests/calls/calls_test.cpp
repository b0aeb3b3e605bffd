/*
 * Checks the call-handling functions against a small ledger that each ledger-backed test fills
 * with its own companies. A test usually records calls at a fixed time, then reads the company
 * row, the calls and bad_numbers tables, or a list, card or CSV built from them. Recording is the
 * central path: it stores the call, sets or clears the call-back date and, for a bad number or a
 * refusal, takes numbers off the company and settles its new status and next check. The weekday
 * and script functions turn text into text, so they are tested without a ledger.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "calls/calls.h"
#include "kit/ledger_test.h"
#include "kit/local_time.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "sheets/csv.h"

namespace telvane::testing_results {
namespace {

using kit::LedgerTest;

using namespace telvane::calls;

// Made into std::string once, so that the status words can go straight into the field maps and
// comparisons below.
const std::string FOUND(store::FOUND), PARTIAL(store::PARTIAL), UNFOUND(store::UNFOUND),
    EXCLUDED(store::EXCLUDED), REVIEW(store::REVIEW);

// The hour is fixed at 10:30, so call_at is predictable and the date alone drives the scheduling.
RecordCallOptions at(int y, int m, int d) {
  RecordCallOptions o;
  o.at = kit::local_time(y, m, d, 10, 30);
  return o;
}

class CallsTest : public LedgerTest {
 protected:
  // Returns the first column of the first row. The marker keeps a query without rows apart from
  // one that finds an empty text.
  std::string value(const std::string& sql) {
    SQLite::Statement q(con(), sql);
    return q.executeStep() ? q.getColumn(0).getString() : std::string("<none>");
  }
  std::int64_t count(const std::string& table) { return std::stoll(value("SELECT COUNT(*) FROM " + table)); }
};

// The result is strictly later than the input, so a Monday comes from Friday, Saturday and Sunday
// alike. Public holidays are not skipped: 2026-12-31 gives New Year's Day, a Friday.
TEST(NextWeekday, SkipsWeekends) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-11-05", "2026-11-06"},  // Thursday → Friday
      {"2026-11-06", "2026-11-09"},  // Friday → Monday
      {"2026-11-07", "2026-11-09"},  // Saturday → Monday
      {"2026-11-08", "2026-11-09"},  // Sunday → Monday
      {"2026-12-31", "2027-01-01"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(next_weekday(in), want) << in;
}

TEST_F(CallsTest, NoAnswerSchedulesTheNextWeekdayUnlessGiven) {
  const auto a = add_company("가", {{"status", FOUND}, {"phone", "02-555-1234"}});
  // 2026-11-06 is a Friday, so the call-back lands on Monday the 9th. No number is passed, and the
  // company's own phone is the one stored with the call.
  auto out = record_call(con(), a, NO_ANSWER, at(2026, 11, 6));
  EXPECT_EQ(out.status, FOUND);
  EXPECT_TRUE(out.removed.empty());
  EXPECT_FALSE(out.feedback);
  auto c = company(a);
  EXPECT_EQ(c.next_call, "2026-11-09");
  EXPECT_EQ(c.call_result, "부재중");
  EXPECT_EQ(c.call_at, "2026-11-06 10:30");
  EXPECT_EQ(c.updated_at, "2026-11-06");
  EXPECT_EQ(c.phone, "02-555-1234");

  // A Saturday call leads to the same Monday.
  record_call(con(), a, NO_ANSWER, at(2026, 11, 7));
  EXPECT_EQ(company(a).next_call, "2026-11-09");

  auto opts = at(2026, 11, 6);
  // A date given by the caller is stored as it stands, in place of the next weekday.
  opts.next_call = "2026-11-20";
  record_call(con(), a, NO_ANSWER, opts);
  EXPECT_EQ(company(a).next_call, "2026-11-20");

  // A connected call without a date clears the pending call-back.
  record_call(con(), a, CONNECTED, at(2026, 11, 10));
  EXPECT_EQ(company(a).next_call, "");
  EXPECT_EQ(company(a).call_result, "연결됨");
  // Three unanswered calls and one connected call make four rows. The first row still holds its
  // call-back date after the company's own date was cleared, so the calls table works as a
  // history.
  EXPECT_EQ(count("calls"), 4);
  EXPECT_EQ(value("SELECT next_call FROM calls ORDER BY id LIMIT 1"), "2026-11-09");
  EXPECT_EQ(value("SELECT source FROM calls ORDER BY id LIMIT 1"), "화면");
  EXPECT_EQ(value("SELECT phone FROM calls ORDER BY id LIMIT 1"), "02-555-1234");
}

// The company and its finding differ in confidence on purpose, to show which one the feedback
// quotes.
TEST_F(CallsTest, FaxOnTheOnlyNumberWithHomepageMakesItPartial) {
  const auto a = add_company("가", {{"status", FOUND},
                                    {"phone", "02-555-1234"},
                                    {"phone_src", "홈페이지"},
                                    {"homepage", "http://ga.kr"},
                                    {"confidence", "상"},
                                    {"next_call", "2026-11-08"}});
  add_finding(a, FOUND,
              {{"phone", "02-555-1234"},
               {"rule_version", "r7"},
               {"snippet_url", "http://ga.kr"},
               {"confidence", "중"},
               {"run_date", "2026-10-01"}});
  auto opts = at(2026, 11, 6);
  // Typed with spaces, yet it matches the hyphenated number in the ledger, and the hyphenated form
  // is what gets removed and reported.
  opts.number = "02 555 1234";
  const auto out = record_call(con(), a, FAX, opts);
  EXPECT_EQ(out.removed, std::vector<std::string>{"02-555-1234"});
  EXPECT_EQ(out.status, PARTIAL);
  ASSERT_TRUE(out.feedback);
  EXPECT_EQ(out.feedback->kind, "팩스");
  EXPECT_EQ(out.feedback->number, "02-555-1234");
  // The source comes from the company's phone_src, since the finding names none. Rule version,
  // confidence, address and date come from the finding, which is why 중 is expected here and not
  // the company's 상.
  EXPECT_EQ(out.feedback->info.source_type, "홈페이지");
  EXPECT_EQ(out.feedback->info.rule_version, "r7");
  EXPECT_EQ(out.feedback->info.confidence, "중");
  EXPECT_EQ(out.feedback->info.url, "http://ga.kr");
  EXPECT_EQ(out.feedback->info.seen, "2026-10-01");

  const auto c = company(a);
  // The homepage is still a contact, so the status falls to partial and not to unfound. With the
  // last number gone its source, confidence and pending call-back go too, and the next check is
  // set 30 days after the call: 11-06 becomes 12-06.
  EXPECT_EQ(c.status, PARTIAL);
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(c.phone_src, "");
  EXPECT_EQ(c.confidence, "");
  EXPECT_EQ(c.next_check, "2026-12-06");
  EXPECT_EQ(c.next_call, "");
  EXPECT_EQ(store::bad_numbers(con(), a), std::set<std::string>{"02-555-1234"});
  EXPECT_EQ(value("SELECT reason || '|' || added FROM bad_numbers"), "팩스|2026-11-06");
}

TEST_F(CallsTest, LostLastNumberIsSearchedAgainNoEarlierThanFourteenDays) {
  const auto a = add_company("가", {{"status", FOUND}, {"mobile", "010-2222-3333"}});
  auto opts = at(2026, 11, 6);
  // Five days would give 2026-11-11, but the floor of 14 days wins and gives 2026-11-20. There is
  // no homepage here, so losing the only number means unfound.
  opts.search_min_days = 5;
  const auto out = record_call(con(), a, WRONG_NUMBER, opts);
  EXPECT_EQ(out.status, UNFOUND);
  EXPECT_EQ(company(a).next_check, "2026-11-20");
}

// Removal goes by the number that was dialled, not by the company. Because the phone remains,
// status, confidence and next check stay as they were; only the mobile and its source are emptied.
TEST_F(CallsTest, OtherCompanyOnTheMobileKeepsThePhone) {
  const auto a = add_company("가", {{"status", FOUND},
                                    {"phone", "02-555-1234"},
                                    {"phone_src", "홈페이지"},
                                    {"mobile", "010-2222-3333"},
                                    {"mobile_src", "블로그"},
                                    {"confidence", "상"},
                                    {"next_check", "2027-01-01"}});
  auto opts = at(2026, 11, 6);
  opts.number = "010-2222-3333";
  const auto out = record_call(con(), a, OTHER_COMPANY, opts);
  EXPECT_EQ(out.removed, std::vector<std::string>{"010-2222-3333"});
  EXPECT_EQ(out.status, FOUND);
  const auto c = company(a);
  EXPECT_EQ(c.phone, "02-555-1234");
  EXPECT_EQ(c.phone_src, "홈페이지");
  EXPECT_EQ(c.mobile, "");
  EXPECT_EQ(c.mobile_src, "");
  EXPECT_EQ(c.confidence, "상");
  EXPECT_EQ(c.next_check, "2027-01-01");
}

TEST_F(CallsTest, RemovingOneNumberClearsOnlyThatNumbersSource) {
  // A source left beside an already empty column is not the removal's business.
  const auto a = add_company("가", {{"status", PARTIAL},
                                    {"homepage", "https://ga.example"},
                                    {"phone_src", "홈페이지"},
                                    {"mobile", "010-2222-3333"},
                                    {"mobile_src", "검색결과"}});
  // remove_numbers is called directly here, inside a transaction that the test opens and commits
  // itself. It returns what it removed together with the resulting status.
  SQLite::Transaction tx(con());
  const auto [removed, status] = remove_numbers(con(), company(a), {"010-2222-3333"}, "2026-11-06");
  tx.commit();
  EXPECT_EQ(removed, std::vector<std::string>{"010-2222-3333"});
  EXPECT_EQ(status, PARTIAL);
  const auto c = company(a);
  EXPECT_EQ(c.mobile, "");
  EXPECT_EQ(c.mobile_src, "");
  // The phone column was empty before the call, so its leftover source stays: a source is cleared
  // along with its own number.
  EXPECT_EQ(c.phone_src, "홈페이지");
  // Still partial through the homepage, and again due 30 days after 2026-11-06.
  EXPECT_EQ(c.next_check, "2026-12-06");
}

TEST_F(CallsTest, BadNumberNotInTheLedgerIsRememberedOnceAndRemovesNothing) {
  const auto a = add_company("가", {{"status", FOUND}, {"phone", "02-555-1234"}});
  auto opts = at(2026, 11, 6);
  // This number is not one of the company's, so there is nothing to take away, but it is still
  // remembered as bad for this company.
  opts.number = "031-777-8888";
  const auto out = record_call(con(), a, WRONG_NUMBER, opts);
  EXPECT_TRUE(out.removed.empty());
  EXPECT_EQ(out.status, FOUND);
  EXPECT_EQ(company(a).phone, "02-555-1234");
  opts = at(2026, 11, 9);
  opts.number = "031-777-8888";
  record_call(con(), a, FAX, opts);
  EXPECT_EQ(count("bad_numbers"), 1);
  // The second report came as a fax three days later. The first reason and date are kept, and no
  // second row is added.
  EXPECT_EQ(value("SELECT reason || '|' || added FROM bad_numbers"), "없는 번호|2026-11-06");
}

// Neither the caller nor the ledger supplies a number, so there is nothing to mark as bad or to
// give feedback on. The status stays, and the call is still logged.
TEST_F(CallsTest, BadResultWithoutAnyNumberOnlyRecordsTheCall) {
  const auto a = add_company("가", {{"status", PARTIAL}, {"homepage", "http://ga.kr"}});
  const auto out = record_call(con(), a, FAX, at(2026, 11, 6));
  EXPECT_FALSE(out.feedback);
  EXPECT_TRUE(out.removed.empty());
  EXPECT_EQ(out.status, PARTIAL);
  EXPECT_EQ(count("bad_numbers"), 0);
  EXPECT_EQ(count("calls"), 1);
}

TEST_F(CallsTest, RefusedWipesNumbersAndExcludesForGood) {
  const auto a = add_company("가", {{"status", FOUND},
                                    {"phone", "02-555-1234"},
                                    {"mobile", "010-2222-3333"},
                                    {"needs_detail", "1"},
                                    {"next_call", "2026-11-08"}});
  const auto out = record_call(con(), a, REFUSED, at(2026, 11, 6));
  // Both numbers go in one step, the phone listed before the mobile, although the caller named
  // neither.
  EXPECT_EQ(out.removed, (std::vector<std::string>{"02-555-1234", "010-2222-3333"}));
  EXPECT_EQ(out.status, EXCLUDED);
  EXPECT_FALSE(out.feedback);
  const auto c = company(a);
  EXPECT_EQ(c.dnc, 1);
  EXPECT_EQ(c.dnc_at, "2026-11-06");
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(c.mobile, "");
  EXPECT_EQ(c.status, EXCLUDED);
  // Dates are kept as text in year-month-day form, so this one sorts after any ordinary date and
  // the company does not come due again.
  EXPECT_EQ(c.next_check, "9999-12-31");
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.next_call, "");
  EXPECT_EQ(c.note, "연락 거부 (2026-11-06)");
  EXPECT_EQ(c.name, "가");
  // A refusal says nothing against the numbers themselves, so they are not remembered as bad and
  // there is no feedback.
  EXPECT_EQ(count("bad_numbers"), 0);
  // The call row keeps the number as it was dialled, even though the company row has been emptied.
  EXPECT_EQ(value("SELECT phone FROM calls"), "02-555-1234");
}

TEST_F(CallsTest, UnknownResultOrCompanyIsRefusedAndWritesNothing) {
  const auto a = add_company("가", {{"status", FOUND}, {"phone", "02-555-1234"}});
  try {
    record_call(con(), a, "통화중", at(2026, 11, 6));
    // Reached only if no exception came. FAIL leaves the test, so the checks further down do not
    // run on a wrong assumption.
    FAIL();
  } catch (const CallError& e) {
    EXPECT_STREQ(
        e.what(),
        "통화 결과는 연결됨, 부재중, 없는 번호, 다른 회사, 팩스, 연락 거부 중 하나여야 합니다: 통화중");
  }
  try {
    // The result is valid this time and the company id is not, so this case reaches the second
    // check.
    record_call(con(), 999, CONNECTED, at(2026, 11, 6));
    FAIL();
  } catch (const CallError& e) {
    EXPECT_STREQ(e.what(), "업체번호 999가 장부에 없습니다");
  }
  // Both refusals come before the first write: no call row exists and the company is untouched.
  EXPECT_EQ(count("calls"), 0);
  EXPECT_EQ(company(a).call_result, "");
}

TEST_F(CallsTest, CallInsideTheCallersTransactionIsLeftForTheCallerToCommit) {
  const auto a = add_company("가", {{"status", FOUND}, {"phone", "02-555-1234"}});
  {
    // SQLite has no nested BEGIN, so record_call has to work within the transaction that is
    // already open. Leaving the block without a commit rolls everything back; a commit made inside
    // record_call would leave one row behind.
    SQLite::Transaction tx(con());
    record_call(con(), a, CONNECTED, at(2026, 11, 6));
    // No commit: the caller's rollback takes the call back too.
  }
  EXPECT_EQ(count("calls"), 0);
}

TEST_F(CallsTest, NumberInfoPrefersTheCurrentColumnSource) {
  const auto a = add_company(
      "가", {{"status", FOUND}, {"phone", "02-555-1234"}, {"found_at", "2026-09-09"}, {"confidence", "중"}});
  // With no source column and no finding, the source is empty, and date and confidence fall back
  // to the company's found_at and confidence.
  auto info = number_info(con(), company(a), "02-555-1234");
  EXPECT_EQ(info.source_type, "");
  EXPECT_EQ(info.seen, "2026-09-09");
  EXPECT_EQ(info.confidence, "중");
  // The finding holds the number in its mobile column while the company has it as phone. It still
  // matches, and the source is taken from the column where the number was found.
  add_finding(a, FOUND, {{"mobile", "02-555-1234"}, {"mobile_src", "검색결과"}, {"run_date", "2026-10-10"}});
  info = number_info(con(), company(a), "02-555-1234");
  EXPECT_EQ(info.source_type, "검색결과");
  EXPECT_EQ(info.seen, "2026-10-10");
  set(a, "phone_src", "홈페이지");
  // The company is read again because the earlier copy does not know the new source. A source in
  // the company's own column now wins over the one in the finding.
  EXPECT_EQ(number_info(con(), company(a), "02-555-1234").source_type, "홈페이지");
  // A number that neither the company nor a finding knows gives an empty source, not an error.
  EXPECT_EQ(number_info(con(), company(a), "031-000-1111").source_type, "");
}

TEST(ScriptText, PlaceholdersBlanksAndForwardingNumbers) {
  // An empty template selects the built-in text. Blank company and caller names show as bracketed
  // placeholders, and the 0507 number is marked as a forwarding number.
  EXPECT_EQ(
      script_text("", "", "", "0507-1234-5678", "홈페이지"),
      "안녕하세요, (내 회사명) (담당자)입니다. 귀사 홈페이지에 안내된 0507-1234-5678(안심번호) 번호를 보고 "
      "연락드렸습니다. 혹시 앞으로 이런 연락을 원하지 않으시면 말씀해 주세요. 다시 연락드리지 않겠습니다.");
  // 블로그 has no phrase of its own and falls back to the general one. The extra sentence goes before
  // the closing offer not to call again.
  EXPECT_EQ(
      script_text("", "한빛", "김영업", "02-555-1234", "블로그", "견적 안내드립니다."),
      "안녕하세요, 한빛 김영업입니다. 귀사 공개된 정보에 안내된 02-555-1234 번호를 보고 연락드렸습니다. "
      "견적 안내드립니다. 혹시 앞으로 이런 연락을 원하지 않으시면 말씀해 주세요. 다시 연락드리지 "
      "않겠습니다.");
  // Outer spaces are trimmed, and the three inner spaces come out as two, which is what a single
  // pass turning each pair into one space gives. They are not reduced to one.
  EXPECT_EQ(script_text("  a   b  ", "x", "y", "1", "z"), "a  b");
  // A placeholder is replaced wherever it occurs, not just the first time.
  EXPECT_EQ(script_text("{출처}/{출처}", "", "", "", "구글플레이"),
            "구글 플레이 앱 정보/구글 플레이 앱 정보");
}

// The last two cases share the general phrase: an empty type, and 개인정보책임자, which is not named to
// the person being called.
TEST(ScriptText, SourcePhrases) {
  const std::pair<const char*, const char*> cases[] = {
      {"홈페이지", "홈페이지"},
      {"구글플레이", "구글 플레이 앱 정보"},
      {"공공데이터", "통신판매업 신고 정보"},
      {"검색결과", "인터넷 검색 결과"},
      {"기업정보사이트", "기업정보 사이트"},
      {"기타사이트", "인터넷에 공개된 정보"},
      {"사람확인", "공개된 연락처"},
      {"개인정보책임자", "공개된 정보"},
      {"", "공개된 정보"},
  };
  for (const auto& [type, phrase] : cases) EXPECT_EQ(detail::source_phrase(type), phrase) << type;
}

// Eight companies are added and five can be listed. The last three drop out for one reason each:
// the do-not-call mark, the review status, and having no number.
TEST_F(CallsTest, CallListOrderViewsAndFilters) {
  const auto none =
      add_company("없음", {{"status", FOUND}, {"phone", "02-100-1000"}, {"found_at", "2026-10-01"}});
  const auto today = add_company(
      "오늘",
      {{"status", FOUND}, {"phone", "02-200-2000"}, {"next_call", "2026-11-06"}, {"call_result", "부재중"}});
  const auto yesterday = add_company("어제", {{"status", PARTIAL},
                                              {"mobile", "010-3333-4444"},
                                              {"mobile_src", "홈페이지"},
                                              {"next_call", "2026-11-05"},
                                              {"call_result", "부재중"}});
  const auto later = add_company("나중", {{"status", FOUND},
                                          {"phone", "02-400-4000"},
                                          {"found_at", "2026-10-20"},
                                          {"call_result", "연결됨"},
                                          {"next_call", "2026-11-30"}});
  const auto newer =
      add_company("새것", {{"status", FOUND}, {"phone", "02-500-5000"}, {"found_at", "2026-10-20"}});
  add_company("거부", {{"status", FOUND}, {"phone", "02-600-6000"}, {"dnc", "1"}});
  add_company("검토", {{"status", REVIEW}, {"phone", "02-700-7000"}});
  add_company("번호없음", {{"status", PARTIAL}, {"homepage", "http://x.kr"}});

  // Reduces rows to ids, so one comparison checks both membership and order.
  auto ids = [](const std::vector<CallListRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // Companies due by 2026-11-06 come first, the oldest date leading. The rest follow by found_at,
  // newest first: 나중 and 새것 share 2026-10-20 and keep the order in which they were added, and 없음
  // from 10-01 is last.
  EXPECT_EQ(ids(call_list(con(), "전체", "2026-11-06")),
            (std::vector<std::int64_t>{yesterday, today, later, newer, none}));
  // Uncalled means an empty call_result, so 나중 is left out here and appears under 통화함 below.
  EXPECT_EQ(ids(call_list(con(), "미통화", "2026-11-06")), (std::vector<std::int64_t>{newer, none}));
  EXPECT_EQ(ids(call_list(con(), "오늘 재통화", "2026-11-06")),
            (std::vector<std::int64_t>{yesterday, today}));
  EXPECT_EQ(ids(call_list(con(), "부재중", "2026-11-06")), (std::vector<std::int64_t>{yesterday, today}));
  EXPECT_EQ(ids(call_list(con(), "통화함", "2026-11-06")),
            (std::vector<std::int64_t>{yesterday, today, later}));
  // An unknown view name falls back to the full list rather than an empty one.
  EXPECT_EQ(ids(call_list(con(), "다른보기", "2026-11-06")).size(), 5u);
  EXPECT_EQ(ids(call_list(con(), "전체", "2026-11-06", "어")), (std::vector<std::int64_t>{yesterday}));

  const auto rows = call_list(con(), "오늘 재통화", "2026-11-06");
  // This company has no phone, so the row shows the mobile and the mobile's source.
  EXPECT_EQ(rows[0].number, "010-3333-4444");
  EXPECT_EQ(rows[0].src, "홈페이지");
  EXPECT_EQ(rows[0].call_result, "부재중");
  EXPECT_EQ(rows[0].next_call, "2026-11-05");
}

TEST_F(CallsTest, CallListNameFilterIgnoresAsciiCase) {
  const auto a = add_company("ABC 상사", {{"status", FOUND}, {"phone", "02-100-1000"}});
  const auto rows = call_list(con(), "전체", "2026-11-06", "abc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, a);
}

TEST_F(CallsTest, SourceCardShowsWhereEachNumberWasFound) {
  // An id that is not in the ledger gives an empty card, not an exception.
  EXPECT_TRUE(card(con(), 42).empty());
  const auto a = add_company("가", {{"status", FOUND},
                                    {"phone", "02-555-1234"},
                                    {"mobile", "010-2222-3333"},
                                    {"mobile_src", "홈페이지"},
                                    {"evidence_url", "http://ga.kr"},
                                    {"found_at", "2026-09-01"},
                                    {"confidence", "상"},
                                    {"ceo", "김"}});
  add_finding(a, FOUND,
              {{"phone", "02-555-1234"},
               {"phone_src", "기업정보사이트"},
               {"snippet", "대표 02-555-1234"},
               {"snippet_url", "http://dir.kr/a"},
               {"run_date", "2026-10-01"},
               {"rule_version", "r3"}});
  // The card matches a number within its own column. This later finding has it under mobile, so
  // the phone's date stays 2026-10-01; number_info, by contrast, accepts either column.
  add_finding(a, FOUND,
              {{"mobile", "02-555-1234"}, {"run_date", "2026-10-05"}});  // other column: not this number
  // The days run from 1 to 20 and then start again, so the last two calls carry the dates 11-01
  // and 11-02 although they were recorded last.
  for (int i = 0; i < 22; ++i) {
    auto o = at(2026, 11, 1 + i % 20);
    o.memo = "메모" + std::to_string(i);
    record_call(con(), a, CONNECTED, o);
  }
  const Card c = card(con(), a);
  EXPECT_EQ(c.id, a);
  EXPECT_EQ(c.ceo, "김");
  ASSERT_EQ(c.numbers.size(), 2u);
  EXPECT_EQ(c.numbers[0].kind, "대표전화");
  // The company has no phone_src, so source, address and snippet come from the finding;
  // evidence_url is still the company's own.
  EXPECT_EQ(c.numbers[0].src, "기업정보사이트");
  EXPECT_EQ(c.numbers[0].url, "http://dir.kr/a");
  EXPECT_EQ(c.numbers[0].snippet, "대표 02-555-1234");
  EXPECT_EQ(c.numbers[0].evidence_url, "http://ga.kr");
  EXPECT_EQ(c.numbers[0].seen, "2026-10-01");
  EXPECT_EQ(c.numbers[0].rule_version, "r3");
  EXPECT_EQ(c.numbers[1].kind, "휴대폰");
  EXPECT_EQ(c.numbers[1].src, "홈페이지");
  // No finding mentions the mobile, so date and confidence come from the company row and the
  // finding's address stays empty.
  EXPECT_EQ(c.numbers[1].seen, "2026-09-01");
  EXPECT_EQ(c.numbers[1].confidence, "상");
  EXPECT_EQ(c.numbers[1].url, "");
  // Of 22 calls the card keeps 20. The first is 메모21, dated 11-02, ahead of 메모19 from 11-20, so
  // the order follows recording and not the call date.
  ASSERT_EQ(c.calls.size(), 20u);
  EXPECT_EQ(c.calls.front().memo, "메모21");
}

TEST_F(CallsTest, CrmExportLeavesOutDoNotCallAndNamesEachSource) {
  // The comma in the name forces quoting in the CSV; without it the columns would shift when the
  // file is read back.
  const auto a = add_company("나, 모바일", {{"status", FOUND},
                                            {"mobile", "010-2222-3333"},
                                            {"mobile_src", "구글플레이"},
                                            {"address", "서울"},
                                            {"business", "앱"}});
  add_finding(a, FOUND,
              {{"mobile", "010-2222-3333"},
               {"snippet_url", "https://play.google.com/x"},
               {"run_date", "2026-10-03"}});
  // A company under review is exported, although the call list leaves it out. The leading = in the
  // ceo field is there to see how a formula-like value is written.
  const auto b = add_company("가", {{"status", REVIEW},
                                    {"phone", "02-555-1234"},
                                    {"mobile", "010-9999-8888"},
                                    {"ceo", "=김"},
                                    {"found_at", "2026-09-01"}});
  add_company("다", {{"status", FOUND}, {"phone", "02-777-1234"}, {"dnc", "1"}});
  add_company("라", {{"status", PARTIAL}, {"homepage", "http://ra.kr"}});
  auto o = at(2026, 11, 6);
  o.memo = "옛 메모";
  record_call(con(), b, NO_ANSWER, o);
  o = at(2026, 11, 9);
  o.memo = "새 메모";
  o.next_call = "2026-11-12";
  record_call(con(), b, NO_ANSWER, o);

  const auto path = dir_ / "crm.csv";
  // Two of four companies remain: 다 is marked do-not-call and 라 has no number.
  EXPECT_EQ(export_crm(con(), path, true), 2u);
  const std::string text = kit::read_file(path);
  // The file starts with the UTF-8 byte order mark, by which Excel recognises the encoding. It is
  // cut off before parsing, or it would stick to the first header.
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const auto rows = sheets::parse_csv(text.substr(3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], CRM_HEADERS);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  // 가 comes first although it was added second. The apostrophe keeps a spreadsheet from running =김
  // as a formula, numbers without a source are labelled 미분류, and of the two calls the later one
  // supplies time, call-back date and memo.
  EXPECT_EQ(rows[1], (sheets::CsvRow{"가", "'=김", "02-555-1234", "010-9999-8888", "", "", "",
                                     "대표전화: 미분류 / 휴대폰: 미분류", "", "2026-09-01", "부재중",
                                     "2026-11-09 10:30", "2026-11-12", "새 메모", std::to_string(b)}));
  // Address and date come from the finding. The call columns stay empty, as this company was never
  // called.
  EXPECT_EQ(rows[2],
            (sheets::CsvRow{"나, 모바일", "", "", "010-2222-3333", "", "서울", "앱", "휴대폰: 구글플레이",
                            "https://play.google.com/x", "2026-10-03", "", "", "", "", std::to_string(a)}));

  const auto no_ceo = dir_ / "crm2.csv";
  export_crm(con(), no_ceo, false);
  const auto rows2 = sheets::read_csv_file(no_ceo);
  // Without the ceo column there is one header fewer, and the phone moves up to index 1.
  EXPECT_EQ(rows2[0].size(), CRM_HEADERS.size() - 1);
  EXPECT_EQ(rows2[0][1], "대표전화");
}

TEST_F(CallsTest, CallLogExportInCallOrder) {
  const auto a = add_company("가", {{"status", FOUND}, {"phone", "02-555-1234"}});
  const auto b = add_company("나", {{"status", FOUND}, {"phone", "02-777-1234"}});
  auto o = at(2026, 11, 6);
  // A line break inside a memo has to survive the quoting; otherwise the file would read back as
  // more than three rows.
  o.memo = "줄\n바꿈";
  record_call(con(), b, CONNECTED, o);
  o = at(2026, 11, 7);
  o.source = "결과 파일 2026-11-02_연락처조회결과.xlsx";
  record_call(con(), a, NO_ANSWER, o);
  const auto path = dir_ / "calls.csv";
  EXPECT_EQ(export_calls(con(), path), 2u);
  const auto rows = sheets::read_csv_file(path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], CALL_LOG_HEADERS);
  // 나 was added second but called first, so the log follows the calls and not the companies. A
  // source that is not set is written as 화면.
  EXPECT_EQ(rows[1], (sheets::CsvRow{"2026-11-06 10:30", "나", "02-777-1234", "연결됨", "줄\n바꿈", "",
                                     "화면", std::to_string(b)}));
  // 2026-11-07 is a Saturday, so the call-back date is Monday the 9th.
  EXPECT_EQ(rows[2], (sheets::CsvRow{"2026-11-07 10:30", "가", "02-555-1234", "부재중", "", "2026-11-09",
                                     "결과 파일 2026-11-02_연락처조회결과.xlsx", std::to_string(a)}));
}

}  // namespace
}  // namespace telvane::testing_results
