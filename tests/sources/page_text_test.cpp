// Visible text, footer, links and the excerpt built from them.
#include <gtest/gtest.h>

#include "analysis/text_scan.h"
#include "sources/fetcher.h"
#include "sources/html_text.h"

namespace telvane::sources {
namespace {

// Runs the whole extraction and then joins the pieces, so each expectation covers both steps at
// once. A wrong break between pieces shows up as a wrong number of lines.
std::vector<std::string> lines_of(const std::string& html) {
  return lines_from_pieces(extract_html(html).pieces);
}
std::vector<std::string> footer_of(const std::string& html) {
  return lines_from_pieces(extract_html(html).footer_pieces);
}
using Lines = std::vector<std::string>;

// Every hidden element here holds text of its own, and the script holds something shaped like a
// phone number. If its content came through, it could be taken for a contact detail further on.
TEST(PageText, HiddenElementsNeverReachTheLines) {
  const std::string html =
      "<html><head><title>T</title><style>.x{}</style><script>var tel='02-999-9999';</script></head><body>"
      "<noscript>enable js</noscript><svg><text>svg text</text></svg><template><p>tpl</p></template>"
      "<p>보이는 글</p></body></html>";
  EXPECT_EQ(lines_of(html), (Lines{"보이는 글"}));
}

// Runs of non-breaking spaces, spaces and tabs shrink to one space, and an inline span does not
// split 셋째. A paragraph of blanks and an image with an empty alt give no line, while a filled alt
// becomes a bracketed line of its own.
TEST(PageText, LineBreaksSpacesAndImages) {
  const std::string html =
      "<body>첫&nbsp;&nbsp;줄<br>둘째\t \t줄<div>셋<span>째</span></div><ul><li>A</li><li>B</li></ul>"
      "<p>   </p><img src=x.png alt=\"대표번호 1588-1234\"><img alt=\"\"><h2>제목</h2>끝</body>";
  // Breaks come from start tags only: text after a closing heading runs on.
  EXPECT_EQ(lines_of(html),
            (Lines{"첫 줄", "둘째 줄", "셋째", "A", "B", "[이미지:대표번호 1588-1234]", "제목끝"}));
}

TEST(PageText, FooterByElementClassOrId) {
  // A footer class starts the footer; only a footer end tag ends it.
  const std::string by_class =
      "<body><p>본문</p><div class=\"Site-Footer\"><p>상호 가나다</p></div><p>아직 푸터</p></body>";
  // The class is written Site-Footer and the id further down is footerArea, so a footer is
  // recognised by part of the value and regardless of case.
  EXPECT_EQ(footer_of(by_class), (Lines{"상호 가나다", "아직 푸터"}));
  const std::string by_element = "<body><footer><p>사업자등록번호 123-45-67890</p></footer><p>뒤</p></body>";
  EXPECT_EQ(footer_of(by_element), (Lines{"사업자등록번호 123-45-67890"}));
  const std::string by_id =
      "<body><div id=\"footerArea\">주소 서울</div><footer>x</footer><p>after</p></body>";
  // Two openings, one footer end tag: still inside.
  EXPECT_EQ(footer_of(by_id), (Lines{"주소 서울", "x", "after"}));
}

// The title keeps its outer spaces although its entity is decoded, whereas link text is trimmed
// and joined across the inner bold tag. Of the four anchors one survives: those without a target,
// with an empty target or with a footer class are dropped.
TEST(PageText, TitleMetaAndLinks) {
  const HtmlText t = extract_html(
      "<html><head><title>  회사 &amp; 홈  </title><meta property=\"og:description\" content=\"og 설명\">"
      "<meta name=\"Description\" content=\"두번째\"></head><body>"
      "<a href=\"/about\"> 회사 <b>소개</b> </a><a>no target</a><a href=\"\">empty</a>"
      "<a class=\"footer-link\" href=\"/x\">footer class wins over link</a></body></html>");
  EXPECT_EQ(t.title, "  회사 & 홈  ");
  EXPECT_EQ(t.meta_description, "og 설명");
  // Stops the test on a wrong count, because the next lines index the first link.
  ASSERT_EQ(t.links.size(), 1u);
  EXPECT_EQ(t.links[0].first, "/about");
  EXPECT_EQ(t.links[0].second, "회사 소개");
}

TEST(PageText, AbsurdNestingIsCutNotParsedForHours) {
  std::string deep = "<html><body><p>대표 홍길동</p>";
  for (int i = 0; i < 200000; ++i) deep += "<div>";
  deep += "끝";
  // The returned length is how much of the input gets parsed. It must fall short of the end here,
  // yet lie far enough in that the text before the nesting is still read.
  const std::size_t cut = detail::parse_prefix_length(deep);
  EXPECT_LT(cut, deep.size());
  EXPECT_EQ(lines_of(deep).front(), "대표 홍길동");

  // Real pages, however sloppy, are parsed whole.
  std::string sloppy = "<html><body><script>if (a<b && c>d) {}</script><ul>";
  // The li and p tags are left open on purpose of the case: HTML closes them implicitly when the
  // next li starts. A depth count that took each of the 30000 as one level deeper would cut this
  // page.
  for (int i = 0; i < 30000; ++i) sloppy += "<li><p>항목 " + std::to_string(i) + "<br><img src=x>";
  sloppy += "</ul>";
  for (int i = 0; i < 30000; ++i) sloppy += "<div><span><a href=#>x</a></span></div>";
  for (int i = 0; i < 300; ++i) sloppy += "<div><script>var x='<div>';</script>";
  for (int i = 0; i < 300; ++i) sloppy += "</div>";
  EXPECT_EQ(detail::parse_prefix_length(sloppy), sloppy.size());
}

TEST(PageExcerpt, FooterKeywordTailOrderEachLineOnce) {
  Lines lines;
  for (int i = 0; i < 40; ++i) lines.push_back("본문 " + std::to_string(i));
  lines[3] = "대표 홍길동";
  lines[39] = "Copyright 가나다";  // in the footer, a keyword line and in the tail
  const Lines footer = {"Copyright 가나다"};
  const std::string excerpt = detail::build_excerpt(lines, footer);
  std::string want = "Copyright 가나다\n대표 홍길동";
  for (int i = 15; i < 39; ++i) want += "\n본문 " + std::to_string(i);
  EXPECT_EQ(excerpt, want);
}

// Length is counted in characters, not bytes. 297 x plus 주소 is 299 characters but 303 bytes in
// UTF-8, and it must still count as a keyword line.
TEST(PageExcerpt, KeywordsCaseInsensitiveAndLongLinesLeftOut) {
  struct Case {
    std::string line;
    bool keyword;
  } cases[] = {
      {"TEL 02-1", true},
      {"T. 02-1", true},
      {"E-Mail: a", true},
      {"ⓒ 2024", true},
      {"Ⓒ 2024", true},
      {"a@b.kr", true},
      {"고객센터", true},
      {"그냥 문장", false},
      {"FAX", true},
      {std::string(299, 'x') + "주소", false},  // 301 characters
      {std::string(297, 'x') + "주소", true},   // 299 characters
  };
  for (const auto& c : cases) EXPECT_EQ(detail::is_keyword_line(c.line), c.keyword) << c.line.substr(0, 20);
}

TEST(PageExcerpt, CutAtThreeThousandCharacters) {
  Lines lines;
  // Each line starts with a different letter because the excerpt takes a line only once; 25 equal
  // lines would shrink to one and nothing would be cut. Together they hold 5000 characters, well
  // over the limit.
  for (int i = 0; i < 25; ++i) lines.push_back(std::string(199, 'a' + i % 26) + "가");  // 200 characters each
  const std::string excerpt = detail::build_excerpt(lines, {});
  const std::string marker = "\n…(생략)";
  // Guards the subtraction below, which is unsigned and would wrap if the excerpt were shorter
  // than the marker.
  ASSERT_GT(excerpt.size(), marker.size());
  EXPECT_EQ(excerpt.substr(excerpt.size() - marker.size()), marker);
  EXPECT_EQ(analysis::char_count(excerpt.substr(0, excerpt.size() - marker.size())), 3000u);
  // At the limit nothing is cut.
  const std::string exact = detail::build_excerpt({std::string(3000, 'x')}, {});
  EXPECT_EQ(exact, std::string(3000, 'x'));
}

TEST(PageDigest, ScriptShellIsJsOnlyUnlessAKeywordLineExists) {
  // Only the 150 visible characters may count as text. If the 5000 in the script counted too, the
  // page would seem full.
  const std::string shell = "<html><body><div id=app>" + std::string(150, 'x') + "</div><script>" +
                            std::string(5000, 'y') + "</script></body></html>";
  EXPECT_TRUE(detail::digest_html(shell, "http://a.kr/", false, "").js_only);
  const std::string with_ceo =
      "<html><body><div id=app>" + std::string(140, 'x') + "</div><p>대표 김</p></body></html>";
  EXPECT_FALSE(detail::digest_html(with_ceo, "http://a.kr/", false, "").js_only);
  const std::string long_text = "<html><body><p>" + std::string(200, 'x') + "</p></body></html>";
  EXPECT_FALSE(detail::digest_html(long_text, "http://a.kr/", false, "").js_only);
}

TEST(PageDigest, TitleMetaCutsContactLinkAndFullText) {
  const std::string html =
      "<html><head><title>" + std::string(130, 't') + "</title><meta name=description content=\"" +
      std::string(250, 'm') +
      "\"></head><body><p>본문</p>"
      "<ul><li><a href=\"tel:021234567\">전화</a><li><a href=\"../info/company.html\">ABOUT US</a>"
      "<li><a href=\"/qna\">문의하기</a></ul><p>상호 <span class=footer>가나다</span></p>"
      "<footer><p>본문</p></footer></body></html>";
  const auto d = detail::digest_html(html, "https://www.a.kr/ko/index.html", true, "");
  EXPECT_EQ(d.title, std::string(120, 't'));
  EXPECT_EQ(d.meta, std::string(200, 'm'));
  // The tel link is passed over, and ABOUT US comes before the enquiry link. Its relative target
  // is resolved against /ko/index.html, so the two dots climb from /ko/ to the root.
  EXPECT_EQ(d.contact_link, "https://www.a.kr/info/company.html");
  // A footer starting inside a line gives a footer line the visible lines lack.
  EXPECT_EQ(d.text, "본문\n전화\nABOUT US\n문의하기\n상호 가나다\n본문\n가나다");
}

}  // namespace
}  // namespace telvane::sources
