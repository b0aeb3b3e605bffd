/*
 * Checks how a company's search queries are built, which results count as being about it, and how
 * search_company combines both. The two table tests call the detail functions directly and need no
 * server. The fixture tests send real client requests to a loopback fake, whose answers must be
 * set before the search starts. There, web results from all queries are merged by link and then
 * filtered for relevance, while local results come from a single query and are filtered by name
 * and district.
 */
#include <gtest/gtest.h>

#include "kit/evidence_builders.h"
#include "kit/fake_naver.h"
#include "kit/recording_clock.h"
#include "pipeline/company_search.h"
#include "sources/naver.h"

namespace telvane {
namespace {

using kit::FakeNaver;
using kit::ledger_company;
using kit::Reply;
using kit::web_item;
using pipeline::search_company;
using records::SearchItem;

store::Config config() {
  store::Config cfg;
  // An entry also covers its subdomains, so m.youtube.com is dropped, but notyoutube.com, which
  // merely ends in the same letters, is kept.
  cfg.noise_domains = {"youtube.com", "namu.wiki", "coupang.com"};
  return cfg;
}

TEST(CompanyQueriesTest, QueriesAndLocalQueryByWhatIsKnown) {
  struct Case {
    const char* name;
    const char* ceo;
    const char* address;
    std::vector<std::string> queries;
    std::string local;
  };
  // The query with the representative's name comes first, then the one with the region; the bare
  // name is used only when neither is usable. A masked name such as 김** gives no query, and "홍
  // 길동(대표)" is reduced to 홍길동 by dropping the space and the bracketed part.
  const Case cases[] = {
      {"(주)한빛소프트",
       "김**",
       "경기도 수원시 영통구 광교로 100",
       {"(주)한빛소프트 영통구"},
       "(주)한빛소프트 영통구"},
      {"가나다상사", "", "어딘가 모를 곳", {"가나다상사"}, "가나다상사"},
      {"가나다상사",
       "홍 길동(대표)",
       "서울특별시 강남구 테헤란로 1",
       {"가나다상사 홍길동", "가나다상사 강남구"},
       "가나다상사 강남구"},
      {"가나다상사", "홍길동", "", {"가나다상사 홍길동"}, "가나다상사"},
      // A province without a district: the web query uses the province, the local query does not.
      {"라마바", "", "서울특별시 테헤란로 1", {"라마바 서울"}, "라마바"},
  };
  for (const auto& c : cases) {
    auto co = ledger_company(c.name, c.ceo, c.address);
    EXPECT_EQ(pipeline::detail::queries(co), c.queries) << c.name << " / " << c.address;
    EXPECT_EQ(pipeline::detail::local_query(co), c.local) << c.name << " / " << c.address;
  }
}

// The link and description stay empty, so relevance has to be decided from the title and the two
// addresses.
SearchItem local_item(std::string title, std::string address, std::string road) {
  SearchItem i;
  i.kind = "local";
  i.title = std::move(title);
  i.link = "";
  i.address = std::move(address);
  i.road_address = std::move(road);
  return i;
}

TEST(CompanyRelevanceTest, TableOfItems) {
  auto cfg = config();
  // The company mark and the inner space are ignored in matching, so titles with 한빛소프트 fit this
  // name.
  auto co = ledger_company("㈜한빛 소프트", "", "서울특별시 강남구 테헤란로 10");
  struct Case {
    const char* what;
    SearchItem item;
    bool relevant;
  };
  // The name may be split between title and description, but a matching host alone is not enough.
  // For local items the road address decides when present: a Gangnam lot address with a Seocho
  // road address is rejected for this Gangnam company.
  const Case cases[] = {
      {"name in title", web_item("한빛소프트 공식", "https://hanbit.example", ""), true},
      {"name across title and description", web_item("한빛", "https://a.example", "소프트 회사소개"), true},
      {"name missing even on own site", web_item("회사소개", "https://hanbit.example", "연락처 안내"), false},
      {"noise domain itself", web_item("한빛소프트", "https://youtube.com/watch?v=1", ""), false},
      {"noise subdomain", web_item("한빛소프트", "https://m.youtube.com/x", ""), false},
      {"lookalike of a noise domain", web_item("한빛소프트", "https://notyoutube.com/x", ""), true},
      {"local same district", local_item("한빛소프트", "서울특별시 강남구 역삼동 1", ""), true},
      {"local road address preferred",
       local_item("한빛소프트", "서울특별시 강남구 역삼동 1", "서울특별시 서초구 반포대로 1"), false},
      {"local other district",
       local_item("한빛소프트 본사", "서울특별시 서초구 서초동 1", "서울특별시 서초구 반포대로 1"), false},
      {"local wrong name",
       local_item("다른회사", "서울특별시 강남구 역삼동 1", "서울특별시 강남구 테헤란로 10"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pipeline::detail::relevant(cfg.noise_domains, co, c.item), c.relevant) << c.what;

  // Nothing is left of this name after normalising. An empty string is contained in every text, so
  // without a special case any item would match.
  auto nameless = ledger_company("(주)", "", "서울특별시 강남구 테헤란로 10");
  EXPECT_EQ(nameless.name_norm, "");
  EXPECT_FALSE(
      pipeline::detail::relevant(cfg.noise_domains, nameless, web_item("(주)", "https://a.example", "(주)")));
}

class CompanySearchTest : public ::testing::Test {
 protected:
  FakeNaver naver;
  kit::RecordingClock clock;
  // Members are initialised in declaration order, so naver and clock must stay above the client,
  // whose initialiser uses both.
  sources::NaverClient client{"id", "secret", naver.base_url(), 10, 10, clock};
  store::Config cfg = config();
};

TEST_F(CompanySearchTest, MergesQueriesFiltersAndSearchesLocal) {
  auto co = ledger_company("가나다상사", "홍길동", "서울특별시 강남구 테헤란로 1");
  // Of these three, only the first survives: the interview never mentions the company, and the
  // video is on a noise domain although its text matches.
  naver.web_answer("가나다상사 홍길동",
                   {{"가나다상사 - 회사소개", "https://www.ganada.example/about/", "대표 홍길동"},
                    {"홍길동 인터뷰", "https://news.example/1", "다른 이야기"},
                    {"가나다상사 영상", "https://youtube.com/watch?v=2", "가나다상사"}});
  // The first link differs from the one above only in scheme, www and trailing slash, so it counts
  // as the same page. The map page is new, which makes two web results.
  naver.web_answer("가나다상사 강남구",
                   {{"가나다상사 회사소개", "http://ganada.example/about", "같은 페이지"},
                    {"강남구 가나다상사 지도", "https://map.example/ganada", "주소 안내"}});
  // The Busan branch carries the company's name but lies in another district, so it is dropped.
  naver.local_answer(
      "가나다상사 강남구",
      {{"가나다상사", "", "서울특별시 강남구 역삼동 5", "서울특별시 강남구 테헤란로 1", "", ""},
       {"가나다상사 부산점", "", "부산광역시 해운대구 우동 1", "부산광역시 해운대구 해운대로 1", "", ""}});

  auto result = search_company(client, cfg.noise_domains, co);
  ASSERT_EQ(result.web.size(), 2u);
  EXPECT_EQ(result.web[0].link, "https://www.ganada.example/about/");  // first occurrence wins
  EXPECT_EQ(result.web[1].link, "https://map.example/ganada");
  ASSERT_EQ(result.local.size(), 1u);
  EXPECT_EQ(result.local[0].title, "가나다상사");

  auto web = naver.requests(kit::kNaverWebPath);
  ASSERT_EQ(web.size(), 2u);
  EXPECT_EQ(web[0].param("query"), "가나다상사 홍길동");
  EXPECT_EQ(web[1].param("query"), "가나다상사 강남구");
  EXPECT_EQ(web[0].param("display"), "10");
  auto local = naver.requests(kit::kNaverLocalPath);
  // Two web queries but one local request, which uses the district and never the representative's
  // name.
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].param("query"), "가나다상사 강남구");
  EXPECT_EQ(local[0].param("display"), "5");
}

TEST_F(CompanySearchTest, IrrelevantFirstOccurrenceStillHidesTheLaterCopy) {
  auto co = ledger_company("가나다상사", "홍길동", "서울특별시 강남구 테헤란로 1");
  naver.web_answer("가나다상사 홍길동", {{"홍길동 소개", "https://ganada.example/", "사람 이야기"}});
  naver.web_answer("가나다상사 강남구", {{"가나다상사", "https://ganada.example", "회사"}});
  // Links are marked as seen before relevance is tested. The second item would pass on its own,
  // but its link, trailing slash aside, was already taken by the irrelevant first one.
  EXPECT_TRUE(search_company(client, cfg.noise_domains, co).web.empty());
}

TEST_F(CompanySearchTest, LocalFailureGivesNoLocalItemsButWebFailureReachesTheCaller) {
  auto co = ledger_company("가나다상사", "", "서울특별시 강남구 테헤란로 1");
  naver.web_answer("가나다상사 강남구", {{"가나다상사", "https://ganada.example", ""}});
  // The one scripted reply serves every attempt: the client sends three requests before giving up,
  // and the failure then becomes an empty local list while the web result is kept.
  naver.local_sequence({Reply::json("{}", 429)});
  auto result = search_company(client, cfg.noise_domains, co);
  EXPECT_EQ(result.web.size(), 1u);
  EXPECT_TRUE(result.local.empty());
  EXPECT_EQ(naver.count(kit::kNaverLocalPath), 3u);

  // The same 429 on the web side is not absorbed, so the caller can tell an exhausted quota from a
  // company with no results.
  naver.web_sequence({Reply::json("{}", 429)});
  EXPECT_THROW(search_company(client, cfg.noise_domains, co), sources::NaverQuotaExceeded);
}

}  // namespace
}  // namespace telvane
