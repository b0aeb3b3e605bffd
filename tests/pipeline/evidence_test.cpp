// Evidence gathering on the loopback kit: which searches are spent, which pages are opened and
// in which order, asserted on the fakes' request logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "analysis/candidates.h"
#include "app/stage_options.h"
#include "gather_world.h"
#include "kit/evidence_builders.h"
#include "pipeline/evidence.h"

namespace telvane {
namespace {

using kit::Reply;
using kit::web_item;
using pipeline::SearchResult;
using testing::html_page;
using testing::Organic;
using testing::serper_answer;

// Joins the test base with the World of fakes, ledger, clients and config. The test framework
// builds a new fixture for each test, so a cfg value or scripted answer changed in one test does
// not reach the next.
class GatherTest : public ::testing::Test, public testing::World {
 protected:
  // Runs one gathering pass with the World's shared clients. The options are built from cfg on
  // each call, so a test may change cfg between two passes and see the effect. Worker threads call
  // this too, so it must not write to the fixture.
  records::Evidence gather(const store::Company& co, const SearchResult* cached = nullptr,
                           bool with_google = true) {
    return pipeline::gather_evidence(app::evidence_options(cfg), naver, fetcher, ledger.reader(), co, cached,
                                     with_google ? google.get() : nullptr);
  }
  // One plain page without a number or contact link at "/" of a site.
  void plain_home(kit::FakeWebSite& site) { site.page("/", html_page("가나다소프트", {"가나다소프트 홈"})); }
};

TEST_F(GatherTest, CachedSearchResultsSpendNoNaverCall) {
  auto co = company();
  plain_home(site_a);
  SearchResult cached;
  cached.web.push_back(web_item("가나다소프트 공식", site_a.url("/"), "가나다소프트"));

  auto ev = gather(co, &cached);
  EXPECT_EQ(naver_fake.count(), 0u);
  EXPECT_EQ(ev.web, cached.web);
  EXPECT_EQ(page_urls(ev.pages), std::vector<std::string>{site_a.url("/")});
  EXPECT_EQ(ev.google_n, 0);
  // Zero results with google_done true means the search was made and brought nothing new. That
  // differs from both fields being absent, which the next pass shows.
  EXPECT_EQ(ev.google_done, true);

  // Without a Google client the record has no Google keys at all.
  auto without = gather(co, &cached, false);
  EXPECT_FALSE(without.google_n.has_value());
  EXPECT_FALSE(without.google_done.has_value());
  // The log was not cleared, so this one request belongs to the first pass. A count of two would
  // mean the pass without a client had searched as well.
  EXPECT_EQ(google_fake.count(), 1u);

  // An empty cache entry (or none) means the company was queued earlier: it is searched now.
  naver_fake.web_answer("가나다소프트 홍길동", {{"가나다소프트 소개", site_b.url("/"), "가나다소프트"}});
  plain_home(site_b);
  SearchResult empty;
  ev = gather(co, &empty);
  EXPECT_EQ(naver_fake.count(kit::kNaverWebPath), 2u);  // representative and region queries
  EXPECT_EQ(naver_fake.count(kit::kNaverLocalPath), 1u);
  ASSERT_EQ(ev.web.size(), 1u);
  EXPECT_EQ(ev.web[0].link, site_b.url("/"));

  // Clearing the log makes the next count cover only the pass with a null cache; otherwise the two
  // web queries of the previous pass would be added to it.
  naver_fake.clear_log();
  gather(co, nullptr);
  EXPECT_EQ(naver_fake.count(kit::kNaverWebPath), 2u);
}

TEST_F(GatherTest, LedgerHomepageAlsoPublicHomepageIsFetchedOnce) {
  const auto id = ledger.add_company("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "경영 컨설팅",
                                     "", site_a.url("/"));
  // The public record names the site by its authority and the ledger by its full URL. The two
  // spellings must come down to one address before fetching, or the home page would be read twice.
  ledger.add_public("가나다소프트", "홍길동", "02-555-1234", site_a.authority(),
                    "서울특별시 강남구 테헤란로 1");
  plain_home(site_a);

  auto ev = gather(ledger.company(id));
  ASSERT_TRUE(ev.public_match.has_value());
  EXPECT_EQ(ev.public_match->phone, "02-555-1234");
  EXPECT_EQ(ev.public_match->confidence, records::MatchGrade::high);
  // The request count catches a second fetch, and the size of ev.pages catches a second entry for
  // the same page. Either could go wrong alone. page_requests leaves out robots.txt, which the
  // fetcher also asks for.
  EXPECT_EQ(page_requests(site_a), 1u);
  ASSERT_EQ(ev.pages.size(), 1u);
  EXPECT_TRUE(ev.pages[0].ok);
}

TEST_F(GatherTest, PublicHomepageComesBeforeLedgerHomepageAndLocalLinks) {
  const auto id = ledger.add_company("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", "경영 컨설팅",
                                     "", site_a.url("/"));
  ledger.add_public("가나다소프트", "홍길동", "", site_b.authority(), "서울특별시 강남구 테헤란로 1");
  plain_home(site_a);
  plain_home(site_b);
  plain_home(site_c);
  SearchResult cached;
  records::SearchItem place;
  place.kind = "local";
  place.title = "가나다소프트";
  place.link = site_c.url("/");
  cached.local = {place};
  auto ev = gather(ledger.company(id), &cached);
  // The expected order is b, a, c, so it cannot come about by chance from the order in which the
  // sites were declared or set up. It follows the source of the link: public record, then ledger,
  // then local result.
  EXPECT_EQ(page_urls(ev.pages),
            (std::vector<std::string>{site_b.url("/"), site_a.url("/"), site_c.url("/")}));
}

TEST_F(GatherTest, BestLinkOfEachDomainComesFirst) {
  auto co = company();
  // A1: name inside the title (2) at the site root (3) = 5; A2: title begins with the name (3),
  // one path segment (1) = 4; B1: no name in the title, at the root = 3.
  auto a1 = web_item("공식 가나다소프트", site_a.url("/"), "");
  auto a2 = web_item("가나다소프트 회사소개", site_a.url("/about"), "");
  auto b1 = web_item("기업 정보", site_b.url("/"), "가나다소프트");
  // These assertions pin the scores on which the expected order rests. If the scoring changes, the
  // test stops here instead of failing later with a puzzling page order.
  ASSERT_EQ(analysis::url_score(co.name_norm, a1), 5);
  ASSERT_EQ(analysis::url_score(co.name_norm, a2), 4);
  ASSERT_EQ(analysis::url_score(co.name_norm, b1), 3);
  plain_home(site_a);
  site_a.page("/about", html_page("회사소개", {"가나다소프트 소개"}));
  plain_home(site_b);

  SearchResult cached;
  // The links go in with the scores 3, 4, 5, so input order cannot give the expected result.
  // Sorting by score alone would give a1, a2, b1. Taking the best of each domain first gives a1
  // (5) and b1 (3), and only then a2 (4), the second link of its domain.
  cached.web = {b1, a2, a1};
  auto ev = gather(co, &cached);
  EXPECT_EQ(page_urls(ev.pages),
            (std::vector<std::string>{site_a.url("/"), site_b.url("/"), site_a.url("/about")}));
  auto a_requests = site_a.requests();
  ASSERT_EQ(a_requests.size(), 3u);  // robots.txt, "/", "/about"
  EXPECT_EQ(a_requests[1].path, "/");
  EXPECT_EQ(a_requests[2].path, "/about");
  // The page list shows only the order in the record. Comparing arrival times across the two
  // servers proves that the requests themselves went out in that order.
  EXPECT_LT(a_requests[1].arrival, site_b.requests("/").at(0).arrival);
  EXPECT_LT(site_b.requests("/").at(0).arrival, a_requests[2].arrival);
}

TEST_F(GatherTest, NeverFetchLinksAreNeverOpened) {
  auto co = company();
  plain_home(site_b);
  SearchResult cached;
  // One sample for each kind of link that is left alone: a news path, a document by its ending, a
  // download path, and a document ending in capitals, which shows that the match ignores case.
  for (const char* path : {"/news/1", "/files/company.pdf", "/download?file=1", "/brochure.HWP"})
    cached.web.push_back(web_item("가나다소프트 자료", site_a.url(path)));
  // These two hosts are not fakes and keep no log here. A wrongly opened link would show up in
  // ev.pages instead, because even a failed fetch leaves an entry there.
  cached.web.push_back(web_item("가나다소프트 블로그", "https://blog.naver.com/ganada/1"));
  cached.web.push_back(web_item("가나다소프트 기사", "https://www.hankyung.com/article/1"));
  cached.web.push_back(web_item("가나다소프트", site_b.url("/")));

  auto ev = gather(co, &cached);
  // This counts every request to the site, robots.txt included, so the links must be dropped
  // before the fetcher is asked at all.
  EXPECT_EQ(site_a.count(), 0u);
  EXPECT_EQ(page_urls(ev.pages), std::vector<std::string>{site_b.url("/")});
}

TEST_F(GatherTest, ContactPageFollowsAHomeWithoutNumberWhileThePageBudgetLasts) {
  struct Case {
    int max_pages;
    std::vector<std::string> expected;  // "a/" = site_a "/", "a/c" = site_a "/contact"
  };
  // The limit counts home pages, and a contact page may go beyond it. The cases fit this rule: a
  // contact page is read if the pages so far, its home included, do not exceed the limit. With 2,
  // a/ makes one page, so a/c follows; b/ makes three, so b/c does not. With 3, b/ makes three, so
  // b/c is still read, while c/ makes five and ends without one.
  const Case cases[] = {
      {1, {"a/", "a/c"}},
      {2, {"a/", "a/c", "b/"}},
      {3, {"a/", "a/c", "b/", "b/c", "c/"}},
  };
  kit::FakeWebSite* sites[] = {&site_a, &site_b, &site_c};
  for (auto* site : sites) {
    site->page("/", html_page("가나다소프트", {"가나다소프트 홈"}, "/contact"));
    // The contact page shows no number either and links to itself. It must not be treated like a
    // home page, or the same address would be followed again.
    site->page("/contact", html_page("오시는 길", {"서울특별시 강남구"}, "/contact"));
  }
  auto co = company();
  SearchResult cached;
  cached.web = {web_item("가나다소프트", site_a.url("/")), web_item("가나다소프트", site_b.url("/")),
                web_item("가나다소프트", site_c.url("/"))};
  for (const auto& c : cases) {
    cfg.max_pages_per_company = c.max_pages;
    for (auto* site : sites) site->clear_log();
    auto ev = gather(co, &cached);
    std::vector<std::string> expected;
    // The letter before the slash indexes the sites array, so that array must stay in the order a,
    // b, c. For "b/c" the index is 1 and the rest is "/c", which becomes "/contact"; for "b/" the
    // rest is "/" and stays the root.
    for (const auto& e : c.expected) {
      auto* site = sites[e[0] - 'a'];
      expected.push_back(site->url(e.substr(1) == "/" ? "/" : "/contact"));
    }
    EXPECT_EQ(page_urls(ev.pages), expected) << "MAX_PAGES_PER_COMPANY=" << c.max_pages;
    std::size_t requested = 0;
    for (auto* site : sites) requested += page_requests(*site);
    // Since the logs are cleared for each case, equality also shows that the shared fetcher reads
    // the pages anew on every pass and does not serve them from an earlier one.
    EXPECT_EQ(requested, expected.size()) << "MAX_PAGES_PER_COMPANY=" << c.max_pages;
  }
}

TEST_F(GatherTest, HomeShowingANumberOrFailingGetsNoContactPage) {
  auto co = company();
  site_a.page("/", html_page("가나다소프트", {"가나다소프트 대표전화 02-555-1234"}, "/contact"));
  site_a.page("/contact", html_page("문의", {"문의"}));
  // The failing page carries a contact link too, so the test shows that links in the body of an
  // error answer are not followed. The page still gets an entry with its reason, which keeps the
  // failure visible to later stages.
  site_b.page("/", html_page("가나다소프트", {"점검 중"}, "/contact"), "text/html; charset=utf-8", 503);
  SearchResult cached;
  cached.web = {web_item("가나다소프트", site_a.url("/")), web_item("가나다소프트", site_b.url("/"))};
  auto ev = gather(co, &cached);
  EXPECT_EQ(page_urls(ev.pages), (std::vector<std::string>{site_a.url("/"), site_b.url("/")}));
  ASSERT_EQ(ev.pages.size(), 2u);
  EXPECT_FALSE(ev.pages[1].ok);
  EXPECT_EQ(ev.pages[1].reason, "HTTP 503");
  EXPECT_EQ(site_a.count("/contact"), 0u);
}

TEST_F(GatherTest, ContactLinkIsFollowedEvenToAPageAlreadyReadOrANeverFetchUrl) {
  auto co = company();
  SearchResult cached;
  cached.web = {web_item("가나다소프트", site_a.url("/"))};
  for (const std::string contact : {"/", "/news/contact"}) {
    // Checks the premise of each round: "/" is an ordinary address and "/news/contact" is one that
    // would be refused as a search result. Without this the second round could pass for the wrong
    // reason.
    ASSERT_EQ(contact == "/", !analysis::is_no_fetch(site_a.url(contact)));
    site_a.clear_log();
    site_a.page("/", html_page("가나다소프트", {"가나다소프트 홈"}, contact));
    site_a.page("/news/contact", html_page("연락처", {"가나다소프트 연락처"}));
    auto ev = gather(co, &cached);
    // When the contact link is "/", the same URL appears twice in the record and is requested
    // twice. Code that reads ev.pages therefore cannot take its URLs to be unique.
    EXPECT_EQ(page_urls(ev.pages), (std::vector<std::string>{site_a.url("/"), site_a.url(contact)}))
        << contact;
    EXPECT_EQ(page_requests(site_a), 2u) << contact;
  }
}

TEST_F(GatherTest, WorkersGatherTheirOwnRecordsWithSharedClients) {
  kit::FakeWebSite* sites[] = {&site_a, &site_b, &site_c};
  const char* names[] = {"가나다소프트", "라마바테크", "사아자물산"};
  std::vector<store::Company> companies;
  std::vector<SearchResult> cached(3);
  for (int i = 0; i < 3; ++i) {
    companies.push_back(ledger.company(
        ledger.add_company(names[i], "대표" + std::to_string(i), "서울특별시 중구 세종대로 1")));
    sites[i]->page("/", html_page(names[i], {std::string(names[i]) + " 홈"}));
    // Each company gets a link to a site of its own, so a record mixed up between threads would
    // show the wrong URL.
    cached[i].web = {web_item(names[i], sites[i]->url("/"), names[i])};
  }
  std::vector<records::Evidence> out(3);
  std::vector<std::thread> workers;
  // The index is captured by value because the loop changes it while threads start. The vectors
  // are captured by reference and already have their full size, so each thread writes only its own
  // element and nothing is reallocated underneath it.
  for (int i = 0; i < 3; ++i) workers.emplace_back([&, i] { out[i] = gather(companies[i], &cached[i]); });
  for (auto& w : workers) w.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page_urls(out[i].pages), std::vector<std::string>{sites[i]->url("/")}) << names[i];
    EXPECT_EQ(out[i].google_done, true) << names[i];
  }
  EXPECT_EQ(google_fake.count(kit::kGoogleSearchPath), 3u);
}

