/*
 * Pins how a phone number's place of appearance becomes a source label, working from small helpers
 * up to the final decision. URL matching, number finding and heading detection are tested first on
 * plain strings; classify is then tested on Evidence objects, where pages, web results and a
 * public-data match compete for one number. guess_saved does a similar job from saved strings,
 * without any evidence. The last two tests put yes-or-no questions to the same kind of evidence.
 * Tests build their data in memory and share no changing state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "analysis/source_type.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

namespace st = source_type;
using kit::page;
using kit::play_app_page;
using kit::web_item;

// Compares the full sequence at once, so a label that is added, dropped, moved or respelled fails
// here.
TEST(SourceLabels, FixedOrder) {
  std::vector<std::string_view> all(st::ALL.begin(), st::ALL.end());
  EXPECT_EQ(all, (std::vector<std::string_view>{"홈페이지", "구글플레이", "개인정보책임자", "채용공고",
                                                "블로그", "기업정보사이트", "검색결과", "기타사이트",
                                                "공공데이터", "사람확인", "미분류"}));
}

TEST(TypeOfUrl, HostTablesAndHomepage) {
  struct Case {
    const char* url;
    const char* homepage;
    std::string_view want;
  };
  // The homepage may be given as a bare host or as a URL, and sub-domains match both ways:
  // shop.example.co.kr belongs to example.co.kr and the reverse. Letter case and port don't count.
  // The match has to fall on a dot, which is why notexample.co.kr gets the empty label although
  // its ending is the same.
  const Case cases[] = {
      {"https://play.google.com/store/apps/details?id=a", "", st::PLAY},
      {"https://www.saramin.co.kr/zf_user/jobs/view?rec_idx=1", "", st::RECRUIT},
      {"https://www.daangn.com/kr/buy-sell/1", "", st::RECRUIT},
      {"https://m.blog.naver.com/abc/1", "", st::BLOG},
      {"https://www.instagram.com/abc", "", st::BLOG},
      {"https://bizno.net/article/1238167890", "", st::CORPINFO},
      {"https://www.nicebizinfo.com/ep/EP0100M002GE.nice", "", st::CORPINFO},
      {"https://shop.example.co.kr/item", "example.co.kr", st::HOMEPAGE},
      {"https://example.co.kr/", "https://shop.example.co.kr", st::HOMEPAGE},
      {"http://WWW.Example.co.kr:8080/a", "example.co.kr", st::HOMEPAGE},
      {"https://notexample.co.kr/", "example.co.kr", ""},
      {"https://other.example/", "", ""},
      {"", "example.co.kr", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(type_of_url(c.url, c.homepage), c.want) << c.url;
}

TEST(NumberSpans, SeparatorsBoundariesAndCountryCode) {
  struct Case {
    const char* text;
    // Offsets where the matches begin. A leading +82 belongs to the match, so it starts at 0; an
    // opening bracket doesn't, so (02) starts at 1. In the text with two numbers the first covers
    // offsets 2 to 12 and the second begins at 16.
    std::vector<std::size_t> starts;
  };
  // Three separators between two digits still join them, as in "2 - 5"; one more breaks the
  // number. A digit touching either end also rejects the match, as the leading 1 and the trailing
  // 5 show.
  const Case cases[] = {
      {"02-555-1234", {0}},           {"x 02 555 1234 y 02.555.1234", {2, 16}},
      {"0 2 - 5 5 5 - 1 2 3 4", {0}}, {"02 -  555-1234", {}},  // four separators between two digits
      {"102-555-1234", {}},           {"02-555-12345", {}},
      {"+82 2-555-1234", {0}},        {"+822 555 1234", {0}},
      {"(02)555-1234", {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(number_spans(c.text, "02-555-1234"), c.starts) << c.text;
  // 1588-12 has six digits, one under the minimum.
  EXPECT_TRUE(number_spans("1588-1234", "1588-12").empty()) << "fewer than 7 digits find nothing";
}

TEST(LabelOf, HeadingsInFrontOfTheNumber) {
  struct Case {
    const char* text;
    std::string_view want;
  };
  // An empty label means that no heading was recognised. Short Latin headings count as whole
  // words, so a letter running into CPO, TEL or T. from either side cancels them, Hangul letters
  // included. A representative heading anywhere beats a privacy one, also when the two belong to
  // different appearances of the number.
  const Case cases[] = {
      {"개인정보 보호책임자 : 02-555-1234", st::PRIVACY},
      {"민원 담당자 02-555-1234", st::PRIVACY},
      {"CPO 02-555-1234", st::PRIVACY},
      {"CPOX 02-555-1234", ""},
      {"CPO홍길동 02-555-1234", ""},  // a Hangul letter runs on into the word too
      {"본사TEL 02-555-1234", ""},    // TEL only as a word of its own
      {"본사 TEL: 02-555-1234", st::REP},
      {"대표번호 02-555-1234", st::REP},
      {"TEL. 02-555-1234", st::REP},
      {"T. 02-555-1234", st::REP},
      {"AT. 02-555-1234", ""},
      {"고객센터 02-555-1234", st::REP},
      // A privacy officer block with its contact: privacy although 연락처 stands nearer.
      {"개인정보 보호책임자 김철수 / 연락처 010-1234-5678", st::PRIVACY},
      // A bar and a representative heading between them: the representative heading wins.
      {"개인정보 보호책임자 김철수 | 대표번호 010-1234-5678", st::REP},
      // The heading on the line before counts when the number stands (almost) alone.
      {"개인정보 관리책임자\n02-555-1234", st::PRIVACY},
      {"개인정보 관리책임자\n: 02-555-1234", st::PRIVACY},
      {"개인정보 관리책임자\n메일 문의 02-555-1234", st::REP},
      // One representative appearance outweighs privacy appearances.
      {"민원 접수 02-555-1234\n대표전화 02-555-1234", st::REP},
      {"아무 말 02-555-1234", ""},
  };
  for (const auto& c : cases) {
    // The number to look for is chosen from the text: the mobile number if "010-" occurs,
    // otherwise 02-555-1234. A new case with a third number would need this choice extended.
    std::string_view number =
        std::string_view(c.text).find("010-") != std::string_view::npos ? "010-1234-5678" : "02-555-1234";
    EXPECT_EQ(label_of(c.text, number), c.want) << c.text;
  }
}

// Homepage handed to classify below; pages on this host count as the company's own site.
constexpr const char* kHome = "https://haimi.example";

TEST(Classify, HomepageOutweighsHeadings) {
  records::Evidence ev;
  // The homepage shows the number under a privacy heading, so this also proves that such a heading
  // doesn't turn a homepage find into PRIVACY.
  ev.pages.push_back(page("https://haimi.example/", "개인정보 보호책임자 02-555-1234"));
  ev.web.push_back(web_item("하이미", "https://other.example/", "전화 02-555-1234"));
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::HOMEPAGE);
}

TEST(Classify, RepresentativeHeadingBeatsPrivacyThenOrdering) {
  records::Evidence ev;
  // The number stands under both kinds of heading on this page. The representative one wins, so
  // the page isn't set aside as privacy and its host type can then beat the bare search result.
  ev.pages.push_back(page("https://bizno.net/1", "대표번호 02-555-1234\n민원 담당자 02-555-1234"));
  ev.web.push_back(web_item("하이미", "https://search.example/", "02-555-1234"));
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::CORPINFO);
}

TEST(Classify, PrivacyWhenOnlyPrivacyHeadings) {
  records::Evidence ev;
  // The page is on a blog host, yet the privacy heading decides the label.
  ev.pages.push_back(page("https://blog.naver.com/a/1", "개인정보 보호책임자 김철수 / 연락처 010-1234-5678"));
  EXPECT_EQ(classify("010-1234-5678", &ev, "", kHome), st::PRIVACY);
}

TEST(Classify, SearchSummaryOfHomepageIsSearch) {
  records::Evidence ev;
  // A web result is a summary, not a page that was read. Its address lies on the homepage host and
  // still gives SEARCH, not HOMEPAGE.
  ev.web.push_back(web_item("하이미 홈페이지", "https://haimi.example/contact", "문의 02-555-1234"));
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::SEARCH);
}

TEST(Classify, EvidenceUrlPicksItsAppearance) {
  records::Evidence ev;
  ev.pages.push_back(page("https://other.example/a", "02-555-1234"));
  ev.web.push_back(web_item("하이미 채용", "https://www.saramin.co.kr/x/?utm_source=a", "02-555-1234"));
  // Without an evidence URL the page that was read wins over the recruiting site's summary. With
  // one, the appearance at that address decides, and the comparison ignores scheme, www, the
  // trailing slash and the utm_source parameter.
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::OTHER);
  EXPECT_EQ(classify("02-555-1234", &ev, "saramin.co.kr/x", kHome), st::RECRUIT);
}

// Takes the evidence away step by step: the public-data match beats the Play page, and the Play
// page wins once the match is reset. A number found nowhere falls back to the type of the evidence
// URL, or to UNKNOWN without one. Null evidence is accepted, and an empty number gives an empty
// label.
TEST(Classify, PublicPlayAndFallbacks) {
  records::Evidence ev;
  records::PublicMatch m;
  m.phone = "02-555-1234";
  ev.public_match = m;
  ev.pages.push_back(play_app_page("a.b", "하이미", "전화 02-555-1234"));
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::PUBLIC);
  ev.public_match.reset();
  EXPECT_EQ(classify("02-555-1234", &ev, "", kHome), st::PLAY);
  EXPECT_EQ(classify("02-999-1234", &ev, "", kHome), st::UNKNOWN);
  EXPECT_EQ(classify("02-999-1234", &ev, "https://m.blog.naver.com/x", kHome), st::BLOG);
  EXPECT_EQ(classify("02-999-1234", nullptr, "", ""), st::UNKNOWN);
  EXPECT_EQ(classify("", &ev, "", kHome), "");
}

// The clue may sit in different arguments: the place text, the homepage compared with the place, a
// note, or the saved type. An address that fits nothing gives UNKNOWN here, where type_of_url
// gives an empty label.
TEST(GuessSaved, OldRows) {
  EXPECT_EQ(guess_saved("공정위 통신판매사업자 정보", "", "", ""), st::PUBLIC);
  EXPECT_EQ(guess_saved("", "", "", "공공데이터"), st::PUBLIC);
  EXPECT_EQ(guess_saved("사람 확인", "", "", ""), st::MANUAL);
  EXPECT_EQ(guess_saved("https://x.example", "", "개인정보 보호 책임자 번호", ""), st::PRIVACY);
  EXPECT_EQ(guess_saved("https://shop.haimi.example/", kHome, "", ""), st::HOMEPAGE);
  EXPECT_EQ(guess_saved("https://x.example", "", "", ""), st::UNKNOWN);
}

TEST(WidgetOnly, EveryAppearanceNextToAMapWord) {
  records::Evidence ev;
  ev.pages.push_back(page(kHome, "네이버 지도 길찾기 0507-1234-5678"));
  EXPECT_TRUE(widget_only("0507-1234-5678", ev));
  // 80 filler characters on both sides push the map word out of reach of the number. That single
  // appearance turns the answer to false, although the first page still has its map words.
  std::string far(80, 'x');
  ev.pages.push_back(
      page("https://haimi.example/c", "회사 정보 " + far + " 대표 0507-1234-5678 " + far + " 지도"));
  EXPECT_FALSE(widget_only("0507-1234-5678", ev));
  // No appearance at all gives false, so "every appearance" isn't taken as true for an empty set.
  records::Evidence none;
  EXPECT_FALSE(widget_only("0507-1234-5678", none));
  records::Evidence map_word;
  map_word.pages.push_back(page(kHome, "Kakao Map 0507-1234-5678"));
  EXPECT_TRUE(widget_only("0507-1234-5678", map_word));
  records::Evidence bitmap;
  bitmap.pages.push_back(page(kHome, "bitmap 0507-1234-5678"));
  EXPECT_FALSE(widget_only("0507-1234-5678", bitmap)) << "map only as a whole word";
  records::Evidence hangul_run;
  hangul_run.pages.push_back(page(kHome, "map마켓 0507-1234-5678"));
  EXPECT_FALSE(widget_only("0507-1234-5678", hangul_run))
      << "a Hangul letter after map makes it part of a word";
  records::Evidence later_word;
  later_word.pages.push_back(page(kHome, "roadmap / map 0507-1234-5678"));
  EXPECT_TRUE(widget_only("0507-1234-5678", later_word))
      << "a rejected run-on does not hide a later whole word";
}

TEST(PrivacyLabelOnHomepage, ReadPagesOnly) {
  records::Evidence ev;
  ev.pages.push_back(page(kHome, "개인정보 보호책임자 02-555-1234"));
  EXPECT_TRUE(privacy_label_on_homepage("02-555-1234", ev));
  // The heading is on the page but this number isn't, so the heading alone proves nothing.
  EXPECT_FALSE(privacy_label_on_homepage("02-555-9999", ev));
}

}  // namespace
}  // namespace telvane::analysis
