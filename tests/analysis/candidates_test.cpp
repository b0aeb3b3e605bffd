/*
 * Checks how links are filtered and ranked: which are not fetched, which count as news, how a
 * search result scores, and which addresses candidate_urls returns in what order. The ordering
 * test brings the filter and the scores together with the homepages from the ledger and the public
 * data.
 */
#include <gtest/gtest.h>

#include "analysis/candidates.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

using kit::local_item;
using kit::web_item;

// Matches stand beside near misses: a goto path counts on the Google hosts but not on
// company.example, and blog.naver.com inside a longer host name does not count. File endings match
// in upper case and in front of a query. Each news row is also a no-fetch row.
TEST(UrlTests, NeverFetchNewsAndFiles) {
  struct Case {
    const char* url;
    bool no_fetch;
    bool news;
  };
  const Case cases[] = {
      {"https://blog.naver.com/someone/123", true, false},
      {"https://m.blog.naver.com/someone/123", true, false},
      {"https://www.saramin.co.kr/zf_user/company", true, false},
      {"https://dart.fss.or.kr/dsaf001/main.do", true, false},
      {"https://play.google.com/store/apps/details?id=a.b", true, false},
      {"https://www.chosun.com/economy/2026/01/01/", true, true},
      {"https://biz.chosun.com/it/2026/", true, true},
      {"https://localnews.example.kr/", true, true},
      {"https://company.example/board/articleView.html?idx=3", true, true},
      {"https://company.example/news/3", true, true},
      {"https://company.example/files/brochure.PDF?v=2", true, false},
      {"https://company.example/catalog.hwpx", true, false},
      {"https://company.example/Download.do?id=1", true, false},
      {"https://www.google.com/goto?url=https://x.example", true, false},
      {"https://www.google.co.kr/goto?url=https://x.example", true, false},
      {"https://company.example/", false, false},
      {"https://company.example/about/goto", false, false},
      {"https://myblog.naver.com.example/", false, false},
      {"company.example/contact", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_no_fetch(c.url), c.no_fetch) << c.url;
    EXPECT_EQ(is_news(c.url), c.news) << c.url;
  }
}

TEST(UrlTests, NoiseDomainsMatchSubdomains) {
  std::vector<std::string> noise = {"youtube.com", "namu.wiki"};
  EXPECT_TRUE(is_noise(noise, "https://www.youtube.com/watch?v=1"));
  EXPECT_TRUE(is_noise(noise, "https://m.youtube.com/x"));
  // Ends in the same letters as a listed domain, so a bare suffix comparison would wrongly match
  // it.
  EXPECT_FALSE(is_noise(noise, "https://notyoutube.com/x"));
  EXPECT_FALSE(is_noise(noise, ""));
}

// Scores are written as sums to show their parts. An address with only a query after the host
// scores like the root, 2 + 1 + 3 = 6, and slashes inside a query leave the score of /a/b at 0.
TEST(UrlScore, NameDepthAndDirectory) {
  struct Case {
    const char* title;
    const char* link;
    int score;
  };
  const Case cases[] = {
      {"하이미 공식 홈페이지", "https://haimi.example/", 2 + 1 + 3},
      {"공식 하이미", "https://haimi.example/about", 2 + 1},
      {"다른 회사", "https://other.example/a/b", 0},
      {"다른 회사", "https://other.example/a/b?x=/c/d", 0},
      {"하이미 - 114", "https://www.114.co.kr/company/1", 2 + 1 + 1},
      {"(주)하이미", "https://haimi.example?page=1", 2 + 1 + 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url_score("하이미", web_item(c.title, c.link, "")), c.score) << c.title << " " << c.link;
}

TEST(CandidateUrls, OrderDomainFirstAndLimits) {
  store::Company co;
  co.name_norm = "하이미";
  co.homepage = "https://haimi.example/";
  records::PublicMatch pub;
  pub.homepage = "http://www.haimi.example";  // the same site as the ledger homepage
  records::Evidence ev;
  ev.local.push_back(local_item("하이미", "https://place.naver.com/123", "", "", ""));
  ev.local.push_back(local_item("하이미", "https://shop.haimi.example/", "", "", ""));
  ev.web.push_back(web_item("하이미 소개", "https://a.example/x", ""));  // A2: 2+1+1 = 4
  ev.web.push_back(web_item("소개", "https://b.example/", ""));          // B1: 3
  ev.web.push_back(web_item("하이미", "https://a.example/", ""));        // A1: 2+1+3 = 6
  ev.web.push_back(web_item("하이미 블로그", "https://blog.naver.com/h/1", ""));
  ev.web.push_back(web_item("하이미 자료", "https://a.example/doc.pdf", ""));
  auto urls = candidate_urls(co, ev, &pub, 10);
  // The public homepage comes first and stands for the ledger's too, as both are one site; the
  // shop link from the local results follows. Web results then take the best link of each site
  // before any second one: a.example/ (6), b.example/ (3), and only then a.example/x, although its
  // 4 beats 3. The map, blog and PDF links drop out.
  EXPECT_EQ(urls,
            (std::vector<std::string>{"http://www.haimi.example", "https://shop.haimi.example/",
                                      "https://a.example/", "https://b.example/", "https://a.example/x"}));
  EXPECT_EQ(candidate_urls(co, ev, &pub, 2).size(), 2u);
  // Without a public match the ledger homepage takes the first place, and the limit of 1 keeps
  // only that.
  EXPECT_EQ(candidate_urls(co, ev, nullptr, 1), std::vector<std::string>{"https://haimi.example/"});
}

// A match in either argument is enough, and O2O counts as well as the word for app.
TEST(AppBusiness, PatternIsCaseInsensitive) {
  EXPECT_TRUE(is_app_business("모바일 앱 개발", "가나"));
  EXPECT_TRUE(is_app_business("", "Super APP Co"));
  EXPECT_TRUE(is_app_business("O2O 서비스", ""));
  EXPECT_FALSE(is_app_business("음식점업", "하이미 식당"));
}

}  // namespace
}  // namespace telvane::analysis