TEST_F(GatherTest, AppBusinessWithoutPlayLinkSearchesTheStoreOnce) {
  auto co = company("모바일 앱 개발");
  // The extra referrer parameter shows that the link is kept as found in ev.web, while the fetched
  // address is rebuilt from the app id with fixed language and country parameters.
  const std::string store_link = play_fake.url("/store/apps/details?id=com.ganada.app&referrer=x");
  google_fake.search_answer(
      "가나다소프트 site:play.google.com",
      serper_answer({{"가나다소프트 - Google Play 앱", store_link, "가나다소프트 앱"},
                     {"가나다소프트 개발자", play_fake.url("/store/apps/dev?id=1"), "가나다소프트"},
                     {"다른 앱", play_fake.url("/store/apps/details?id=com.other"), "무관"}}));
  play_fake.app("com.ganada.app",
                kit::FakePlayStore::app_page("가나다 앱", "가나다소프트", "<div>전화 02-555-1234</div>"));

  auto ev = gather(co);
  EXPECT_EQ(google_queries(),
            (std::vector<std::string>{"가나다소프트 홍길동", "가나다소프트 site:play.google.com"}));
  ASSERT_EQ(ev.web.size(), 1u);  // only the relevant app page joins the results
  EXPECT_EQ(ev.web[0].link, store_link);
  ASSERT_EQ(ev.pages.size(), 1u);
  EXPECT_TRUE(ev.pages[0].play);
  EXPECT_TRUE(ev.pages[0].ok);
  EXPECT_EQ(ev.pages[0].url, play_fake.url("/store/apps/details?id=com.ganada.app&hl=ko&gl=KR"));
  EXPECT_EQ(play_fake.count("/store/apps/details"), 1u);
  EXPECT_EQ(ev.google_n, 0);  // the Play search is not counted as the company's Google results
}

