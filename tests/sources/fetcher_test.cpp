// The page fetcher against loopback web sites.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/stage_options.h"
#include "kit/fake_web.h"
#include "kit/temp_dir.h"
#include "sources/fetcher.h"
#include "store/config.h"

namespace telvane::sources {
namespace {

using kit::FakeWebSite;
using kit::Reply;

constexpr const char* kUa = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Telvane/1.0";
// The fake sites live on loopback.
constexpr bool kAllowLoopback = true;

class FetcherTest : public ::testing::Test {
 protected:
  // The clock is declared before the fetcher because members are initialised in declaration order
  // and the fetcher is built with it. Its waits are added to slept_total() instead of taking real
  // time. Each test gets a new fixture, so no robots.txt answer or spacing state carries over.
  util::FakeClock clock;
  FakeWebSite site;
  Fetcher fetcher{kUa, 5, 1.0, clock, kAllowLoopback};
};

// A Korean small-business homepage as found in the wild: EUC-KR declared in a meta tag (with
// a syllable only CP949 has), script noise, a footer in a div class, a number in an image alt,
// and a relative "회사소개" link on a page reached through a redirect to another host.
const std::string kMessyPage =
    R"(<html><head><meta http-equiv="Content-Type" content="text/html; charset=euc-kr">
<title> 똠방산업 주식회사 </title>
<meta name="description" content="산업용 밸브 전문 기업">
<script>var phone = "010-9999-9999"; document.write('<p>대표 가짜</p>');</script>
<style>.footer_wrap { color: #333 }</style>
</head><body>
<div id="gnb"><ul><li><a href="/">홈</a></li><li><a href="../company/intro.html">회사소개</a></li><li><a href="/board/qna">문의하기</a></li></ul></div>
<div class="main"><h2>제품 안내</h2><p>밸브와 배관 부품을 만듭니다.</p><img src="banner.jpg" alt="고객센터 1588-0000"></div>
<noscript>자바스크립트를 켜세요 전화 010-0000-0000</noscript>
<div class="footer_wrap"><p>상호: 똠방산업(주) | 대표: 홍길동</p><p>주소: 경기도 화성시 봉담읍 123</p><p>TEL. 031-123-4567 &nbsp; FAX. 031-123-4568</p><p>Copyright &copy; 똠방산업 All rights reserved.</p></div>
</body></html>)";

TEST_F(FetcherTest, MessyKoreanPageAfterRedirect) {
  FakeWebSite moved;
  site.redirect("/", moved.url("/ko/index.html"), 301);
  moved.page("/ko/index.html", FakeWebSite::encode(kMessyPage, "CP949"), "text/html");

  const records::PageRecord page = fetcher.fetch(site.url("/"));
  ASSERT_TRUE(page.ok) << page.reason;
  // The record carries the address where the redirect ended, not the one asked for.
  EXPECT_EQ(page.url, moved.url("/ko/index.html"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.reason, "");
  EXPECT_EQ(page.title, "똠방산업 주식회사");
  EXPECT_EQ(page.meta, "산업용 밸브 전문 기업");
  EXPECT_FALSE(page.js_only);
  // The relative link is resolved against the final address: "../company/intro.html" seen from
  // /ko/index.html gives /company/intro.html on the second host. Resolving it against the
  // requested URL would point at the wrong site.
  EXPECT_EQ(page.contact_link, moved.url("/company/intro.html"));
  // Footer lines come first, then the inquiry link and the line whose image alt holds a phone
  // number, then the rest in page order. The numbers inside script and noscript must not appear,
  // since they are not visible page content. Entities are decoded, and the non-breaking space
  // around FAX collapses into a single space.
  EXPECT_EQ(page.snippet,
            "상호: 똠방산업(주) | 대표: 홍길동\n"
            "주소: 경기도 화성시 봉담읍 123\n"
            "TEL. 031-123-4567 FAX. 031-123-4568\n"
            "Copyright © 똠방산업 All rights reserved.\n"
            "문의하기\n"
            "밸브와 배관 부품을 만듭니다.[이미지:고객센터 1588-0000]\n"
            "홈\n"
            "회사소개\n"
            "제품 안내");
  EXPECT_FALSE(page.text.has_value());

  // This request was made by following the redirect, so it shows that the identifying headers are
  // sent to the second host as well.
  const auto sent = moved.requests("/ko/index.html").at(0);
  EXPECT_EQ(sent.header("User-Agent"), kUa);
  EXPECT_EQ(sent.header("Accept-Language"), "ko-KR,ko;q=0.9");
}

TEST_F(FetcherTest, FullTextOnRequest) {
  site.page("/", "<html><body><p>대표 김철수</p><p>본문</p></body></html>");
  // The second argument asks for the full text. Without it the text field stays empty, as the
  // previous test checks.
  const auto page = fetcher.fetch(site.url("/"), true);
  ASSERT_TRUE(page.text);
  EXPECT_EQ(*page.text, "대표 김철수\n본문");
}

TEST_F(FetcherTest, FailureReasons) {
  site.page("/missing", "<html>없음</html>", "text/html", 404);
  site.page("/error", "oops", "text/html", 500);
  site.page("/file.pdf", "%PDF-1.4", "application/pdf");
  // The reason quotes at most 40 characters of the content type: "application/" takes 12 and
  // "vnd.openxmlformats-officedoc" the other 28, so the tail is cut.
  site.page("/long", "x", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  site.page("/none", "x", "");
  site.page("/Text", "x", "application/TEXT");  // the substring test is case-sensitive
  site.answer("GET", "/loop", Reply::redirect("/loop"));
  struct Case {
    const char* path;
    // The status is set whenever a final response arrived, even an unusable one: a PDF keeps its
    // 200. The redirect loop never reaches a final response, so its status is empty.
    std::optional<int> status;
    const char* reason;
  } cases[] = {
      {"/missing", 404, "HTTP 404"},
      {"/error", 500, "HTTP 500"},
      {"/file.pdf", 200, "HTML 아님(application/pdf)"},
      {"/long", 200, "HTML 아님(application/vnd.openxmlformats-officedoc)"},
      {"/none", 200, "HTML 아님()"},
      {"/Text", 200, "HTML 아님(application/TEXT)"},
      {"/loop", std::nullopt, "접속 실패(TooManyRedirects)"},
  };
  for (const auto& c : cases) {
    const auto page = fetcher.fetch(site.url(c.path));
    EXPECT_FALSE(page.ok) << c.path;
    EXPECT_EQ(page.status, c.status) << c.path;
    EXPECT_EQ(page.reason, c.reason) << c.path;
    EXPECT_EQ(page.url, site.url(c.path)) << c.path;
    EXPECT_FALSE(page.meta.has_value()) << c.path;
  }
}

TEST_F(FetcherTest, UrlWithoutSchemeGetsHttpAndKeepsItOnFailure) {
  std::string authority;
  {
    // The inner scope destroys this site after its address is saved, leaving a host and port where
    // nothing listens. The fetch below then fails while connecting, before any HTTP status exists.
    FakeWebSite gone;
    authority = gone.authority();
  }
  const auto page = fetcher.fetch(authority + "/contact");
  EXPECT_EQ(page.url, "http://" + authority + "/contact");
  EXPECT_FALSE(page.ok);
  EXPECT_FALSE(page.status.has_value());
  EXPECT_EQ(page.reason, "접속 실패(ConnectionError)");

  site.page("/", "<p>대표 홍</p>");
  EXPECT_TRUE(fetcher.fetch(site.authority() + "/").ok);
}

TEST_F(FetcherTest, RobotsDisallowRefusesEveryPageWithoutRequestingIt) {
  site.robots("User-agent: *\nDisallow: /\n");
  site.page("/", "<p>home</p>");
  site.page("/contact", "<p>contact</p>");
  for (const char* path : {"/", "/contact"}) {
    const auto page = fetcher.fetch(site.url(path));
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.reason, "robots.txt가 자동 접근을 막음");
    EXPECT_FALSE(page.status.has_value());
  }
  EXPECT_EQ(site.count("/robots.txt"), 1u);  // read once per fetcher
  // The total equals the robots.txt count, which proves that neither page was requested.
  EXPECT_EQ(site.count(), 1u);
  EXPECT_EQ(site.requests("/robots.txt").at(0).header("User-Agent"), kUa);
}

TEST_F(FetcherTest, RobotsRulesForOurProductToken) {
  // The user agent begins with "Mozilla", so the first group applies and replaces the * group
  // instead of adding to it. That is why /open is allowed despite "Disallow: /", while /private/x
  // is refused by its path prefix.
  site.robots("User-agent: Mozilla\nDisallow: /private\n\nUser-agent: *\nDisallow: /\n");
  site.page("/open", "<p>대표</p>");
  EXPECT_TRUE(fetcher.allowed(site.url("/open")));
  EXPECT_FALSE(fetcher.allowed(site.url("/private/x")));
  EXPECT_TRUE(fetcher.fetch(site.url("/open")).ok);
}

TEST_F(FetcherTest, UnreadableRobotsAllowsEverythingAndIsNotRetried) {
  struct Case {
    const char* name;
    Reply robots;
  } cases[] = {
      {"404", Reply::status_only(404)},
      {"500", Reply::status_only(500)},
      {"redirect loop", Reply::redirect("/robots.txt")},
  };
  for (const auto& c : cases) {
    // Robots answers are cached per site and the fixture's fetcher is shared by all cases, so each
    // case needs a site of its own. Otherwise the first case's answer would serve the others.
    FakeWebSite s;
    s.answer("GET", "/robots.txt", c.robots);
    s.page("/", "<p>대표</p>");
    s.page("/b", "<p>대표</p>");
    EXPECT_TRUE(fetcher.fetch(s.url("/")).ok) << c.name;
    EXPECT_TRUE(fetcher.fetch(s.url("/b")).ok) << c.name;
    // A redirect loop can request robots.txt several times within one read, so the count is
    // recorded here and compared later instead of being fixed at 1. The third fetch must leave it
    // unchanged.
    const std::size_t robots_requests = s.count("/robots.txt");
    EXPECT_GE(robots_requests, 1u) << c.name;
    fetcher.fetch(s.url("/"));
    EXPECT_EQ(s.count("/robots.txt"), robots_requests) << c.name;
  }
}

TEST_F(FetcherTest, RobotsCachedPerSiteRootIncludingPort) {
  // This site shares the first one's host and differs only in port. A cache keyed by host alone
  // would apply the first site's refusal to it.
  FakeWebSite same_host_other_port(kit::FakeService::Options{site.host(), 0, 30});
  site.robots("User-agent: *\nDisallow: /\n");
  same_host_other_port.page("/", "<p>대표</p>");
  EXPECT_FALSE(fetcher.fetch(site.url("/")).ok);
  EXPECT_TRUE(fetcher.fetch(same_host_other_port.url("/")).ok);
}

TEST_F(FetcherTest, HugePageIsReadUpToTheBound) {
  // The body is 40 MiB. Reaching the bound does not count as a failure: the page stays ok, and the
  // snippet ends with the omission marker.
  site.huge("/huge", 40ull * 1024 * 1024);
  const auto page = fetcher.fetch(site.url("/huge"));
  EXPECT_TRUE(page.ok);
  const std::string marker = "\n…(생략)";
  // This must stop the test when it fails: the subtraction below is unsigned, so a shorter snippet
  // would wrap to a huge offset and make substr throw.
  ASSERT_GE(page.snippet.size(), marker.size());
  EXPECT_EQ(page.snippet.substr(page.snippet.size() - marker.size()), marker);
}

TEST(FetcherSpacing, IntervalIsAtLeastOneSecondPerHost) {
  struct Case {
    double interval;
    double slept;  // robots.txt + two pages of one host
  } cases[] = {{0, 2.0}, {0.3, 2.0}, {1.0, 2.0}, {2.5, 5.0}};
  for (const auto& c : cases) {
    util::FakeClock clock;
    FakeWebSite site;
    site.page("/a", "<p>a</p>");
    site.page("/b", "<p>b</p>");
    Fetcher fetcher(kUa, 5, c.interval, clock, kAllowLoopback);
    EXPECT_DOUBLE_EQ(fetcher.interval(), std::max(1.0, c.interval));
    fetcher.fetch(site.url("/a"));
    fetcher.fetch(site.url("/b"));
    EXPECT_NEAR(clock.slept_total(), c.slept, 1e-9) << c.interval;
  }
}

// Pages on this machine or the office network are refused unless the settings allow them.
TEST(FetcherAddresses, InternalPagesAreRefusedUnlessAllowed) {
  struct Case {
    const char* name;
    std::string settings;
    bool read;
  } cases[] = {
      {"default", "", false},
      {"allowed", "FETCH_ALLOW_PRIVATE=1\n", true},
      {"switched off", "FETCH_ALLOW_PRIVATE=0\n", false},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_config reads it.
    std::ofstream(dir.path() / ".env") << c.settings;
    const store::Config config = store::load_config(dir.path() / ".env");
    FakeWebSite site;
    FakeWebSite inside;
    // An explicit allow rule means a refusal below can only come from the address check.
    site.robots("User-agent: *\nAllow: /\n");
    site.page("/", "<p>TEL 02-123-4567</p>");
    site.redirect("/moved", inside.url("/admin"));
    inside.page("/admin", "<p>공유기 관리</p>");
    util::FakeClock clock;
    const auto fetcher = app::make_fetcher(config, clock);

    const records::PageRecord first = fetcher->fetch(site.url("/"));
    const records::PageRecord moved = fetcher->fetch(site.url("/moved"));
    EXPECT_EQ(first.ok, c.read) << c.name;
    EXPECT_EQ(moved.ok, c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(moved.snippet, "공유기 관리") << c.name;
    } else {
      EXPECT_EQ(first.reason, "접속 실패(BlockedAddress)") << c.name;
      EXPECT_EQ(moved.reason, "접속 실패(BlockedAddress)") << c.name;
      EXPECT_EQ(site.count(), 0u) << c.name;  // not even robots.txt was asked
    }
    // When access is allowed, the redirect target receives just the /admin request. Its own
    // robots.txt is not asked for while following the redirect.
    EXPECT_EQ(inside.count(), c.read ? 1u : 0u) << c.name;
  }
}

TEST(FetcherSpacing, BuiltFromSettings) {
  store::Config config;
  config.user_agent = "Mozilla/5.0 Office/2";
  // This is below the one-second minimum, so the fetcher must report 1.0. The timeout is not set
  // here, so the 12 seconds checked below are the default.
  config.fetch_interval = 0.2;
  const auto fetcher = app::make_fetcher(config);
  EXPECT_EQ(fetcher->user_agent(), "Mozilla/5.0 Office/2");
  EXPECT_DOUBLE_EQ(fetcher->interval(), 1.0);
  EXPECT_DOUBLE_EQ(fetcher->timeout(), 12.0);
}

TEST(FetcherSpacing, HostsAreSpacedApartButNotFromEachOther) {
  util::FakeClock clock;
  FakeWebSite a;
  FakeWebSite b;
  Fetcher fetcher(kUa, 5, 1.0, clock, kAllowLoopback);
  // Calling throttle directly tests the spacing without any page request. The first call for each
  // host is free, the second for host a waits one second, and the last finds five seconds already
  // gone. Advancing the clock does not count as sleeping.
  fetcher.throttle(a.url("/"));
  fetcher.throttle(b.url("/"));
  EXPECT_EQ(clock.slept_total(), 0.0);
  fetcher.throttle(a.url("/x"));
  EXPECT_DOUBLE_EQ(clock.slept_total(), 1.0);
  clock.advance(5);
  fetcher.throttle(a.url("/y"));  // the interval already passed
  EXPECT_DOUBLE_EQ(clock.slept_total(), 1.0);
}

// Measured for real: two workers on one host start at least the interval apart, while a
// third worker on another host is not held up by them.
TEST(FetcherSpacing, RealWorkersOnOneAndTwoHosts) {
  util::SystemClock clock;
  FakeWebSite a;
  FakeWebSite b;
  for (auto* s : {&a, &b}) {
    s->robots("User-agent: *\nAllow: /\n");
    s->page("/1", "<p>대표 1</p>");
    s->page("/2", "<p>대표 2</p>");
  }
  Fetcher fetcher(kUa, 5, 1.0, clock, kAllowLoopback);
  std::vector<std::thread> workers;
  workers.emplace_back([&] { fetcher.fetch(a.url("/1")); });
  workers.emplace_back([&] { fetcher.fetch(a.url("/2")); });
  workers.emplace_back([&] { fetcher.fetch(b.url("/1")); });
  // Every worker must finish before the request logs are read, otherwise entries could still be
  // missing.
  for (auto& w : workers) w.join();

  std::vector<double> a_starts;
  for (const auto& r : a.requests()) a_starts.push_back(r.arrival);
  // Two workers share host a, yet only three requests are expected, so robots.txt is read once
  // even when both need it at the same moment. Stopping here also protects the indexing below.
  ASSERT_EQ(a_starts.size(), 3u);  // robots.txt and two pages
  std::sort(a_starts.begin(), a_starts.end());
  // Starts are stamped before connecting and sending; arrivals carry that jitter (large under TSan).
  EXPECT_GE(a_starts[1] - a_starts[0], 0.9);
  EXPECT_GE(a_starts[2] - a_starts[1], 0.9);
  ASSERT_EQ(b.count(), 2u);
  // Host a's requests start at about 0, 1 and 2 seconds. Host b needs only robots.txt and one
  // page, at about 0 and 1, so its page should arrive before a's last one.
  const double b_page = b.requests("/1").at(0).arrival;
  EXPECT_LT(b_page, a_starts[2]);  // host b did not queue behind host a's second page
}

}  // namespace
}  // namespace telvane::sources
