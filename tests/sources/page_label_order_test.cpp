// Contact lists in the page body keep every label beside its own number in the excerpt, in
// whatever elements the page puts them, so the fax check reads the fax label of the fax.
#include <gtest/gtest.h>

#include <string>

#include "analysis/normalize.h"
#include "analysis/risk.h"
#include "analysis/text_scan.h"
#include "sources/fetcher.h"

namespace telvane::sources {
namespace {

std::string page_with(const std::string& body) {
  std::string filler;
  for (int i = 0; i < 30; ++i) filler += "<p>제품 설명 문단 " + std::to_string(i) + "</p>";
  return "<html><body><h2>오시는 길</h2>" + body + filler + "</body></html>";
}

std::string excerpt_of(const std::string& body) {
  return detail::digest_html(page_with(body), "https://haimi.example/", false, "").snippet;
}

TEST(PageLabels, FaxLabelStaysWithTheFaxInEveryLayout) {
  struct Case {
    const char* layout;
    std::string body;
  };
  const Case cases[] = {
      {"definition list", "<dl><dt>TEL</dt><dd>02-3826-4927</dd><dt>FAX</dt><dd>02-3826-4928</dd></dl>"},
      {"definition list, Korean labels",
       "<dl><dt>전화</dt><dd>02-3826-4927</dd><dt>팩스</dt><dd>02-3826-4928</dd></dl>"},
      {"list items", "<ul><li>TEL</li><li>02-3826-4927</li><li>FAX</li><li>02-3826-4928</li></ul>"},
      {"cells holding paragraphs",
       "<table><tr><td><p>TEL</p></td><td><p>02-3826-4927</p></td></tr>"
       "<tr><td><p>FAX</p></td><td><p>02-3826-4928</p></td></tr></table>"},
      {"header row over a row of numbers",
       "<table><tr><th>TEL</th><th>FAX</th></tr><tr><td>02-3826-4927</td><td>02-3826-4928</td></tr></table>"},
      {"header row with a name column",
       "<table><tr><th>구분</th><th>전화</th><th>팩스</th></tr>"
       "<tr><td>본사</td><td>02-3826-4927</td><td>02-3826-4928</td></tr></table>"},
      {"divs", "<div>TEL</div><div>02-3826-4927</div><div>FAX</div><div>02-3826-4928</div>"},
      {"label after the number",
       "<ul><li>문의 02-3826-4927</li><li>02-3826-4928</li><li>(팩스)</li><li>(주말 휴무)</li></ul>"},
      {"label after the number, then another number",
       "<ul><li>02-3826-4928</li><li>(FAX)</li><li>02-3826-4927</li><li>(대표)</li></ul>"},
  };
  for (const auto& c : cases) {
    const std::string excerpt = excerpt_of(c.body);
    EXPECT_TRUE(analysis::is_fax("02-3826-4928", excerpt)) << c.layout << "\n" << excerpt;
    // Control: the phone beside the fax stays a phone and stays in the excerpt.
    EXPECT_FALSE(analysis::is_fax("02-3826-4927", excerpt)) << c.layout << "\n" << excerpt;
    EXPECT_FALSE(analysis::group_appearances(excerpt, "02-3826-4927", true).empty()) << c.layout;
  }
}

TEST(PageLabels, SiteLabelsStayWithTheirNumbers) {
  // 본사, 공장, 연구소 and A/S each over their own numbers: the label right before each number is
  // its own, however often the TEL and FAX labels repeat.
  const std::string body =
      "<dl><dt>본사</dt><dd>TEL 02-3826-4927</dd><dd>FAX 02-3826-4928</dd>"
      "<dt>공장</dt><dd>TEL 031-555-1234</dd><dd>FAX 031-555-1235</dd>"
      "<dt>연구소</dt><dd>TEL</dd><dd>042-777-1000</dd><dd>FAX</dd><dd>042-777-1001</dd>"
      "<dt>A/S센터</dt><dd>TEL</dd><dd>1588-1234</dd></dl>";
  const std::string excerpt = excerpt_of(body);
  struct Case {
    const char* before;
    const char* number;
  };
  const Case cases[] = {{"본사\nTEL ", "02-3826-4927"},
                        {"공장\nTEL ", "031-555-1234"},
                        {"연구소\nTEL\n", "042-777-1000"},
                        {"FAX\n", "042-777-1001"},
                        {"A/S센터\nTEL\n", "1588-1234"}};
  for (const auto& c : cases)
    EXPECT_NE(excerpt.find(std::string(c.before) + c.number), std::string::npos) << c.number << "\n"
                                                                                 << excerpt;
  EXPECT_TRUE(analysis::is_fax("042-777-1001", excerpt));
  EXPECT_FALSE(analysis::is_fax("042-777-1000", excerpt));
}

TEST(PageLabels, FooterNumberAndOrdinaryExcerptUnchanged) {
  // Control: the company's own footer line comes first as before, and a sentence that only
  // mentions a number does not pull the heading before it in.
  const std::string html =
      "<html><body><h2>제품 안내</h2><p>문의는 고객센터 1588-0000 으로 연락 주시기 바랍니다.</p>"
      "<div class=footer><p>상호 하이미 | 대표 김철수</p><p>TEL 02-3826-4927 FAX 02-3826-4928</p></div>"
      "</body></html>";
  const auto d = detail::digest_html(html, "https://haimi.example/", false, "");
  EXPECT_EQ(d.snippet.substr(0, d.snippet.find('\n', d.snippet.find('\n') + 1)),
            "상호 하이미 | 대표 김철수\nTEL 02-3826-4927 FAX 02-3826-4928");
  EXPECT_FALSE(analysis::is_fax("02-3826-4927", d.snippet));
  EXPECT_TRUE(analysis::is_fax("02-3826-4928", d.snippet));
}

TEST(PageText, NeighbouringCellsDoNotRunTogether) {
  const auto d = detail::digest_html("<table><tr><td>02-3826-4927</td><td>02-3826-4928</td></tr></table>",
                                     "https://a.kr/", true, "");
  EXPECT_EQ(analysis::find_phones(d.text), (std::vector<std::string>{"02-3826-4927", "02-3826-4928"}));
}

}  // namespace
}  // namespace telvane::sources
