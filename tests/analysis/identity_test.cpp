/*
 * Tests how far collected evidence ties a contact to a registered company. A case fills
 * records::Evidence with web items and pages, view_of turns it into a view, and verify_identity
 * weighs the AI's grade against the items it can confirm there, writing its reasons to notes.
 * scan_identity and find_full_ceo read the same kind of view for the registration number, a
 * closure notice and an unmasked representative. The detail helpers behind such checks are also
 * tested on bare strings. A notes vector used for a second call has to be cleared first.
 */
#include <gtest/gtest.h>

#include "analysis/identity.h"
#include "analysis/normalize.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

using kit::company;
using kit::local_item;
using kit::page;
using kit::web_item;

// matched stays nullopt unless a case passes a list, so an answer that named no items differs from
// one that named some.
records::AiResult ai(std::string match, std::optional<std::vector<std::string>> matched = std::nullopt) {
  records::AiResult r;
  r.match = records::grade_of_word(match).value_or(records::MatchGrade::none);  // "" reads as no grade
  r.matched = std::move(matched);
  return r;
}

TEST(IdentityItems, EachItemByItsRule) {
  auto c = company("(주)하이미", "김철수", "서울특별시 강남구 테헤란로 123", "", "123-81-67890");
  struct Case {
    const char* text;
    std::set<std::string> want;
  };
  // Spacing inside a name or between district and road does not matter. The address item needs
  // both district and road: 서초구 with the right road gives nothing, while 강남구테헤란로 counts without a
  // building number.
  const Case cases[] = {
      {"하이미 주식회사", {"상호"}},
      {"대표 김 철 수", {"대표자"}},
      {"강남구 테헤란로 123", {"주소"}},
      {"서초구 테헤란로 123", {}},
      {"사업자번호 123-81-67890", {"사업자등록번호"}},
      {"하이미 대표 김철수 강남구테헤란로", {"상호", "대표자", "주소"}},
  };
  for (const auto& cs : cases) EXPECT_EQ(detail::identity_items(c, cs.text), cs.want) << cs.text;
  // The mask 김** fits 김정후: same surname, and two asterisks for two characters.
  auto masked = company("하이미", "김**");
  EXPECT_EQ(detail::identity_items(masked, "대표자명 : 김정후"), (std::set<std::string>{"대표자"}));
}

