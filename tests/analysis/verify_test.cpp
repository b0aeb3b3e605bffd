// Re-verification decisions without ledger or network: whether a page still shows a number,
// what a page read again decides, which place belongs to a number, who is due and in which order.
#include <gtest/gtest.h>

#include "analysis/verify.h"

namespace telvane {
namespace {

namespace verify = analysis::verify;

TEST(VerifyText, ANumberIsFoundInTheWaysPagesWriteIt) {
  struct Case {
    const char* text;
    bool shown;
  };
  // Dots, spaces, brackets, middle dots and slashes may join the groups, and +82 stands in for the
  // leading 0. The number must not begin or end inside digits written together: the account number
  // hides 01048213956 between 1002 and 1, the order number hides it between 2024 and 77, and both
  // are rejected.
  const std::vector<Case> cases = {
      {"문의 010-4821-3956", true},
      {"문의 010.4821.3956", true},
      {"문의 +82-10-4821-3956", true},
      {"문의 +82 10 4821 3956", true},
      {"문의 (010) 4821 3956", true},
      {"문의 010·4821·3956", true},
      {"문의 010/4821/3956", true},
      {"문의 01048213956", true},
      {"문의 010-4821-3957", false},
      {"문의 010-4821", false},
      {"", false},
      // Separators join what the page wrote apart; the number still stands on its own.
      {"문의 010/4821/3956/02/3142/7788", true},
      {"문의 010-4821-3956, 02-3142-7788", true},
      // The digits inside a longer run written together belong to something else.
      {"입금 계좌 1002010482139561", false},
      {"주문번호 20240104821395677", false},
      {"문의 9010-4821-3956", false},
      {"문의 010-4821-39561", false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify::number_in_text("010-4821-3956", c.text), c.shown) << c.text;
  // A number grouped 4-3-4 is found in the same way as the 3-4-4 one above.
  EXPECT_TRUE(verify::number_in_text("0505-381-2947", "안심번호 0505 381 2947"));
}

TEST(VerifyPage, WhatAPageReadAgainDecides) {
  // Text and description stay unset unless a case passes them, so the last case can find the
  // number in the snippet alone.
  auto page = [](bool ok, std::optional<int> status, std::string snippet, bool js_only = false,
                 std::optional<std::string> text = std::nullopt,
                 std::optional<std::string> meta = std::nullopt) {
    records::PageRecord p;
    p.ok = ok;
    p.status = status;
    p.snippet = std::move(snippet);
    p.js_only = js_only;
    p.text = std::move(text);
    p.meta = std::move(meta);
    return p;
  };
  struct Case {
    const char* label;
    records::PageRecord page;
    std::string_view outcome;
  };
  // Absence needs proof: a readable page without the number, or a 404 or 410. A 500, a missing
  // status or a script-drawn page that lacks the number stays UNDECIDED. A number that is seen
  // gives PRESENT even on a script-drawn page.
  const std::vector<Case> cases = {
      {"shown in the full text", page(true, 200, "", false, "하단 010-4821-3956"), verify::PRESENT},
      {"shown in the description", page(true, 200, "", false, "", "연락처 010 4821 3956"), verify::PRESENT},
      {"not shown", page(true, 200, "전화 02-3142-7788", false, "전화 02-3142-7788"), verify::ABSENT},
      {"gone", page(false, 404, ""), verify::ABSENT},
      {"gone for good", page(false, 410, ""), verify::ABSENT},
      {"server error", page(false, 500, ""), verify::UNDECIDED},
      {"no answer or robots refusal", page(false, std::nullopt, ""), verify::UNDECIDED},
      {"drawn by scripts, not shown", page(true, 200, "", true, "loading"), verify::UNDECIDED},
      {"drawn by scripts, shown", page(true, 200, "010-4821-3956", true), verify::PRESENT},
  };
  for (const auto& c : cases) EXPECT_EQ(verify::page_outcome(c.page, "010-4821-3956"), c.outcome) << c.label;
}

TEST(VerifyPlace, TheLineOfTheNumberIsTakenFromATwoPagePlace) {
  // A saved place can hold two URLs on two lines. The flag takes the first line when true and the
  // second when false; with a single line, false falls back to that one.
  EXPECT_EQ(verify::page_url("http://a.kr/\nhttp://b.kr/contact", true), "http://a.kr/");
  EXPECT_EQ(verify::page_url("http://a.kr/\nhttp://b.kr/contact", false), "http://b.kr/contact");
  EXPECT_EQ(verify::page_url("http://a.kr/", false), "http://a.kr/");
  EXPECT_EQ(verify::page_url("", true), "");
}

TEST(VerifyTargets, DueNumbersAndTheirSkips) {
  // The cutoff day itself is due: a number seen on 2026-10-03 is, one seen a day later isn't. The
  // result has three meanings: nullopt is not due, a date is due since then, and an empty string
  // is due with no known date.
  const std::string today = "2026-11-02", cutoff = "2026-10-03";  // 30 days
  // The defaults describe an ordinary homepage number, so the cases below differ from it just in
  // what they pass.
  auto cand = [](std::string seen, std::string url = "http://a.kr/", std::string type = "홈페이지") {
    verify::Candidate c;
    c.seen = std::move(seen);
    c.url = std::move(url);
    c.source_type = std::move(type);
    return c;
  };
  EXPECT_EQ(verify::due_last_date(cand("2026-10-04"), today, cutoff), std::nullopt);  // 29 days ago
  EXPECT_EQ(verify::due_last_date(cand("2026-10-03"), today, cutoff),
            std::optional<std::string>("2026-10-03"));
  EXPECT_EQ(verify::due_last_date(cand(""), today, cutoff), std::optional<std::string>(""));
  // The place text is enough for this skip, because the type is still the homepage default. The
  // next two cases are skipped by their type, with an ordinary URL as the place.
  EXPECT_EQ(verify::due_last_date(cand("2026-01-01", "공정위 통신판매사업자 정보"), today, cutoff),
            std::nullopt);
  EXPECT_EQ(verify::due_last_date(cand("2026-01-01", "http://a.kr/", "사람확인"), today, cutoff),
            std::nullopt);
  EXPECT_EQ(verify::due_last_date(cand("2026-01-01", "http://a.kr/", "공공데이터"), today, cutoff),
            std::nullopt);

  // Once a row exists, last_checked counts in place of seen. January alone would make this number
  // due, but 20 October lies after the cutoff.
  auto checked = cand("2026-01-01");
  checked.has_row = true;
  checked.last_checked = "2026-10-20";  // renewed by the last check: not due
  EXPECT_EQ(verify::due_last_date(checked, today, cutoff), std::nullopt);
  auto missed = cand("2026-01-01");
  missed.has_row = true;
  missed.last_checked = "2026-09-01";
  missed.misses = 1;
  // last_checked stays at 2026-09-01 in both steps; what changes is the date inside last_result. A
  // miss from yesterday leaves the number due, while an attempt dated today holds it back, even
  // one that was put off without a decision.
  missed.last_result = "없음 2026-11-01";
  EXPECT_EQ(verify::due_last_date(missed, today, cutoff), std::optional<std::string>("2026-09-01"));
  missed.last_result = "보류 2026-11-02";  // tried today already
  EXPECT_EQ(verify::due_last_date(missed, today, cutoff), std::nullopt);
}

TEST(VerifyTargets, MissedNumbersComeFirstThenTheOldestAndTheLimitHolds) {
  auto t = [](std::string number, int misses, std::string last) {
    verify::Target x;
    x.number = std::move(number);
    x.misses = misses;
    x.last_date = std::move(last);
    return x;
  };
  // b and d have a miss and go first, d ahead of b because August is older than September. Among
  // the rest, c has no date and sorts before e's January. a would be fifth and is cut by the limit
  // of 4.
  const std::vector<verify::Target> all = {t("a", 0, "2026-05-01"), t("b", 1, "2026-09-01"), t("c", 0, ""),
                                           t("d", 1, "2026-08-01"), t("e", 0, "2026-01-01")};
  std::vector<std::string> order;
  for (const auto& x : verify::order_targets(all, 4)) order.push_back(x.number);
  EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "c", "e"}));
  // A limit of zero selects nothing; it doesn't mean unlimited.
  EXPECT_TRUE(verify::order_targets(all, 0).empty());
}

TEST(VerifyText, TheRemovalReasonNamesTheKindAndTheStatusAfter) {
  // The word for the kind of number follows from its prefix, 010 or 0505, and the status passed in
  // is quoted unchanged at the end.
  EXPECT_EQ(verify::removal_reason("010-4821-3956", "일부확보"),
            "휴대폰이 번호가 나온 곳에서 2번 연속 보이지 않아 장부에서 지움 (상태: 일부확보)");
  EXPECT_EQ(verify::removal_reason("0505-381-2947", "미확보"),
            "안심번호이 번호가 나온 곳에서 2번 연속 보이지 않아 장부에서 지움 (상태: 미확보)");
}

}  // namespace
}  // namespace telvane
