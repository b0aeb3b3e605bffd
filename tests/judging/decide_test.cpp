// The rules' decision on an AI proposal: number checks and their notes, the status table, the
// risk screen's and the personal-number rules' effects, the reason, candidates and excerpts.
#include <gtest/gtest.h>

#include "judging/local_engine.h"
#include "kit/evidence_builders.h"

namespace telvane {
namespace {

using judging::decide;
using judging::ReadOptions;
using kit::company;
using records::AiResult;
using records::Evidence;

// The address of the company's own homepage. The builders and the expected sources below share it,
// so a changed value stays consistent across the tests.
constexpr const char* kHome = "https://gana.co.kr";
// Holds what the rules compare with the target: name, representative, address and one phone
// number. Tests append a fax, a mobile or an office's line to it to change one thing at a time.
constexpr const char* kFooter = "(주)가나상사 | 대표 홍길동 | 서울특별시 중구 세종대로 110 | TEL 02-555-1234";

// Builds the judge's proposal. value() throws on a word that is no grade, so a typo in a test
// fails at once. By default two grounds are claimed, representative and address; tests that need a
// middle grade to stay there pass one.
AiResult ai(std::string match, std::string phone = "", std::string mobile = "", std::string homepage = "",
            std::vector<std::string> matched = {"대표자", "주소"}) {
  AiResult r;
  r.match = records::grade_of_word(match).value();
  r.phone = std::move(phone);
  r.mobile = std::move(mobile);
  r.homepage = std::move(homepage);
  r.reason = "홈페이지 하단 일치";
  r.matched = std::move(matched);
  return r;
}

// The company's own homepage whose footer names it, its representative and its address.
Evidence homepage_evidence(std::string footer = kFooter) {
  Evidence ev;
  ev.pages.push_back(kit::page(kHome, std::move(footer), "가나상사", "사무용품 도매"));
  return ev;
}

// A directory listing that names the company only.
Evidence directory_evidence(std::string line) {
  Evidence ev;
  ev.web.push_back(
      kit::web_item("가나상사 - 업체 정보", "https://biz-directory.example/gana", std::move(line)));
  return ev;
}

// Runs decide() on a fixed target, with default options and an empty table of shared numbers
// unless a test passes its own.
class DecideTest : public ::testing::Test {
 protected:
  records::Verdict run(const AiResult& a, const Evidence& ev, ReadOptions opts = {},
                       records::SharedTable shared = {}) {
    return decide(target, a, ev, opts, shared);
  }
  // Compares whole notes, wherever they stand. Tests that care about the order look at
  // notes.front() or notes.back() instead.
  static bool has_note(const records::Verdict& v, const std::string& note) {
    return std::find(v.notes.begin(), v.notes.end(), note) != v.notes.end();
  }