TEST_F(GatherTest, PlaySearchOnlyForAppBusinessesWithoutAKnownAppLink) {
  // No app word in business or name: one Google search only.
  auto plain = company("식품 도소매");
  gather(plain);
  EXPECT_EQ(google_queries(), std::vector<std::string>{"가나다소프트 홍길동"});

  // An app business whose results already hold an app link reads that one, without searching.
  google_fake.clear_log();
  // Both name and business hold the app word, so only the app link already in the cached results
  // can be what prevents the store search.
  auto app = ledger.company(ledger.add_company("나라앱", "김철수", "서울특별시 중구 세종대로 1", "앱 개발"));
  play_fake.app("com.nara", kit::FakePlayStore::app_page("나라", "나라앱", "<div>고객센터 1588-1234</div>"));
  SearchResult cached;
  cached.web = {web_item("나라앱 - Google Play", play_fake.url("/store/apps/details?id=com.nara"), "나라앱")};
  auto ev = gather(app, &cached);
  EXPECT_EQ(google_queries(), std::vector<std::string>{"나라앱 김철수"});
  ASSERT_EQ(ev.pages.size(), 1u);
  EXPECT_TRUE(ev.pages[0].play);

  // PLAY_SEARCH off: no store search either.
  google_fake.clear_log();
  cfg.play_search = false;
  gather(ledger.company(ledger.add_company("다온앱", "", "서울특별시 중구 세종대로 2", "앱 개발")));
  EXPECT_EQ(google_queries(), std::vector<std::string>{"다온앱 중구"});
}