TEST(MaskedCeo, SurnameAndLength) {
  struct Case {
    const char* text;
    bool want;
  };
  // A hit needs a title such as 대표 or CEO before the name, the same surname, and exactly as many
  // characters as the mask. In 김정후님 the name runs on into another syllable, so its length no
  // longer fits; 김정 is one short.
  const Case cases[] = {
      {"대표 김정후", true},  {"대표이사: 김정후", true}, {"대표 자 명 | 김정후", true},
      {"CEO·김정후 ", true},  {"대표 김정후님", false},   {"대표 김정", false},
      {"대표 이정후", false}, {"김정후", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::masked_ceo_in("김**", c.text), c.want) << c.text;
  // A mask that hides the surname leaves nothing firm to compare, and a name without a mask is not
  // this helper's case. Both give false even beside a matching name.
  EXPECT_FALSE(detail::masked_ceo_in("**후", "대표 김정후"));
  EXPECT_FALSE(detail::masked_ceo_in("김정후", "대표 김정후"));
}

// The web item names the company but does not carry the number, so its 상호 is not counted. With no
// confirmed item the grade falls two steps at once.
TEST(VerifyIdentity, NumberInNoChunkFallsToLowWithNote) {
  auto c = company("하이미", "김철수");
  records::Evidence ev;
  ev.web.push_back(web_item("하이미", "https://haimi.example", "하이미 소개"));
  auto view = view_of(ev);
  std::vector<std::string> notes;
  EXPECT_EQ(records::grade_word(verify_identity(c, ai("상"), view, "02-555-1234", "", notes)), "하");
  EXPECT_EQ(notes, std::vector<std::string>{"신뢰도 조정 상→하 (연락처 출처에서 확인된 항목: 없음)"});
}

TEST(VerifyIdentity, CapsByFoundItems) {
  auto c = company("하이미", "김철수", "서울특별시 강남구 테헤란로 123");
  struct Case {
    const char* snippet;
    records::AiResult res;
    std::string want;
    std::vector<std::string> notes;
  };
  // Without a list from the AI, the result is the lower of its grade and what the source supports:
  // two items allow 상, one allows 중. A lower AI grade stays and leaves no note. In the fourth row
  // the AI says 중 but lists two different items that the page bears out, which lifts the result to
  // 상. Naming 대표자 twice does not.
  const Case cases[] = {
      {"하이미 대표 김철수 02-555-1234", ai("상"), "상", {}},
      {"하이미 02-555-1234", ai("상"), "중", {"신뢰도 조정 상→중 (연락처 출처에서 확인된 항목: 상호)"}},
      {"하이미 02-555-1234", ai("하"), "하", {}},
      {"대표 김철수 강남구 테헤란로 02-555-1234",
       ai("중", std::vector<std::string>{"대표자", "주소"}),
       "상",
       {}},
      {"하이미 02-555-1234", ai("중", std::vector<std::string>{"대표자", "대표자"}), "중", {}},
      {"하이미 02-555-1234", ai(""), "없음", {}},
  };
  for (const auto& cs : cases) {
    records::Evidence ev;
    ev.pages.push_back(page("https://haimi.example/", cs.snippet));
    auto view = view_of(ev);
    std::vector<std::string> notes;
    EXPECT_EQ(records::grade_word(verify_identity(c, cs.res, view, "02-555-1234", "", notes)), cs.want)
        << cs.snippet;
    // The whole vector is compared, so an unexpected extra note fails the case too.
    EXPECT_EQ(notes, cs.notes) << cs.snippet;
  }
}

TEST(VerifyIdentity, FooterNamingCompanyAndCeoPromotes) {
  auto c = company("하이미", "김철수", "부산광역시 해운대구 센텀로 1");
  records::Evidence ev;
  // Another road in the same city: the company may have moved.
  ev.pages.push_back(
      page("https://haimi.example/", "상호: 하이미 | 대표: 김철수 | 주소: 부산 수영구 | 전화 02-555-1234"));
  // Set after page() has built the entry, so this is the text the snippet holds when view_of reads
  // it.
  ev.pages.back().snippet = "(주)하이미 대표자 김철수 부산시 어딘가 02-555-1234";
  auto view = view_of(ev);
  std::vector<std::string> notes;
  // The program sees 상호 and 대표자 → 상; the AI said 중 → final 중, then the footer promotes it.
  EXPECT_EQ(records::grade_word(verify_identity(c, ai("중"), view, "02-555-1234", "", notes)), "상");
  // A promotion by the footer leaves a note, unlike the rise through the AI's own item list in
  // CapsByFoundItems.
  EXPECT_EQ(notes, std::vector<std::string>{
                       "홈페이지 하단에 상호·대표자가 함께 표기되어 상으로 올림(주소는 다를 수 있음)"});

  // The same footer on a news site does not promote.
  records::Evidence news;
  news.pages.push_back(page("https://www.hankyung.com/article/1", "(주)하이미 대표자 김철수 02-555-1234"));
  auto news_view = view_of(news);
  // Both calls share this vector; the promotion note from the first must not reach the empty check
  // below.
  notes.clear();
  EXPECT_EQ(records::grade_word(verify_identity(c, ai("중"), news_view, "02-555-1234", "", notes)), "중");
  EXPECT_TRUE(notes.empty());
}

// Only the first item carries the phone number, and alone it confirms just 상호, which would cap the
// grade at 중. The second has no phone number but shows the same registration number, so its 대표자 is
// counted as well and 상 stands.
TEST(VerifyIdentity, SharedBusinessNumberLendsItems) {
  auto c = company("하이미", "김철수", "서울특별시 강남구 테헤란로 123");
  records::Evidence ev;
  ev.web.push_back(web_item("하이미", "https://a.example", "사업자 123-81-67890 전화 02-555-1234"));
  ev.web.push_back(web_item("등록정보", "https://b.example", "123-81-67890 대표 김철수"));
  auto view = view_of(ev);
  std::vector<std::string> notes;
  EXPECT_EQ(records::grade_word(verify_identity(c, ai("상"), view, "02-555-1234", "", notes)), "상");
  EXPECT_TRUE(notes.empty());
}

TEST(VerifyIdentity, HomepageSourcesWithoutContact) {
  auto c = company("하이미", "김철수");
  records::Evidence ev;
  ev.pages.push_back(page("https://www.haimi.example/about", "하이미"));
  auto view = view_of(ev);
  std::vector<std::string> notes;
  EXPECT_EQ(records::grade_word(verify_identity(c, ai("상"), view, "", "http://haimi.example", notes)), "중");
  EXPECT_EQ(notes, std::vector<std::string>{"신뢰도 조정 상→중 (홈페이지에서 확인된 항목: 상호)"});
}

TEST(NameCeoNear, WindowAndMaskedForms) {
  auto c = company("하이미", "김철수");
  std::string filler(41, 'x');
  // These two cases bracket the window without fixing its exact edge: counting the spaces, 42
  // characters lie between the names here and 46 in the next line.
  EXPECT_TRUE(detail::name_ceo_near(c, "하이미 " + std::string(40, 'x') + " 김철수"));
  EXPECT_FALSE(detail::name_ceo_near(c, "하이미 " + filler + "xxx 김철수"));
  auto masked = company("하이미", "김**");
  EXPECT_TRUE(detail::name_ceo_near(masked, "하이미 대표이사 김정후"));
  EXPECT_FALSE(detail::name_ceo_near(masked, "하이미 이정후"));
  // Without a known surname, or without any representative on record, there is nothing to be near.
  EXPECT_FALSE(detail::name_ceo_near(company("하이미", "**후"), "하이미 대표 김정후"));
  EXPECT_FALSE(detail::name_ceo_near(company("하이미"), "하이미 대표 김정후"));
}

TEST(OfficeNumber, WordWithinThirtyBeforeOrTenAfter) {
  const std::string n = "02-555-1234";
  struct Case {
    std::string text;
    bool want;
  };
  // Distances count characters, not bytes. Before the number, 세무서 plus 28 fillers starts 31
  // characters away and fails, while 27 fillers make 30 and pass. After it the whole word must
  // fit: 7 fillers plus 3 syllables make 10, 8 make 11. Counted in UTF-8 bytes, each syllable
  // would weigh three.
  const Case cases[] = {
      {"강남세무서 민원실 02-555-1234", true},
      {"02) 555 - 1234 강남세무서", true},
      {"세무서" + std::string(28, 'x') + "02-555-1234", false},  // the word starts 31 characters before
      {"x세무서" + std::string(27, 'x') + "02-555-1234", true},
      {"02-555-1234" + std::string(8, 'x') + "세무서", false},  // reaches past the 10 characters
      {"02-555-1234" + std::string(7, 'x') + "세무서", true},
      {"하이미 02-555-1234", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_office_number(n, c.text), c.want) << c.text;
}

TEST(ClosedPhrase, NoticesAndLookupWording) {
  struct Case {
    const char* text;
    bool found;
  };
  // Wording about looking up a status, such as 조회 or 여부, is no notice even when 상태: 폐업 stands in
  // it. A space matters too: 폐업한 is accepted and 폐업 한 is not. The full-width colon works like the
  // ASCII one.
  const Case cases[] = {
      {"사업자 상태: 폐업", true},    {"현재 폐업", true},
      {"과세유형 ： 폐업", true},     {"폐업일 2023-01-02", true},
      {"폐업(2021.03)", true},        {"작년에 폐업했습니다", true},
      {"폐업 하였음", true},          {"폐업한 업체 목록", true},
      {"폐업 한 업체", false},        {"휴폐업 조회 서비스", false},
      {"상태 폐업 여부 확인", false}, {"사업자 휴폐업 상태: 폐업 조회", false},
      {"영업 중입니다", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!detail::closed_phrase(c.text).empty(), c.found) << c.text;
  // The excerpt stops 15 characters after 폐업, even in the middle of 연락이. It is cut by characters,
  // so no syllable is split into broken bytes.
  EXPECT_EQ(
      detail::closed_phrase("안녕하세요 하이미입니다. 상태: 폐업 처리된 곳이며 더 이상 연락이 되지 않습니다"),
      "안녕하세요 하이미입니다. 상태: 폐업 처리된 곳이며 더 이상 연");
}

TEST(BiznoAndExactName, Rules) {
  // The middle pair decides: 45 marks an individual, 81 and 00 do not. A number with a short last
  // group is rejected whatever its middle pair.
  EXPECT_TRUE(detail::is_individual_bizno("123-45-67890"));
  EXPECT_FALSE(detail::is_individual_bizno("123-81-67890"));
  EXPECT_FALSE(detail::is_individual_bizno("123-00-67890"));
  EXPECT_FALSE(detail::is_individual_bizno("123-45-6789"));
  // Only what stands before the name is checked. norm_name has already removed the spaces, so
  // 하이미안내 still matches, but 힉스 or abc joined to the front makes it another name.
  EXPECT_FALSE(detail::name_exact("하이미", norm_name("힉스하이미 안내")));
  EXPECT_TRUE(detail::name_exact("하이미", norm_name("(주)하이미 안내")));
  EXPECT_TRUE(detail::name_exact("하이미", norm_name("하이미")));
  EXPECT_FALSE(detail::name_exact("하이미", norm_name("abc하이미")));
}

TEST(ScanIdentity, BusinessNumberAndClosureFromSearchOnly) {
  auto c = company("하이미", "김철수", "서울특별시 강남구 테헤란로 123");
  records::Evidence ev;
  ev.web.push_back(
      web_item("하이미 - 사업자정보", "https://bizno.net/1", "대표 김철수 123-81-67890 상태: 폐업"));
  // Two different registration numbers in one item leave open which belongs to the company, so
  // neither is taken from it.
  ev.web.push_back(web_item("하이미", "https://x.example", "대표 김철수 123-81-67890 234-81-67890"));
  ev.pages.push_back(page("https://haimi.example", "하이미 대표 김철수 사업자 123-81-67890 현재 폐업"));
  auto view = view_of(ev);
  auto out = scan_identity(c, view);
  EXPECT_EQ(out.bizno, "1238167890");
  // ASSERT rather than EXPECT, because the next lines dereference closed.
  ASSERT_TRUE(out.closed);
  EXPECT_EQ(out.closed->where, "https://bizno.net/1");
  EXPECT_NE(out.closed->phrase.find("폐업"), std::string::npos);

  // A page alone never gives a closure; an item with two numbers gives no number.
  records::Evidence pages_only;
  pages_only.pages = ev.pages;
  // This web item says nothing of a closure, so the only closure wording left is on the page. The
  // number still comes from the page.
  pages_only.web.push_back(ev.web[1]);
  auto view2 = view_of(pages_only);
  auto out2 = scan_identity(c, view2);
  EXPECT_EQ(out2.bizno, "1238167890");
  EXPECT_FALSE(out2.closed);

  records::Evidence two;
  two.web.push_back(ev.web[1]);
  EXPECT_EQ(scan_identity(c, view_of(two)).bizno, "");
}

// The middle pair 45 marks an individual's number. It is not collected, and the plain closure
// wording beside it is ignored as well.
TEST(ScanIdentity, IndividualNumberBlocksClosureAndCollection) {
  auto c = company("하이미", "김철수");
  records::Evidence ev;
  ev.web.push_back(web_item("하이미", "https://x.example", "대표 김철수 123-45-67890 폐업했습니다"));
  auto out = scan_identity(c, view_of(ev));
  EXPECT_EQ(out.bizno, "");
  EXPECT_FALSE(out.closed);
}

TEST(FindFullCeo, MaskedRepresentative) {
  auto c = company("하이미", "김**", "서울특별시 강남구 테헤란로 123");
  // Puts the company name in the title and the registered address in the text, which makes an item
  // strong enough to be used.
  auto strong = [](const char* desc, const char* link) {
    return web_item("하이미", link, std::string(desc) + " 강남구 테헤란로 123");
  };
  {
    records::Evidence ev;
    ev.web.push_back(strong("대표 김정후", "https://a.example"));
    // 김민수 would also fit 김**, so counting this item would make the answer ambiguous.
    ev.web.push_back(web_item("다른곳", "https://b.example", "대표 김민수"));  // not a strong chunk
    auto view = view_of(ev);
    EXPECT_EQ(find_full_ceo(c, view), (std::pair<std::string, std::string>{"김정후", "https://a.example"}));
  }
  {
    records::Evidence ev;
    ev.web.push_back(strong("대표 김정후", "https://a.example"));
    ev.web.push_back(strong("대표이사 김민수", "https://b.example"));
    // Both names fit the mask and disagree, so the result is an empty pair rather than the first
    // one found.
    EXPECT_EQ(find_full_ceo(c, view_of(ev)), (std::pair<std::string, std::string>{}));
  }
  {
    records::Evidence ev;
    ev.web.push_back(strong("대표 이민수", "https://a.example"));
    ev.web.push_back(strong("대표 김정", "https://a.example"));
    ev.web.push_back(strong("대표자 김정후 ", "https://c.example"));
    ev.web.push_back(strong("대표 김정후", "https://d.example"));
    // 이민수 has another surname and 김정 is too short, so neither competes. The last two items agree,
    // and the link of the earlier one is returned.
    EXPECT_EQ(find_full_ceo(c, view_of(ev)),
              (std::pair<std::string, std::string>{"김정후", "https://c.example"}));
  }
  records::Evidence ev;
  ev.web.push_back(strong("대표 김정후", "https://a.example"));
  // A full name on record leaves nothing to find, while a missing one is filled just like a masked
  // one.
  EXPECT_EQ(find_full_ceo(company("하이미", "김철수", "서울특별시 강남구 테헤란로 123"), view_of(ev)),
            (std::pair<std::string, std::string>{}));
  EXPECT_EQ(find_full_ceo(company("하이미", "", "서울특별시 강남구 테헤란로 123"), view_of(ev)),
            (std::pair<std::string, std::string>{"김정후", "https://a.example"}));
}

}  // namespace
}  // namespace telvane::analysis
