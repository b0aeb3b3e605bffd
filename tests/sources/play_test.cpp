// Google Play app pages: app ids, the canonical Korean page, the app-support section.
#include <gtest/gtest.h>

#include <thread>

#include "analysis/text_scan.h"
#include "kit/fake_play.h"
#include "sources/fetcher.h"
#include "sources/play.h"

namespace telvane::sources {
namespace {
// The fake sites live on loopback.
constexpr bool kAllowLoopback = true;

using kit::FakePlayStore;

// An id alone is not enough: the developer page has one too and gives the empty string, as do a
// foreign host, an address without a scheme and plain rubbish. When id occurs twice the first one
// counts.
TEST(PlayAppId, OnlyAppDetailPages) {
  struct Case {
    const char* url;
    const char* id;
  } cases[] = {
      {"https://play.google.com/store/apps/details?id=com.ddom.app", "com.ddom.app"},
      {"https://play.google.com/store/apps/details?hl=en&id=kr.co.a&referrer=utm_source%3Dx", "kr.co.a"},
      {"http://play.google.com/store/apps/details?id=a.b&id=c.d", "a.b"},
      {"https://play.google.com/store/apps/dev?id=123456789", ""},
      {"https://play.google.com/store/apps/details?hl=ko", ""},
      {"https://example.com/store/apps/details?id=a.b", ""},
      {"play.google.com/store/apps/details?id=a.b", ""},
      {"::::", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(play_app_id(c.url), c.id) << c.url;
  // The configured store address counts as the store.
  EXPECT_EQ(play_app_id("http://127.0.0.9:5000/store/apps/details?id=x.y", "http://127.0.0.9:5000"), "x.y");
  // The base is given with a trailing slash here and must not lead to a double slash in the path.
  // The language and country parameters are fixed, which makes the address the same for every link
  // to one app.
  EXPECT_EQ(play_canonical_url("x.y", "http://127.0.0.9:5000/"),
            "http://127.0.0.9:5000/store/apps/details?id=x.y&hl=ko&gl=KR");
  EXPECT_EQ(play_canonical_url("com.a"), "https://play.google.com/store/apps/details?id=com.a&hl=ko&gl=KR");
}

// The phone number is picked out of the support section, together with the title and the developer
// that the page builder places elsewhere in the page.
TEST(ParsePlay, SupportSectionTitleAndDeveloper) {
  const std::string html = FakePlayStore::app_page(
      "똠방 배달", "똠방산업(주)",
      "<div>웹사이트</div><div>이메일 help@ddom.kr</div><div>전화번호 031-123-4567</div>"
      "<div>주소 경기도 화성시</div><div>개인정보처리방침</div>");
  const PlayPage page = parse_play(html);
  EXPECT_EQ(page.title, "똠방 배달");
  EXPECT_EQ(page.developer, "똠방산업(주)");
  EXPECT_EQ(page.phones, (std::vector<std::string>{"031-123-4567"}));
  // A reverse search limited to position 0 can only match at the start, so this is a starts-with
  // test.
  EXPECT_EQ(page.support.rfind("앱 지원", 0), 0u);
  // Neither this word nor the script text checked below is in the markup passed in above. Both
  // checks therefore mean something only as long as app_page itself puts these words into the
  // page.
  EXPECT_EQ(page.support.find("expand_more"), std::string::npos);
  EXPECT_NE(page.support.find("help@ddom.kr"), std::string::npos);
  EXPECT_EQ(page.support.find("in script"), std::string::npos);
}

// The store suffix is cut with either a hyphen or an en dash before it and with uneven spacing,
// but a hyphen inside the app's own name stays. An empty title element falls back to og:title,
// which gets the same trimming.
TEST(ParsePlay, TitleVariants) {
  struct Case {
    std::string head;
    const char* title;
  } cases[] = {
      {"<title>앱 이름 - Apps on Google Play</title>", "앱 이름"},
      {"<title>앱 이름 – Google Play 앱</title>", "앱 이름"},
      {"<title>앱-이름   -Google Play</title>", "앱-이름"},
      {"<title>앱 &amp; 게임</title>", "앱 & 게임"},
      {"<title></title><meta property=\"og:title\" content=\"오지 제목 - Apps on Google Play\">",
       "오지 제목"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_play("<html><head>" + c.head + "</head></html>").title, c.title) << c.head;
}

// With no support section the numbers come from quoted +82 strings in the page's scripts. The
// country code is replaced by a leading 0, so +82311234567 becomes 031-123-4567, but +8215881234
// becomes 1588-1234 because such numbers carry no area code.
TEST(ParsePlay, QuotedInternationalNumbersWhenNoSupportNumber) {
  const std::string html = FakePlayStore::app_page(
      "앱", "개발사", "",
      R"(<script>AF_init({"data":["+82311234567","x","+8215881234","+82212345678"]});</script>)");
  const PlayPage page = parse_play(html);
  EXPECT_EQ(page.support, "");
  // The first two quoted numbers only.
  EXPECT_EQ(page.phones, (std::vector<std::string>{"031-123-4567", "1588-1234"}));
}

// A link to another app's detail page must not be taken for the developer link.
TEST(ParsePlay, NoDeveloperLink) {
  EXPECT_EQ(
      parse_play("<html><body><a href=\"/store/apps/details?id=x\">다른 앱</a></body></html>").developer, "");
}

// The clock is declared before the fetcher because members are built in declaration order and the
// fetcher is constructed with it. Destruction runs the other way round, so the fetcher goes first.
class FetchPlayTest : public ::testing::Test {
 protected:
  util::FakeClock clock;
  FakePlayStore store;
  Fetcher fetcher{"Mozilla/5.0 Telvane/1.0", 5, 1.0, clock, kAllowLoopback};
};

TEST_F(FetchPlayTest, ReadsTheCanonicalKoreanPage) {
  store.app("com.ddom.app",
            FakePlayStore::app_page("똠방 배달", "똠방산업(주)",
                                    "<div>전화번호 031-123-4567</div><div>대표 02-555-0000</div>"));
  // The link asks for English and carries a referrer. Only the id is taken from it; the address
  // actually read is rebuilt on the fake store's base with the Korean parameters.
  const auto rec =
      fetch_play(fetcher, "https://play.google.com/store/apps/details?id=com.ddom.app&hl=en&referrer=x",
                 store.base_url());
  ASSERT_TRUE(rec.ok) << rec.reason;
  EXPECT_EQ(rec.url, store.url("/store/apps/details?id=com.ddom.app&hl=ko&gl=KR"));
  EXPECT_TRUE(rec.play);
  // The status stays empty on success, so callers have to look at ok instead.
  EXPECT_FALSE(rec.status.has_value());
  EXPECT_FALSE(rec.js_only);
  EXPECT_EQ(rec.contact_link, "");
  EXPECT_EQ(rec.title, "구글 플레이: 똠방 배달");
  EXPECT_EQ(rec.meta, "개발자: 똠방산업(주)");
  const std::string head =
      "구글 플레이 앱 '똠방 배달'의 앱 지원(개발자 연락처) 정보\n개발자: 똠방산업(주)\n"
      "전화번호: 031-123-4567, 02-555-0000\n앱 지원 내용: 앱 지원";
  // Compares the beginning only, since the rest of the support text depends on the page builder.
  EXPECT_EQ(rec.snippet.substr(0, head.size()), head);

  // at() throws when no request arrived, so a missing fetch fails the test instead of reading past
  // the end.
  const auto sent = store.requests("/store/apps/details").at(0);
  EXPECT_EQ(sent.param("id"), "com.ddom.app");
  EXPECT_EQ(sent.param("hl"), "ko");
  EXPECT_EQ(sent.param("gl"), "KR");
  EXPECT_EQ(store.count("/robots.txt"), 1u);
}

// A missing developer is spelled out in the snippet, while the phone and support lines are left
// out altogether.
TEST_F(FetchPlayTest, PageWithoutDeveloperOrSupport) {
  store.app("a.b", "<html><head><title>빈 앱 - Google Play</title></head><body></body></html>");
  const auto rec = fetch_play(fetcher, "https://play.google.com/store/apps/details?id=a.b", store.base_url());
  ASSERT_TRUE(rec.ok);
  EXPECT_EQ(rec.snippet, "구글 플레이 앱 '빈 앱'의 앱 지원(개발자 연락처) 정보\n개발자: (확인 안 됨)");
}

TEST_F(FetchPlayTest, SupportTextShownUpTo700Characters) {
  store.app("long", FakePlayStore::app_page("긴 앱", "개발", "<div>" + std::string(2000, 'k') + "</div>"));
  const auto rec =
      fetch_play(fetcher, "https://play.google.com/store/apps/details?id=long", store.base_url());
  const std::string tag = "앱 지원 내용: ";
  const auto at = rec.snippet.find(tag);
  ASSERT_NE(at, std::string::npos);
  // The text is measured from the tag to the end of the snippet, so it must also be the last thing
  // there. A line added after it would break this count even if the 700 limit held.
  EXPECT_EQ(analysis::char_count(rec.snippet.substr(at + tag.size())), 700u);
}

// An id the store was never given answers 404 like a registered one set to 404, and a redirect is
// reported as a failure of its own. Failed records are still marked as play records but have no
// meta at all, not an empty one.
TEST_F(FetchPlayTest, Failures) {
  store.app("gone", "<html></html>", 404);
  store.app("moved", "<html></html>", 302);
  struct Case {
    const char* url;
    const char* reason;
  } cases[] = {
      {"https://play.google.com/store/apps/dev?id=1", "앱 주소가 아님"},
      {"https://play.google.com/store/apps/details?id=gone", "HTTP 404"},
      {"https://play.google.com/store/apps/details?id=unknown", "HTTP 404"},
      {"https://play.google.com/store/apps/details?id=moved", "HTTP 302"},
  };
  for (const auto& c : cases) {
    const auto rec = fetch_play(fetcher, c.url, store.base_url());
    EXPECT_FALSE(rec.ok) << c.url;
    EXPECT_TRUE(rec.play) << c.url;
    EXPECT_EQ(rec.reason, c.reason) << c.url;
    EXPECT_FALSE(rec.meta.has_value()) << c.url;
  }
  // Without an app id no canonical address can be built, so the record keeps the address it was
  // given.
  EXPECT_EQ(fetch_play(fetcher, "https://play.google.com/store/apps/dev?id=1", store.base_url()).url,
            "https://play.google.com/store/apps/dev?id=1");

  std::string closed;
  {
    // The inner store is destroyed at the end of the block and its address copied out beforehand.
    // That leaves an address where nothing answers, which gives the connection error.
    FakePlayStore gone;
    closed = gone.base_url();
  }
  EXPECT_EQ(fetch_play(fetcher, "https://play.google.com/store/apps/details?id=x", closed).reason,
            "접속 실패(ConnectionError)");
}

// The page itself exists and would load, so only the rule can stop it. The zero count shows that
// it was not merely discarded after being fetched.
TEST_F(FetchPlayTest, RobotsAreObeyed) {
  store.robots("User-agent: *\nDisallow: /store/apps/details\n");
  store.app("a.b", FakePlayStore::app_page("앱", "개발", "<div>02-123-4567</div>"));
  const auto rec = fetch_play(fetcher, "https://play.google.com/store/apps/details?id=a.b", store.base_url());
  EXPECT_EQ(rec.reason, "robots.txt가 자동 접근을 막음");
  EXPECT_EQ(store.count("/store/apps/details"), 0u);
}

// Needs a real clock and real threads, since what is measured is the gap between arrivals at the
// store.
TEST(FetchPlaySpacing, TwoWorkersOnTheSameAppAreSpacedByTheInterval) {
  util::SystemClock clock;
  FakePlayStore store;
  store.robots("User-agent: *\nAllow: /\n");
  store.app("a.b", FakePlayStore::app_page("앱", "개발", "<div>02-123-4567</div>"));
  Fetcher fetcher("Mozilla/5.0 Telvane/1.0", 5, 1.0, clock, kAllowLoopback);
  ASSERT_TRUE(fetcher.allowed(store.url("/store/apps/details?id=a.b")));  // robots read first, outside timing
  std::thread w1(
      [&] { fetch_play(fetcher, "https://play.google.com/store/apps/details?id=a.b", store.base_url()); });
  std::thread w2(
      [&] { fetch_play(fetcher, "https://play.google.com/store/apps/details?id=a.b", store.base_url()); });
  // Both threads are joined before the next ASSERT, because leaving the function with a running
  // std::thread would end the whole program.
  w1.join();
  w2.join();
  const auto pages = store.requests("/store/apps/details");
  ASSERT_EQ(pages.size(), 2u);
  // Either worker may come first, hence the absolute value. The bound of 0.9 leaves some room
  // below the fetcher's interval of 1.0 for timing noise.
  EXPECT_GE(std::abs(pages[1].arrival - pages[0].arrival), 0.9);
}

}  // namespace
}  // namespace telvane::sources