TEST_F(GatherTest, PlayStoreOffReadsNoPlayPage) {
  cfg.play_enabled = false;
  auto co = company("모바일 앱 개발");
  play_fake.app("com.ganada.app",
                kit::FakePlayStore::app_page("가나다", "가나다소프트", "<div>02-555-1234</div>"));
  SearchResult cached;
  cached.web = {
      web_item("가나다소프트 앱", play_fake.url("/store/apps/details?id=com.ganada.app"), "가나다소프트")};
  auto ev = gather(co, &cached);
  // With the store switched off, the app link must not fall back to being read as an ordinary web
  // page. Hence both the empty request log and the empty page list.
  EXPECT_EQ(play_fake.count(), 0u);
  EXPECT_TRUE(ev.pages.empty());
  EXPECT_EQ(google_queries(), std::vector<std::string>{"가나다소프트 홍길동"});
}

TEST_F(GatherTest, AtMostTwoPlayPagesAfterTheHomepages) {
  auto co = company();
  plain_home(site_a);
  SearchResult cached;
  // The repeated id must not use up one of the two places. Reading the list in order gives one,
  // two, one again and three: the repeat is skipped and three is over the limit. The home page is
  // added last but must still be read first.
  for (const char* id : {"com.ganada.one", "com.ganada.two", "com.ganada.one", "com.ganada.three"})
    cached.web.push_back(
        web_item("가나다소프트 앱", play_fake.url(std::string("/store/apps/details?id=") + id)));
  cached.web.push_back(web_item("가나다소프트", site_a.url("/")));
  auto ev = gather(co, &cached);
  ASSERT_EQ(ev.pages.size(), 3u);
  EXPECT_EQ(ev.pages[0].url, site_a.url("/"));
  EXPECT_EQ(ev.pages[1].url, play_fake.url("/store/apps/details?id=com.ganada.one&hl=ko&gl=KR"));
  EXPECT_EQ(ev.pages[2].url, play_fake.url("/store/apps/details?id=com.ganada.two&hl=ko&gl=KR"));
  EXPECT_TRUE(ev.pages[1].play && ev.pages[2].play);
}

