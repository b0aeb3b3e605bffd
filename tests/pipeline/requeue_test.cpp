// Hand-made requeues: which companies each one raises, in which order, and what it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ledger_test.h"
#include "kit/status_words.h"
#include "pipeline/requeue.h"

namespace telvane {
namespace {

using kit::Fields;
using pipeline::RequeueQuery;

// Today is 2026-11-02; 30 days back is 2026-10-03.
class RequeueTest : public kit::LedgerTest {
 protected:
  // These values are the starting point for each company the tests add, and a test's own fields
  // replace them. By default a company is therefore unfound and has no search dates, which makes
  // it a candidate for a requeue. The next check lies in the future so that a change to it would
  // be noticed.
  RequeueTest()
      : kit::LedgerTest({{"first_seen", "2026-01-05"}, {"status", "미확보"}, {"next_check", "2026-12-01"}}) {}

  // The names come back sorted, not in the order they were raised, so callers have to sort what
  // they expect.
  std::vector<std::string> queued_names() {
    std::vector<std::string> out;
    SQLite::Statement q(con(), "SELECT name FROM companies WHERE needs_detail = 1 ORDER BY name");
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  // Companies already queued are passed over by a requeue, so the queue must be emptied before the
  // same companies can be raised again.
  void clear_queue() { con().exec("UPDATE companies SET needs_detail = 0, detail_reason = ''"); }
  // Every company and finding as text, to see that nothing moved.
  std::string snapshot() {
    std::string s;
    // SELECT * takes in columns no test names, and the order by id makes two snapshots comparable
    // as plain text.
    for (const char* sql : {"SELECT * FROM companies ORDER BY id", "SELECT * FROM findings ORDER BY id"}) {
      SQLite::Statement q(con(), sql);
      while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) s += q.getColumn(i).getString() + "|";
        s += "\n";
      }
    }
    return s;
  }
};

TEST_F(RequeueTest, UnfoundCandidatesFollowStatusDistanceDatesAndList) {
  struct Case {
    const char* what;
    Fields company;
    RequeueQuery query;
    bool raised;
  };
  // The distance is left at its default, which the cases below pin to 30 days: a search on
  // 2026-10-03 lets the company through, one on 2026-10-04 does not.
  const RequeueQuery plain{.limit = 10};
  // The query is taken by value, so each case changes its own copy and plain stays as it is.
  auto with = [](RequeueQuery q, auto change) {
    change(q);
    return q;
  };
  // Each kind of search date can block a company by itself, and the distance is met on the exact
  // day: ten days ago fails at 30 but passes at 7. Both ends of the listing range are included.
  // The list part is matched literally: as a LIKE pattern, the underscore in 20261015_2 would also
  // match the 0 in 2026101502.
  const Case cases[] = {
      {"never searched", {}, plain, true},
      {"light check 10 days ago", {{"last_light", "2026-10-23"}}, plain, false},
      {"light check 10 days ago, no distance",
       {{"last_light", "2026-10-23"}},
       with(plain, [](RequeueQuery& q) { q.min_days = 0; }),
       true},
      {"negative distance counts as none",
       {{"last_detail", "2026-11-01"}},
       with(plain, [](RequeueQuery& q) { q.min_days = -3; }),
       true},
      {"googled exactly 30 days ago", {{"last_google", "2026-10-03"}}, plain, true},
      {"googled 29 days ago", {{"last_google", "2026-10-04"}}, plain, false},
      {"detail check 29 days ago", {{"last_detail", "2026-10-04"}}, plain, false},
      {"all searches long ago",
       {{"last_google", "2026-05-01"}, {"last_detail", "2026-05-01"}, {"last_light", "2026-09-01"}},
       plain,
       true},
      {"shorter distance of 7 days",
       {{"last_light", "2026-10-23"}},
       with(plain, [](RequeueQuery& q) { q.min_days = 7; }),
       true},
      {"partly found", {{"status", "일부확보"}}, plain, false},
      {"excluded", {{"status", "제외"}}, plain, false},
      {"already queued", {{"needs_detail", "1"}, {"detail_reason", "신규"}}, plain, false},
      {"restored by a person", {{"biz_state", "수동복구"}}, plain, false},
      {"closed by the tax office is still unfound", {{"biz_state", "폐업추정"}}, plain, true},
      {"listed on the first day of the range",
       {{"first_seen", "2024-10-01"}},
       with(plain, [](RequeueQuery& q) { q.date_from = "2024-10-01"; }),
       true},
      {"listed before the range",
       {{"first_seen", "2024-09-30"}},
       with(plain, [](RequeueQuery& q) { q.date_from = "2024-10-01"; }),
       false},
      {"listed on the last day of the range",
       {{"first_seen", "2025-06-30"}},
       with(plain, [](RequeueQuery& q) { q.date_to = "2025-06-30"; }),
       true},
      {"listed after the range",
       {{"first_seen", "2025-07-01"}},
       with(plain, [](RequeueQuery& q) { q.date_to = "2025-06-30"; }),
       false},
      {"list file containing the part",
       {{"source_file", "거래처_20261015_2.xlsx"}},
       with(plain, [](RequeueQuery& q) { q.list_name = "20261015_2"; }),
       true},
      {"underscore of the part is no wildcard",
       {{"source_file", "2026101502.xlsx"}},
       with(plain, [](RequeueQuery& q) { q.list_name = "20261015_2"; }),
       false},
      {"Latin letters of the part without case",
       {{"source_file", "Seoul_List.xlsx"}},
       with(plain, [](RequeueQuery& q) { q.list_name = "seoul"; }),
       true},
      {"another list",
       {{"source_file", "부산.xlsx"}},
       with(plain, [](RequeueQuery& q) { q.list_name = "서울"; }),
       false},
      {"no limit raises none", {}, RequeueQuery{.limit = 0}, false},
      {"a negative limit raises none", {}, RequeueQuery{.limit = -1}, false},
  };
  for (const auto& c : cases) {
    // Each case must be the only company in the table, otherwise the returned count could come
    // from a company left by an earlier one.
    con().exec("DELETE FROM companies");
    const auto id = add_company("가나상사", c.company);
    const auto before = company(id);
    const int n = pipeline::requeue_unfound(con(), c.query, kRunDate);
    EXPECT_EQ(n, c.raised ? 1 : 0) << c.what;
    const auto after = company(id);
    if (c.raised) {
      EXPECT_EQ(after.needs_detail, 1) << c.what;
      EXPECT_EQ(after.detail_reason, "재조회(구글 추가)") << c.what;
      // Raising a company only queues it; what is known about it and its regular check date stay
      // the same.
      EXPECT_EQ(after.status, before.status) << c.what;
      EXPECT_EQ(after.next_check, before.next_check) << c.what;
    } else {
      // Compared with the earlier state and not with 0, because the case that is already queued
      // must keep both its flag and its old reason.
      EXPECT_EQ(after.needs_detail, before.needs_detail) << c.what;
      EXPECT_EQ(after.detail_reason, before.detail_reason) << c.what;
    }
  }
}

TEST_F(RequeueTest, OrdersDecideWhichCompaniesTheLimitTakes) {
  // The dates are chosen to separate the orders: A, B and F were never googled, D and E were
  // googled on the same day, and C was googled last.
  add_company("A", {{"first_seen", "2026-01-01"}});
  add_company("B", {{"first_seen", "2026-03-01"}});
  add_company("C", {{"first_seen", "2026-02-01"}, {"last_google", "2026-05-01"}});
  add_company("D", {{"first_seen", "2026-01-15"}, {"last_google", "2026-04-01"}});
  add_company("E", {{"first_seen", "2026-06-01"}, {"last_google", "2026-04-01"}});
  add_company("F", {{"first_seen", "2026-03-01"}});  // same day as B, later row
  struct Case {
    const char* order;
    std::string expected;  // the order in which the limit takes them
  };
  // All orders take the never-googled companies first. Then auto goes by the oldest Google date
  // and, on a tie, by the newest listing, so E and D come before C. The orders old and new go by
  // listing date alone within each group. B and F share a date: old takes the earlier row first,
  // the others the later one. An unknown order acts as auto.
  const Case cases[] = {
      {"auto", "FBAEDC"},
      {"old", "ABFDCE"},
      {"new", "FBAECD"},
      {"whatever", "FBAEDC"},
  };
  for (const auto& c : cases) {
    // The queue shows only which companies were taken, not in what order. Raising the limit by one
    // each time reveals the order: for auto, limit 1 must give F, limit 2 F and B, limit 3 F, B
    // and A.
    for (std::size_t limit = 1; limit <= c.expected.size(); ++limit) {
      clear_queue();
      const int n =
          pipeline::requeue_unfound(con(), {.limit = static_cast<int>(limit), .order = c.order}, kRunDate);
      EXPECT_EQ(n, static_cast<int>(limit));
      std::vector<std::string> want;
      // Builds a one-letter string from the character, since each company is named by a single
      // letter.
      for (std::size_t i = 0; i < limit; ++i) want.emplace_back(1, c.expected[i]);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(queued_names(), want) << c.order << " limit " << limit;
    }
  }
  clear_queue();
  EXPECT_EQ(pipeline::requeue_unfound(con(), {.limit = 100}, kRunDate), 6)
      << "fewer candidates than the limit";
}

TEST_F(RequeueTest, RecheckByNameIgnoresTheDistanceButNotExclusion) {
  // Searched only the day before, so requeue_unfound would pass it over; a recheck by name has to
  // take it.
  const auto plain =
      add_company("(주)가나상사", {{"last_light", "2026-11-01"}, {"last_google", "2026-11-01"}});
  const auto partly = add_company("다라전자", {{"status", "일부확보"}, {"ceo", "김철수"}});
  const auto closed = add_company("다라전자", {{"status", "제외"}, {"ceo", "이영희"}});
  add_company("마바", {{"status", "제외"}});
  const auto corp = add_company("사아", {{"status", "법인확인필요"}});
  // Nothing is left of this name once the company form is dropped. It must not be found by an
  // input that is also just a company form.
  add_company("(주)", {});

  // Spaces and the company form do not count, so the first input finds (주)가나상사. A name is reported
  // as missing when it raises nothing: 마바 exists but is excluded. 다라전자 is not missing, because one
  // of its two companies is raised although the other is excluded. Missing names come back as they
  // were typed, in input order.
  const auto missing =
      pipeline::recheck_names(con(), {"가나 상사 주식회사", "다라전자", "마바", "없는회사", "사아", "㈜"});
  EXPECT_EQ(missing, (std::vector<std::string>{"마바", "없는회사", "㈜"}));
  for (auto id : {plain, partly, corp}) {
    EXPECT_EQ(company(id).needs_detail, 1) << id;
    EXPECT_EQ(company(id).detail_reason, "재조회(지정)") << id;
  }
  // A company waiting for a corporation check is queued as well, but keeps that status.
  EXPECT_EQ(company(corp).status, "법인확인필요");
  EXPECT_EQ(company(closed).needs_detail, 0);
  EXPECT_EQ(queued_names().size(), 3u);
}

TEST_F(RequeueTest, MaskedRecheckReadsTheLastDetailVerdict) {
  struct Finding {
    const char* run_date;
    const char* source;
    const char* verdict;
  };
  struct Case {
    const char* what;
    Fields company;
    std::vector<Finding> findings;  // oldest first
    // Empty means that verdicts of all dates count.
    std::string since;
    bool raised;
  };
  const Fields masked = {{"ceo", "홍*동"}};
  // A company qualifies when its representative is masked now, or when its note records that a
  // masked name was filled in; the words 대표자 보완 elsewhere in a note are not enough. Its last
  // detail verdict must then be undecided, and findings from other sources are ignored. The since
  // date is inclusive and is applied before the last verdict is picked: with 2026-10-27, the entry
  // of 2026-10-20 drops out and the one of 2026-10-28 decides, though it was added first.
  const Case cases[] = {
      {"masked, undecided", masked, {{"2026-10-20", "정밀조회", "미확인"}}, "", true},
      {"filled in later",
       {{"ceo", "홍길동"}, {"note", "대표자 보완: 홍*동 → 홍길동 (http://a.kr)"}},
       {{"2026-10-20", "정밀조회", "미확인"}},
       "",
       true},
      {"note about something else",
       {{"ceo", "홍길동"}, {"note", "주소 대표자 보완"}},
       {{"2026-10-20", "정밀조회", "미확인"}},
       "",
       false},
      {"plain representative", {{"ceo", "홍길동"}}, {{"2026-10-20", "정밀조회", "미확인"}}, "", false},
      {"no verdict at all", masked, {}, "", false},
      {"last verdict is another",
       masked,
       {{"2026-10-20", "정밀조회", "미확인"}, {"2026-10-25", "정밀조회", "근거없음"}},
       "",
       false},
      {"earlier other verdict",
       masked,
       {{"2026-10-20", "정밀조회", "근거없음"}, {"2026-10-25", "정밀조회", "미확인"}},
       "",
       true},
      {"a later light check does not count",
       masked,
       {{"2026-10-20", "정밀조회", "미확인"}, {"2026-10-30", "가벼운확인", "변화감지"}},
       "",
       true},
      {"verdict before since", masked, {{"2026-10-20", "정밀조회", "미확인"}}, "2026-10-27", false},
      {"verdict on since", masked, {{"2026-10-27", "정밀조회", "미확인"}}, "2026-10-27", true},
      {"since hides the later verdict",
       masked,
       {{"2026-10-28", "정밀조회", "미확인"}, {"2026-10-20", "정밀조회", "근거없음"}},
       "2026-10-27",
       true},
      {"already queued",
       {{"ceo", "홍*동"}, {"needs_detail", "1"}},
       {{"2026-10-20", "정밀조회", "미확인"}},
       "",
       false},
      {"partly found",
       {{"ceo", "홍*동"}, {"status", "일부확보"}},
       {{"2026-10-20", "정밀조회", "미확인"}},
       "",
       false},
  };
  for (const auto& c : cases) {
    con().exec("DELETE FROM companies");
    // Findings are cleared too, so that verdicts from an earlier case cannot decide this one.
    con().exec("DELETE FROM findings");
    const auto id = add_company("가나상사", c.company);
    // Added in list order, so a later entry gets the higher id.
    for (const auto& f : c.findings)
      add_finding(id, f.verdict, {{"run_date", f.run_date}, {"source", f.source}});
    const int n = pipeline::recheck_masked(con(), 10, c.since);
    EXPECT_EQ(n, c.raised ? 1 : 0) << c.what;
    if (c.raised) {
      EXPECT_EQ(company(id).detail_reason, "재조회(가려진 대표자)") << c.what;
      EXPECT_EQ(company(id).needs_detail, 1) << c.what;
    }
  }
}

TEST_F(RequeueTest, MaskedRecheckTakesTheLowestNumbersUpToTheLimit) {
  std::vector<std::int64_t> ids;
  for (const char* name : {"가", "나", "다"}) {
    ids.push_back(add_company(name, {{"ceo", "김*"}}));
    add_finding(ids.back(), "미확인", {{"run_date", "2026-10-20"}});
  }
  EXPECT_EQ(pipeline::recheck_masked(con(), 2, ""), 2);
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"가", "나"}));
  // The third company is still a candidate here, so the 0 comes from the limit and not from a lack
  // of companies; a negative limit acts the same way.
  EXPECT_EQ(pipeline::recheck_masked(con(), 0, ""), 0);
  EXPECT_EQ(pipeline::recheck_masked(con(), -5, ""), 0);
  EXPECT_EQ(queued_names().size(), 2u);
}