  // Not const, because the test of the masked representative puts another company in its place.
  records::ReducedCompany target =
      company("가나상사", "홍길동", "서울특별시 중구 세종대로 110", "사무용품 도매");
};

TEST_F(DecideTest, JudgesNumbersAreCheckedAgainstTheEvidence) {
  struct Case {
    std::string phone;
    std::string footer;
    std::set<std::string> exclude;
    std::string note;
  };
  // Each row fails a different check. In the second, the tags are removed and the text is cut to
  // 20 characters, which is why the note ends inside the bracket at "(확". In the last, the number
  // does stand in the footer, but it was marked wrong after a call; written with spaces, it still
  // matches the hyphenated entry.
  const Case cases[] = {
      {"010-개인정보", kFooter, {}, "번호 형식이 아니라 제외(010-개인정보)"},
      {"<b>전화번호는</b> 홈페이지 하단에 있음 (확인 필요)",
       kFooter,
       {},
       "번호 형식이 아니라 제외(전화번호는 홈페이지 하단에 있음 (확)"},
      {"02-***-1234", kFooter, {}, "번호 형식이 아니라 제외(02-***-1234)"},
      {"02-777-8888", kFooter, {}, "근거에 없는 번호 제외(02-777-8888)"},
      {"02-222-3333",
       std::string(kFooter) + " 관할 중부세무서 02-222-3333",
       {},
       "관공서(세무서 등) 번호로 보여 제외(02-222-3333)"},
      {"02 555 1234", kFooter, {"02-555-1234"}, "통화해 보니 틀린 번호로 표시된 번호라 제외(02-555-1234)"},
  };
  for (const auto& c : cases) {
    ReadOptions opts;
    opts.exclude_numbers = c.exclude;
    // The grade is the top one and the homepage is valid, so the empty phone below is due to the
    // number check alone.
    const auto v = run(ai("상", c.phone, "", kHome), homepage_evidence(c.footer), opts);
    EXPECT_EQ(v.phone, "") << c.phone;
    // front() on an empty list is undefined, so the test has to stop here if no note was written.
    ASSERT_FALSE(v.notes.empty()) << c.phone;
    EXPECT_EQ(v.notes.front(), c.note);
  }
  // An empty proposal says nothing.
  EXPECT_TRUE(run(ai("상", "", "", kHome), homepage_evidence()).notes.empty());
}

// The plain case with nothing to object to: top grade, a number in the footer of the own homepage,
// and no notes. Slots that were not filled keep an empty source too.
TEST_F(DecideTest, FoundOnTheOwnHomepage) {
  const auto v = run(ai("상", "02-555-1234", "", kHome), homepage_evidence());
  EXPECT_EQ(v.status, store::CompanyStatus::FOUND);
  EXPECT_EQ(records::grade_word(v.match), "상");
  EXPECT_EQ(v.phone, "02-555-1234");
  EXPECT_EQ(v.phone_src, "홈페이지");
  EXPECT_EQ(v.mobile_src, "");
  EXPECT_EQ(v.homepage, kHome);
  EXPECT_EQ(v.email, "");
  EXPECT_EQ(v.safe_number, "");
  EXPECT_EQ(v.rule_version, judging::RULE_VERSION);
  EXPECT_EQ(v.reason, "홈페이지 하단 일치");
  EXPECT_TRUE(v.notes.empty());
  EXPECT_EQ(v.snippet_url, kHome);
  EXPECT_NE(v.evidence_snippet.find("TEL 02-555-1234"), std::string::npos);
}

TEST_F(DecideTest, MobileInThePhoneSlotMovesToTheMobileSlot) {
  const std::string footer = "(주)가나상사 대표 홍길동 서울특별시 중구 세종대로 110 휴대폰 010-3948-2716";
  auto v = run(ai("상", "010-3948-2716", "", kHome), homepage_evidence(footer));
  EXPECT_EQ(v.phone, "");
  EXPECT_EQ(v.mobile, "010-3948-2716");
  EXPECT_EQ(v.mobile_src, "홈페이지");
  EXPECT_EQ(v.status, store::CompanyStatus::FOUND);

  // ... and the personal-number rules apply to it there: grade "중" drops it (a footer without
  // the representative, so the grade is not raised).
  v = run(ai("중", "010-3948-2716", "", kHome, {"주소"}),
          homepage_evidence("(주)가나상사 서울특별시 중구 세종대로 110 휴대폰 010-3948-2716"));
  EXPECT_EQ(records::grade_word(v.match), "중");
  // The note names the homepage as the source, yet the mobile is dropped: at grade "중" even a
  // homepage mobile is not given out. The same number at grade "상" was kept above.
  EXPECT_EQ(v.mobile, "");
  EXPECT_TRUE(has_note(
      v,
      "휴대폰(010)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: 홈페이지)(010-3948-2716)"))
      << ::testing::PrintToString(v.notes);
}

TEST_F(DecideTest, StatusTable) {
  // A page that shows nothing without scripts: it has an address but no text, so it can point to a
  // homepage and prove no number.
  Evidence js = homepage_evidence("");
  js.pages[0].js_only = true;
  js.pages[0].snippet = "";
  const Evidence dir = directory_evidence("가나상사 전화 02-555-1234");
  struct Case {
    const char* name;
    AiResult a;
    Evidence ev;
    bool review_homepage;
    // No value means that the decision leaves the company without a status.
    std::optional<std::string> status;  // as the ledger words it
  };
  // Grade and findings decide together. With "상", a phone gives 확보완료 and a homepage alone 일부확보.
  // With "중", a phone goes to a person, while a homepage alone does so only when review_homepage
  // is on. With "하", a script page needs that option too, and a phone does not help. "없음" gets no
  // status even with the option on.
  const Case cases[] = {
      {"top grade, a phone", ai("상", "02-555-1234", "", kHome), homepage_evidence(), false, "확보완료"},
      {"top grade, homepage only", ai("상", "", "", kHome), homepage_evidence(), false, "일부확보"},
      {"middle grade, a phone", ai("중", "02-555-1234", "", "", {"대표자"}), dir, false, "사람확인필요"},
      {"middle grade, homepage only", ai("중", "", "", kHome, {"대표자"}), homepage_evidence(), false,
       std::nullopt},
      {"middle grade, homepage only, review on", ai("중", "", "", kHome, {"대표자"}), homepage_evidence(),
       true, "사람확인필요"},
      {"low grade, script page", ai("하"), js, false, std::nullopt},
      {"low grade, script page, review on", ai("하"), js, true, "사람확인필요"},
      {"no grade, script page", ai("없음"), js, true, std::nullopt},
      {"low grade, a phone", ai("하", "02-555-1234"), dir, true, std::nullopt},
      {"top grade, nothing", ai("상"), homepage_evidence(), true, std::nullopt},
  };
  for (const auto& c : cases) {
    ReadOptions opts;
    opts.review_homepage = c.review_homepage;
    const auto v = run(c.a, c.ev, opts);
    // The status is turned into the ledger's word for the comparison; an empty one must be kept
    // apart, as it cannot be dereferenced.
    const auto status = v.status ? std::optional<std::string>(store::status_label(*v.status)) : std::nullopt;
    EXPECT_EQ(status, c.status) << c.name << " grade " << records::grade_word(v.match) << " notes "
                                << ::testing::PrintToString(v.notes);
  }
}

// With review_homepage at its default, such a company gets no status. The address is kept in a
// note and in the reason, so that the find is not lost.
TEST_F(DecideTest, HomepageOnlyCandidateIsNotSentToAPerson) {
  auto v = run(ai("중", "", "", kHome, {"대표자"}), homepage_evidence());
  EXPECT_FALSE(v.status.has_value());
  EXPECT_EQ(v.notes.back(), std::string("홈페이지 후보만 있어 사람확인으로 넘기지 않음: ") + kHome);
  EXPECT_EQ(v.reason,
            std::string("홈페이지 하단 일치 / 홈페이지 후보만 있어 사람확인으로 넘기지 않음: ") + kHome);

  Evidence js = homepage_evidence("");
  js.pages[0].js_only = true;
  js.pages.push_back(kit::page("https://app.gana.co.kr", ""));
  js.pages[1].js_only = true;
  v = run(ai("하"), js);
  // Both script pages are listed in the order of the evidence, while the note below names just the
  // first. The proposal has no homepage here, so that address comes from the pages.
  EXPECT_EQ(v.js_pages, (std::vector<std::string>{kHome, "https://app.gana.co.kr"}));
  EXPECT_EQ(v.notes.back(), std::string("홈페이지 후보만 있어 사람확인으로 넘기지 않음: ") + kHome);
}

// A blog address does not count as a company homepage. Once it is dropped nothing is left to give
// out, so even the top grade ends without a status, where an accepted homepage would give 일부확보.
TEST_F(DecideTest, NeverFetchHomepageIsDropped) {
  const auto v = run(ai("상", "", "", "https://blog.naver.com/gana"), homepage_evidence());
  EXPECT_EQ(v.homepage, "");
  EXPECT_FALSE(v.status.has_value());
}

TEST_F(DecideTest, ReviewSignalLowersTheTopGrade) {
  // The last argument says that the same number is also held by another company; its value is
  // repeated in the note after the arrow.
  const auto v = run(ai("상", "02-555-1234", "", kHome), homepage_evidence(), {}, {{"02-555-1234", "@S0@"}});
  EXPECT_EQ(records::grade_word(v.match), "중");
  EXPECT_EQ(v.status, store::CompanyStatus::REVIEW);
  // The number is kept although it is doubtful: it is the only one, and the person who reviews the
  // company needs to see it.
  EXPECT_EQ(v.phone, "02-555-1234");
  EXPECT_EQ(v.notes.back(),
            "의심 신호로 사람확인: 대표자가 다른 업체에 같은 번호가 있음(02-555-1234 ↔ @S0@)");
}

TEST_F(DecideTest, RiskScreenDropsAndClearsRiskyNumbers) {
  // A fax line is dropped; the representative line stays.
  auto v =
      run(ai("상", "02-555-1235", "", kHome), homepage_evidence(std::string(kFooter) + " FAX 02-555-1235"));
  // The slot stays empty although the footer also holds 02-555-1234: the rules check the number
  // proposed and do not pick another one.
  EXPECT_EQ(v.phone, "");
  EXPECT_TRUE(has_note(v, "팩스 번호로 보여 제외(02-555-1235)")) << ::testing::PrintToString(v.notes);

  // A risky mobile beside a clean phone is not kept.
  const std::string footer = std::string(kFooter) + " 휴대폰 010-3948-2716";
  v = run(ai("상", "02-555-1234", "010-3948-2716", kHome), homepage_evidence(footer), {},
          {{"010-3948-2716", "@S0@"}});
  // With a clean phone at hand the doubtful mobile is cleared and the grade stays at the top.
  // Compare the test above, where the doubtful number was the only one and the grade fell instead.
  EXPECT_EQ(v.phone, "02-555-1234");
  EXPECT_EQ(v.mobile, "");
  EXPECT_EQ(records::grade_word(v.match), "상");
  EXPECT_TRUE(
      has_note(v, "의심 번호는 저장하지 않음: 대표자가 다른 업체에 같은 번호가 있음(010-3948-2716 ↔ @S0@)"))
      << ::testing::PrintToString(v.notes);
}

TEST_F(DecideTest, PersonalNumberRules) {
  // A mobile found only in a search summary is never given out.
  auto v = run(ai("상", "", "010-3948-2716"),
               directory_evidence("가나상사 대표 홍길동 서울특별시 중구 세종대로 110 휴대폰 010-3948-2716"));
  // The summary names the company, its representative and its address, so the match is not in
  // doubt; the mobile is refused because of where it was found.
  EXPECT_EQ(v.mobile, "");
  EXPECT_TRUE(has_note(
      v,
      "휴대폰(010)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: 검색결과)(010-3948-2716)"))
      << ::testing::PrintToString(v.notes);

  // A 070 line from a search summary is given out, with the grade lowered.
  v = run(ai("상", "070-4812-3907"),
          directory_evidence("가나상사 대표 홍길동 서울특별시 중구 세종대로 110 전화 070-4812-3907"));
  EXPECT_EQ(v.phone, "070-4812-3907");
  EXPECT_EQ(v.phone_src, "검색결과");
  // The source lowers the grade from "상" to "중", and a phone at "중" goes to a person, hence
  // REVIEW.
  EXPECT_EQ(records::grade_word(v.match), "중");
  EXPECT_EQ(v.status, store::CompanyStatus::REVIEW);
  EXPECT_TRUE(has_note(v, "대표번호 출처가 검색결과(회사가 직접 공개한 곳이 아님)이라 확인 등급 '중'"));

  // A 050 number printed in the own footer is given out and named the safe number.
  v = run(ai("상", "0507-1384-2960", "", kHome),
          homepage_evidence(
              "(주)가나상사 | 대표 홍길동 | 서울특별시 중구 세종대로 110 | 대표번호 0507-1384-2960"));
  EXPECT_EQ(v.phone, "0507-1384-2960");
  // The same number fills both fields: it stays the phone and is marked as the safe number as
  // well. The grade is not lowered, since the source is the own homepage.
  EXPECT_EQ(v.safe_number, "0507-1384-2960");
  EXPECT_EQ(v.status, store::CompanyStatus::FOUND);
}

TEST_F(DecideTest, PlayListingOfAnotherDeveloperGivesNoNumber) {
  // The address in the listing matches the target, but the developer is another company. The
  // developer's name outweighs the address.
  Evidence ev;
  ev.pages.push_back(kit::play_page("https://play.google.com/store/apps/details?id=com.other",
                                    "앱 지원 전화 02-333-4444 주소 서울특별시 중구 세종대로 110",
                                    "개발자: 다른회사"));
  const auto v = run(ai("상", "02-333-4444"), ev);
  EXPECT_EQ(v.phone, "");
  EXPECT_TRUE(has_note(v, "구글플레이 개발자가 대상 법인과 달라 제공하지 않음(02-333-4444)"))
      << ::testing::PrintToString(v.notes);
}

TEST_F(DecideTest, MaskedRepresentativeIsCompleted) {
  // The mask leaves only the family name. The footer on the homepage has 홍길동, which fits 홍**, so
  // the full name is taken from there together with the page's address.
  target = company("가나상사", "홍**", "서울특별시 중구 세종대로 110");
  const auto v = run(ai("상", "02-555-1234", "", kHome), homepage_evidence());
  // Stops the test before the two reads below, which need a value.
  ASSERT_TRUE(v.filled_ceo.has_value());
  EXPECT_EQ(v.filled_ceo->name, "홍길동");
  EXPECT_EQ(v.filled_ceo->url, kHome);
  // The completed name is noted first, ahead of other notes.
  EXPECT_EQ(v.notes.front(), "대표자 보완 홍**→홍길동");
  EXPECT_EQ(v.status, store::CompanyStatus::FOUND);
}

TEST_F(DecideTest, ReasonJoinsTheJudgesSentenceAndTheNotes) {
  // The proposed phone is nowhere in the evidence, which gives exactly one note to join.
  auto a = ai("상", "02-777-8888", "02-555-1234", kHome);
  auto v = run(a, homepage_evidence());
  EXPECT_EQ(v.reason, "홈페이지 하단 일치 / 근거에 없는 번호 제외(02-777-8888)");
  a.reason = "";
  v = run(a, homepage_evidence());
  // With no sentence from the judge the note stands alone, without a leading separator; with
  // neither, the reason is empty.
  EXPECT_EQ(v.reason, "근거에 없는 번호 제외(02-777-8888)");
  a.phone = "";
  EXPECT_EQ(run(a, homepage_evidence()).reason, "");
}

TEST_F(DecideTest, CandidatesTextSummarisesPagesInOrder) {
  Evidence ev = homepage_evidence();
  ev.pages.push_back(kit::failed_page("https://gana.co.kr/contact", "HTTP 404"));
  ev.pages.push_back(kit::play_page("https://play.google.com/store/apps/details?id=kr.gana", "앱 지원",
                                    "개발자: 가나상사 "));
  auto a = ai("상", "02-555-1234", "", kHome);
  a.excluded = {{"가나상사무소", "대표자 다름"}};
  const auto v = run(a, ev);
  // Compared as one string, so the order of the keys counts too. The failed page stays in the list
  // with its reason. "play" and "dev" appear on the Google Play page only, and the developer's
  // name comes without its label and the space after it.
  EXPECT_EQ(v.candidates,
            "{\"excluded\":[{\"name\":\"가나상사무소\",\"why\":\"대표자 다름\"}],\"pages\":["
            "{\"url\":\"https://gana.co.kr\",\"ok\":true,\"reason\":\"\",\"js_only\":false},"
            "{\"url\":\"https://gana.co.kr/contact\",\"ok\":false,\"reason\":\"HTTP 404\",\"js_only\":false},"
            "{\"url\":\"https://play.google.com/store/apps/details?id=kr.gana\",\"ok\":true,\"reason\":\"\","
            "\"js_only\":false,\"play\":true,\"dev\":\"가나상사\"}]}");
}

// The same number stands in three places, public data, a search result and a page, so the place
// returned shows which one was looked at first.
TEST(SnippetOf, ExcerptAroundTheNumber) {
  Evidence ev;
  records::PublicMatch pm;
  pm.phone = "02-555-1234";
  ev.public_match = pm;
  ev.web.push_back(kit::web_item("가나상사", "https://dir.example/gana", "가나상사 전화 02-555-1234 입니다"));
  ev.pages.push_back(kit::page(kHome, "0123456789 대표전화 02-555-1234 끝"));

  // Search results come first for a search source; pages first for a homepage source.
  auto [ex, place] = judging::snippet_of("02-555-1234", ev, 60, "검색결과");
  // For a search source the public record comes even before the search result that holds the same
  // number.
  EXPECT_EQ(place, "공공데이터");
  std::tie(ex, place) = judging::snippet_of("02-555-1234", ev, 60, "홈페이지");
  EXPECT_EQ(place, kHome);
  // A width of 60 reaches past both ends, so the whole text comes back.
  EXPECT_EQ(ex, "0123456789 대표전화 02-555-1234 끝");
  // Width: 5 characters before, the number, 2 after.
  std::tie(ex, place) = judging::snippet_of("02-555-1234", ev, 5, "홈페이지");
  // The width counts characters, not bytes: the four syllables of 대표전화 and the space make the five
  // before the number.
  EXPECT_EQ(ex, "대표전화 02-555-1234 끝");
  std::tie(ex, place) = judging::snippet_of("02-555-1234", ev, 3, "홈페이지");
  // Three characters before the number are 전화 and the space. After it fewer than three are taken,
  // or the closing 끝 would still be there.
  EXPECT_EQ(ex, "전화 02-555-1234");

  // An empty number and one that is nowhere in the evidence both give two empty strings, not an
  // error.
  EXPECT_EQ(judging::snippet_of("", ev), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(judging::snippet_of("031-999-8888", ev), (std::pair<std::string, std::string>{}));
}

TEST_F(DecideTest, TwoNumbersOnOnePageGiveOnePlace) {
  const std::string footer = std::string(kFooter) + " / 휴대폰 010-3948-2716";
  const auto v = run(ai("상", "02-555-1234", "010-3948-2716", kHome), homepage_evidence(footer));
  ASSERT_EQ(v.mobile, "010-3948-2716") << ::testing::PrintToString(v.notes);
  // Both numbers come from one page, so its address is given once and not twice.
  EXPECT_EQ(v.snippet_url, kHome);
  EXPECT_NE(v.evidence_snippet.find(" / "), std::string::npos);
}

TEST(JudgingReadOptions, ExcludedNumbersBecomeCanonical) {
  records::Options o;
  // Spaces become hyphens, so 02 555 1234 matches the form that decide() compares. Text without a
  // number and the empty entry drop out silently, and so does 02-1234-5678, although it is written
  // like a phone number.
  o.exclude_numbers = {"02 555 1234", "없는 번호", "", "010-3948-2716", "02-1234-5678"};
  const auto r = judging::read_options(o);
  EXPECT_EQ(r.exclude_numbers, (std::set<std::string>{"02-555-1234", "010-3948-2716"}));
}

}  // namespace
}  // namespace telvane