// Every request of one uncached company, across all services, in the order they arrived.
TEST_F(GatherTest, UncachedCompanySpendsItsRequestsInOrder) {
  auto co = company("모바일 앱 서비스");
  ledger.add_public("가나다소프트", "홍길동", "", site_b.authority(), "서울특별시 강남구 테헤란로 1");
  naver_fake.web_answer("가나다소프트 홍길동", {{"가나다소프트 공식", site_a.url("/"), "가나다소프트"}});
  naver_fake.local_answer("가나다소프트 강남구",
                          {{"가나다소프트", site_c.url("/"), "서울특별시 강남구 역삼동 1",
                            "서울특별시 강남구 테헤란로 1", "소프트웨어", ""}});
  // The first result repeats the address that Naver already gave and is dropped; only the second
  // counts, which is why google_n is 1 below.
  google_fake.search_answer("가나다소프트 홍길동",
                            serper_answer({{"가나다소프트 공식", site_a.url("/"), "이미 있는 결과"},
                                           {"가나다소프트 회사소개", site_a.url("/about"), "가나다소프트"}}));
  const std::string app_link = play_fake.url("/store/apps/details?id=com.ganada");
  google_fake.search_answer("가나다소프트 site:play.google.com",
                            serper_answer({{"가나다소프트 - Google Play 앱", app_link, "가나다소프트 앱"}}));
  // The two homes differ on purpose. This one shows no number, so its contact page is read; the
  // home of site_c shows one, so its contact link is left alone.
  site_b.page("/", html_page("가나다소프트", {"가나다소프트 홈"}, "/contact"));
  site_b.page("/contact", html_page("오시는 길", {"대표전화 02-555-1234"}));
  site_c.page("/", html_page("가나다소프트 강남점", {"전화 02-555-9876"}, "/contact"));
  plain_home(site_a);
  play_fake.app("com.ganada",
                kit::FakePlayStore::app_page("가나다", "가나다소프트", "<div>02-555-1234</div>"));

  auto ev = gather(co);

  std::vector<std::pair<double, std::string>> arrived;
  auto log = [&](const kit::FakeService& fake, const std::string& name) {
    for (const auto& r : fake.requests()) {
      // A robots.txt request comes along with a site's first page and would only clutter the
      // sequence being checked.
      if (r.path == "/robots.txt") continue;
      std::string what = name + " " + r.path;
      if (&fake == &google_fake) what += " " + kit::FakeGoogle::query_of(r);
      arrived.emplace_back(r.arrival, what);
    }
  };
  log(naver_fake, "naver");
  log(google_fake, "google");
  log(site_a, "a");
  log(site_b, "b");
  log(site_c, "c");
  log(play_fake, "play");
  // Each fake keeps a separate log, so the overall order has to be rebuilt from the arrival times.
  // The stable sort leaves requests with equal times in the order in which the logs were added.
  std::stable_sort(arrived.begin(), arrived.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> order;
  for (const auto& [at, what] : arrived) order.push_back(what);
  const std::string naver_web = std::string("naver ") + kit::kNaverWebPath;
  const std::string google_search = std::string("google ") + kit::kGoogleSearchPath;
  EXPECT_EQ(order, (std::vector<std::string>{
                       naver_web, naver_web, std::string("naver ") + kit::kNaverLocalPath,
                       google_search + " 가나다소프트 홍길동", "b /", "b /contact", "c /",
                       "a /",  // public, its contact page, local, web
                       google_search + " 가나다소프트 site:play.google.com", "play /store/apps/details"}));

  // web: Naver, then the new Google result, then the app page of the store search.
  ASSERT_EQ(ev.web.size(), 3u);
  EXPECT_EQ(ev.web[0].link, site_a.url("/"));
  EXPECT_EQ(ev.web[1].link, site_a.url("/about"));
  EXPECT_EQ(ev.web[1].src, "google");
  EXPECT_EQ(ev.web[2].link, app_link);
  ASSERT_EQ(ev.local.size(), 1u);
  EXPECT_EQ(ev.google_n, 1);
  EXPECT_EQ(ev.google_done, true);
  ASSERT_TRUE(ev.public_match.has_value());
  // The /about page found by Google is listed in ev.web but is not opened, so being a search
  // result does not by itself lead to a fetch.
  EXPECT_EQ(
      page_urls(ev.pages),
      (std::vector<std::string>{site_b.url("/"), site_b.url("/contact"), site_c.url("/"), site_a.url("/"),
                                play_fake.url("/store/apps/details?id=com.ganada&hl=ko&gl=KR")}));
  EXPECT_TRUE(ev.pages.back().play);
  EXPECT_FALSE(ev.pages.front().play);
}

// google_done tells about this company's own search, whatever the other workers spend.
TEST_F(GatherTest, GoogleDoneIsPerSearchWhenWorkersShareTheClient) {
  constexpr int kWorkers = 4;
  std::vector<store::Company> companies;
  std::vector<SearchResult> cached(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    const std::string name = "가나다소프트" + std::to_string(i);
    companies.push_back(ledger.company(ledger.add_company(name, "대표", "서울특별시 중구 세종대로 1")));
    cached[i].web = {web_item(name, "", name)};  // no page to read, no Naver call
  }
  // Which worker gets the single search depends on thread timing, so the race is repeated. Each
  // round needs a new client, because the cap of the previous one is already used up.
  for (int round = 0; round < 10; ++round) {
    google_fake.clear_log();
    // A cap of one paid search for all of them: exactly one company has spent it.
    sources::GoogleClient capped("key", 1, 5, 5, false, 35, google_fake.base_url(), clock);
    std::vector<records::Evidence> out(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
      workers.emplace_back([&, i] {
        // Calls the pipeline directly, since gather() would pass the fixture's own Google client
        // instead of the capped one.
        out[i] = pipeline::gather_evidence(app::evidence_options(cfg), naver, fetcher, ledger.reader(),
                                           companies[i], &cached[i], &capped);
      });
    for (auto& w : workers) w.join();
    int spent = 0;
    // A losing worker can end in two ways. If the cap refuses its search, google_done is false; if
    // the client had already stopped itself before the worker reached it, the field is absent.
    // Both count as not spent.
    for (const auto& ev : out) spent += ev.google_done.value_or(false) ? 1 : 0;
    EXPECT_EQ(spent, 1) << "round " << round;
    EXPECT_EQ(google_fake.count(kit::kGoogleSearchPath), 1u) << "round " << round;
  }
  EXPECT_EQ(naver_fake.count(), 0u);
}

TEST_F(GatherTest, FailedNaverWebSearchReachesTheCaller) {
  auto co = company();
  naver_fake.web_sequence({Reply::json(R"({"errorMessage":"quota"})", 429)});
  // The quota error must leave gather_evidence as an exception and not turn into a record with no
  // results. Google is asked after Naver, so its log stays empty.
  EXPECT_THROW(gather(co), sources::NaverQuotaExceeded);
  EXPECT_EQ(google_fake.count(), 0u);
}

// Uses the same fixture under its own suite name for tests that call the Google step directly,
// without searching Naver or opening pages.
class AddGoogleTest : public GatherTest {};

TEST_F(AddGoogleTest, QueryNamesTheRepresentativeElseTheRegion) {
  struct Case {
    const char* ceo;
    const char* address;
    const char* query;
  };
  // The first name loses its inner space. The masked name in the second case is not used, so the
  // query falls back to the region, taking the district 영통구 and not the city 수원시. In the third, an
  // address without a district yields the short city name 서울.
  const Case cases[] = {
      {"홍 길동", "서울특별시 강남구 테헤란로 1", "가나다소프트 홍길동"},
      {"김**", "경기도 수원시 영통구 광교로 100", "가나다소프트 영통구"},
      {"", "서울특별시 테헤란로 1", "가나다소프트 서울"},
      {"", "", "가나다소프트"},
  };
  for (const auto& c : cases) {
    store::Company co;
    co.name = "가나다소프트";
    co.ceo = c.ceo;
    co.address = c.address;
    EXPECT_EQ(pipeline::detail::google_query(co), c.query) << c.ceo << " / " << c.address;
  }
}

TEST_F(AddGoogleTest, TakesNewRelevantResultsAndCountsThem) {
  auto co = company();
  // Addresses are compared without regard to http or https, a leading www and a closing slash, so
  // the first result matches the Naver item and the third matches the second. The fourth is not
  // about the company. That leaves the second, fifth and sixth, which gives google_n 3.
  google_fake.search_answer(
      "가나다소프트 홍길동",
      serper_answer({{"가나다소프트 소개", "http://ganada.example/about", "이미 있는 주소"},
                     {"가나다소프트 채용", "https://jobs.example/ganada", "새 주소"},
                     {"가나다소프트 채용 (사본)", "https://jobs.example/ganada/", "같은 주소"},
                     {"전혀 다른 회사", "https://other.example/", "무관한 결과"},
                     {"가나다소프트 안내", "https://www.google.com/goto?u=1", "중간 링크"},
                     {"가나다소프트 지도", "https://www.google.co.kr/goto?u=2", "중간 링크"}}));
  records::Evidence ev;
  ev.web = {web_item("가나다소프트", "https://www.ganada.example/about/", "네이버 결과")};

  auto out = pipeline::add_google(app::evidence_options(cfg), google.get(), co, ev);
  ASSERT_EQ(out.web.size(), 4u);
  EXPECT_EQ(out.web[0], ev.web[0]);
  EXPECT_EQ(out.web[1].link, "https://jobs.example/ganada");
  EXPECT_EQ(out.web[1].src, "google");
  EXPECT_EQ(out.web[2].link, "");  // intermediate links: never duplicates of each other
  EXPECT_EQ(out.web[3].link, "");
  EXPECT_EQ(out.web[3].unresolved, true);
  EXPECT_EQ(out.google_n, 3);
  EXPECT_EQ(out.google_done, true);
  EXPECT_EQ(google_queries(), std::vector<std::string>{"가나다소프트 홍길동"});
}

TEST_F(AddGoogleTest, WithoutAnActiveClientNothingIsAdded) {
  auto co = company();
  records::Evidence ev;
  ev.web = {web_item("가나다소프트", "https://ganada.example/")};

  auto out = pipeline::add_google(app::evidence_options(cfg), nullptr, co, ev);
  EXPECT_EQ(out, ev);
  EXPECT_FALSE(out.google_n.has_value());
  EXPECT_FALSE(out.google_done.has_value());

  // A client that stopped itself (refused key) is skipped without a request.
  google_fake.search_sequence({Reply::json(R"({"message":"Unauthorized."})", 401)});
  // This search uses up the scripted refusal and makes the client stop itself. The log is cleared
  // afterwards so that the count at the end covers add_google alone.
  google->search("아무 검색");
  ASSERT_TRUE(google->disabled());
  google_fake.clear_log();
  out = pipeline::add_google(app::evidence_options(cfg), google.get(), co, ev);
  EXPECT_FALSE(out.google_done.has_value());
  EXPECT_EQ(google_fake.count(), 0u);
}

TEST_F(AddGoogleTest, SearchRefusedByTheRunCapSpendsNothing) {
  sources::GoogleClient capped("key", 0, 5, 5, false, 35, google_fake.base_url(), clock);
  auto co = company();
  auto out = pipeline::add_google(app::evidence_options(cfg), &capped, co, records::Evidence{});
  // A client that is still active but refuses the search gives 0 and false, whereas a client
  // already stopped leaves both fields absent. The refusal itself stops the client, as the last
  // check shows, so a later company would get absent fields.
  EXPECT_EQ(out.google_n, 0);
  EXPECT_EQ(out.google_done, false);
  EXPECT_EQ(google_fake.count(), 0u);
  EXPECT_TRUE(capped.disabled());
}

}  // namespace
}  // namespace telvane