TEST_F(RequeueTest, RedoResetsTheDaysVerdictsOnceAndSparesPeoplesDecisions) {
  const std::string day = "2026-10-15";
  // Fills each contact and evidence field that a redo has to empty, so a field it forgets would
  // still hold text afterwards.
  const Fields found = {{"status", "확보완료"},
                        {"phone", "02-3142-7788"},
                        {"mobile", "010-5932-8174"},
                        {"homepage", "http://a.kr"},
                        {"email", "a@a.kr"},
                        {"confidence", "상"},
                        {"evidence_url", "http://a.kr/c"},
                        {"found_at", day},
                        {"phone_src", "홈페이지"},
                        {"mobile_src", "구글플레이"}};
  const auto reset = add_company("가나", found);
  const auto f_reset = add_finding(reset, "확보완료", {{"run_date", day}});
  const auto partial = add_company("다라", {{"status", "일부확보"}, {"homepage", "http://b.kr"}});
  const auto f_partial1 = add_finding(partial, "일부확보", {{"run_date", day}});
  // Two results on the same day for one company: both findings must be marked, but the company
  // counts once.
  const auto f_partial2 = add_finding(partial, "일부확보", {{"run_date", day}});
  const auto person = add_company("마바", {{"status", "확보완료"}, {"phone", "02-555-1234"}});
  const auto f_person = add_finding(person, "사람확인필요", {{"run_date", day}});
  // A person's decision made after the day being redone; the company's number must survive because
  // of it.
  add_finding(person, "확보완료", {{"run_date", "2026-10-20"}, {"source", "사람확인"}});
  const auto excluded = add_company("사아", {{"status", "제외"}, {"phone", "02-777-1234"}});
  // The finding is from the day and can be marked, but the company was excluded and keeps its
  // status and phone.
  const auto f_excluded = add_finding(excluded, "확보완료", {{"run_date", day}});
  const auto undecided = add_company("자차", {});
  // An undecided verdict holds no result to undo, so the redo neither marks it nor queues the
  // company.
  const auto f_undecided = add_finding(undecided, "미확인", {{"run_date", day}});
  const auto other_day = add_company("카타", {{"status", "확보완료"}, {"phone", "02-888-1234"}});
  const auto f_other_day = add_finding(other_day, "확보완료", {{"run_date", "2026-10-16"}});
  const auto public_data = add_company("파하", {{"status", "확보완료"}, {"phone", "02-999-1234"}});
  // Same day and same verdict as the reset company, but from public data, so only the source keeps
  // it out of the redo.
  const auto f_public = add_finding(public_data, "확보완료", {{"run_date", day}, {"source", "공공데이터"}});

  // Counts companies that were reset, not findings marked: the partial company has two findings,
  // and the excluded one is marked but not counted.
  EXPECT_EQ(pipeline::redo_date(con(), day), 2);

  for (auto id : {reset, partial}) {
    const auto c = company(id);
    EXPECT_EQ(c.status, "미확보") << id;
    // The joined text is empty only if each of the seven fields is, so one check covers them all.
    EXPECT_EQ(c.phone + c.mobile + c.homepage + c.email + c.confidence + c.evidence_url + c.found_at, "")
        << id;
    // A source type describes a stored number; an undone number takes its source along.
    EXPECT_EQ(c.phone_src + c.mobile_src, "") << id;
    EXPECT_EQ(c.needs_detail, 1) << id;
    EXPECT_EQ(c.detail_reason, "재조회(규칙 개선)") << id;
  }
  EXPECT_EQ(company(reset).name, "가나");
  auto verdict = [&](std::int64_t finding) {
    return kit::scalar(con(), "SELECT verdict FROM findings WHERE id = " + std::to_string(finding));
  };
  // The old verdict stays readable in front of the suffix, so the history shows what was undone.
  EXPECT_EQ(verdict(f_reset), "확보완료(재조회로 취소)");
  EXPECT_EQ(verdict(f_partial1), "일부확보(재조회로 취소)");
  EXPECT_EQ(verdict(f_partial2), "일부확보(재조회로 취소)");
  EXPECT_EQ(verdict(f_excluded), "확보완료(재조회로 취소)") << "marked although the company stays excluded";
  EXPECT_EQ(verdict(f_person), "사람확인필요");
  EXPECT_EQ(verdict(f_undecided), "미확인");
  EXPECT_EQ(verdict(f_other_day), "확보완료");
  EXPECT_EQ(verdict(f_public), "확보완료");
  EXPECT_EQ(company(excluded).status, "제외");
  EXPECT_EQ(company(excluded).phone, "02-777-1234");
  EXPECT_EQ(company(person).phone, "02-555-1234");
  EXPECT_EQ(company(other_day).phone, "02-888-1234");
  EXPECT_EQ(company(public_data).phone, "02-999-1234");
  EXPECT_EQ(company(undecided).needs_detail, 0);

  // Taken after the first redo, so that a second run can be checked over whole tables and not only
  // by its count.
  const std::string after_first = snapshot();
  EXPECT_EQ(pipeline::redo_date(con(), day), 0);
  EXPECT_EQ(snapshot(), after_first) << "a second redo of the same day changes nothing";
}

TEST(RequeueDates, CommandLineFormsBecomeLedgerDates) {
  struct Case {
    const char* in;
    const char* requeue;
    const char* eight;
  };
  // requeue_date turns dots and slashes into hyphens, while eight_digit_date leaves them. Both
  // split a text of exactly eight digits, so 20261015 becomes 2026-10-15. Nothing is padded or
  // checked: 2024/1/5 becomes 2024-1-5, seven digits stay as they are, and 2026.1015 only has its
  // dot replaced. Empty text and words pass through unchanged.
  const Case cases[] = {
      {"2024.10.01", "2024-10-01", "2024.10.01"},
      {"20261015", "2026-10-15", "2026-10-15"},
      {"2024/1/5", "2024-1-5", "2024/1/5"},
      {"2024-10-01", "2024-10-01", "2024-10-01"},
      {"2026.1015", "2026-1015", "2026.1015"},
      {"2026101", "2026101", "2026101"},
      {"", "", ""},
      {"어제", "어제", "어제"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipeline::requeue_date(c.in), c.requeue) << c.in;
    EXPECT_EQ(pipeline::eight_digit_date(c.in), c.eight) << c.in;
  }
}

}  // namespace
}  // namespace telvane
