// The source scan against loopback sites: what is guessed from the ledger alone, which pages are
// read again (once each), and that nothing but the empty source columns changes.
#include <gtest/gtest.h>

#include "kit/fake_play.h"
#include "kit/fake_web.h"
#include "kit/ledger_home.h"
#include "kit/recording_clock.h"
#include "pipeline/source_scan.h"
#include "sources/fetcher.h"

namespace telvane {
namespace {

using Fields = kit::Fields;
constexpr const char* kPhone = "02-3142-7788";
constexpr const char* kMobile = "010-4821-3956";

// Puts the line in the footer under a fixed paragraph that holds no digits, so the number a test
// passes in is the only one on the page.
std::string footer(const std::string& line) {
  return "<html><body><p>회사 소개</p><footer>" + line + "</footer></body></html>";
}

// Fixture with two separate web servers, so a page on a company's own homepage and a page on an
// unrelated site can lead to different types. Their request counters show whether the scan read a
// page at all, and how often.
class SourceScanTest : public kit::LedgerHome {
 protected:
  std::int64_t holder(const std::string& name, Fields extra) {
    // The default company has a phone but no phone_src, which is what makes the scan visit it.
    // Entries in `extra` replace these by key, so passing an empty phone gives a company with
    // nothing to judge.
    Fields f{{"status", "확보완료"}, {"phone", kPhone}, {"needs_detail", "0"}, {"detail_reason", ""}};
    for (auto& [k, v] : extra) f[k] = v;
    return add_company(name, f);
  }
  void finding(std::int64_t id, Fields f) {
    f["company_id"] = std::to_string(id);
    // emplace leaves a key alone that the caller already gave, so these are only defaults: a
    // finding passed with source "사람확인" keeps it, while company_id above is overwritten in every
    // case.
    f.emplace("run_date", "2026-10-01");
    f.emplace("source", "정밀조회");
    f.emplace("verdict", "확보완료");
    kit::insert_row(con(), "findings", f);
  }
  // A limit of 0 means no limit, so a plain scan() takes in each company that still lacks a type.
  // With `fetch` false no page is opened and the guess is stored as it is.
  pipeline::SourceScanResult scan(int limit = 0, bool fetch = true) {
    return pipeline::source_scan(con(), fetcher, play.base_url(), limit, fetch);
  }
  // Phone type, a bar, then mobile type: "홈페이지|" means the phone is typed and the mobile column is
  // still empty.
  std::string sources_of(std::int64_t id) {
    const auto c = company(id);
    return c.phone_src + "|" + c.mobile_src;
  }
  int type_count(const pipeline::SourceScanResult& r, const std::string& type) {
    for (const auto& [t, n] : r.by_type)
      if (t == type) return n;
    // A type the scan never gave out counts as 0, so a wrong type shows up as a failed comparison.
    return 0;
  }

  kit::FakeWebSite site;
  kit::FakeWebSite other;
  kit::FakePlayStore play;
  kit::RecordingClock clock;
  // Has to stay below `clock`: members are built in declaration order, and the fetcher is
  // constructed with the clock.
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5.0, 1.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
};

TEST_F(SourceScanTest, LedgerRecordsDecideWithoutReadingAnyPage) {
  // The newest finding of the number names its type; a public-data finding and a person's
  // decision are known from their source alone.
  const auto recorded = holder("가나상사", {{"evidence_url", site.url("/a")}});
  // Matches the company by number as well as by id, and names the type outright, so the page at /a
  // is not needed even though the company has a URL as evidence.
  finding(recorded, {{"phone", kPhone}, {"phone_src", "기업정보사이트"}});
  const auto pub = holder("나다상사", {{"evidence_url", "공정위 통신판매사업자 정보"}});
  const auto manual = holder("다라상사", {{"evidence_url", site.url("/c")}});
  // The company's own evidence_url is a page that could be read; the source of this finding must
  // settle the type before that is tried.
  finding(manual, {{"phone", kPhone}, {"source", "사람확인"}, {"evidence_url", "사람 확인"}});

  const auto r = scan();
  EXPECT_EQ(r.checked, 3);
  EXPECT_EQ(r.refetched, 0);
  // The stronger half of the check: refetched is the scan's own count, while this one comes from
  // the server.
  EXPECT_EQ(site.count(), 0u);
  EXPECT_EQ(sources_of(recorded), "기업정보사이트|");
  EXPECT_EQ(sources_of(pub), "공공데이터|");
  EXPECT_EQ(sources_of(manual), "사람확인|");
  EXPECT_EQ(r.largest_first().size(), 3u);
}

TEST_F(SourceScanTest, UndecidedGuessesAreSettledByTheirPageReadOncePerScan) {
  other.page("/list", footer("대표전화 " + std::string(kPhone)));
  site.page("/", footer("고객센터 " + std::string(kPhone)));
  const auto first = holder("가나상사", {{"evidence_url", other.url("/list")}});
  const auto second = holder("나다상사", {{"evidence_url", other.url("/list")}});
  // The evidence page is also the company's homepage, and that is what should turn the answer into
  // 홈페이지; the two companies above have no homepage set and get 기타사이트 for a page showing the same
  // number.
  const auto own = holder("다라상사", {{"evidence_url", site.url("/")}, {"homepage", site.url("/")}});

  const auto r = scan();
  EXPECT_EQ(r.checked, 3);
  // Counts pages, not companies: three companies point at two distinct pages, /list and /, so the
  // result is 2.
  EXPECT_EQ(r.refetched, 2);
  EXPECT_EQ(other.count("/list"), 1u);  // shared by two companies, read once
  EXPECT_EQ(sources_of(first), "기타사이트|");
  EXPECT_EQ(sources_of(second), "기타사이트|");
  EXPECT_EQ(sources_of(own), "홈페이지|");
  const auto sorted = r.largest_first();
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0], (std::pair<std::string, int>{"기타사이트", 2}));
  EXPECT_EQ(sorted[1], (std::pair<std::string, int>{"홈페이지", 1}));
}

TEST_F(SourceScanTest, AMobileIsJudgedByItsOwnPageAndAPlayPageByTheStoreReader) {
  play.app("kr.gana.app", kit::FakePlayStore::app_page("가나 앱", "가나상사",
                                                       "<div>전화 " + std::string(kMobile) + "</div>"));
  // The phone already has its type, so only the mobile is open. Its page is mobile_url;
  // evidence_url must stay unread, which the zero count on `site` confirms below.
  const auto id = holder("가나상사", {{"phone_src", "홈페이지"},
                                      {"mobile", kMobile},
                                      {"evidence_url", site.url("/")},
                                      {"mobile_url", play.url("/store/apps/details?id=kr.gana.app")}});
  const auto r = scan();
  EXPECT_EQ(r.refetched, 1);
  EXPECT_EQ(site.count(), 0u);
  EXPECT_EQ(sources_of(id), "홈페이지|구글플레이");
  EXPECT_EQ(type_count(r, "구글플레이"), 1);
}

TEST_F(SourceScanTest, APageThatFailsOrNoLongerShowsTheNumberKeepsTheGuess) {
  // The page loads normally but shows a different number, so it cannot confirm where the company's
  // phone came from.
  other.page("/moved", footer("이전한 번호 02-555-0000"));
  const auto gone = holder("가나상사", {{"evidence_url", other.url("/moved")}});
  const auto broken = holder("나다상사", {{"evidence_url", other.url("/missing")}});  // 404
  const auto r = scan();
  // A read that fails still counts as a read, as does one that finds nothing: one page without the
  // number plus one 404 makes 2.
  EXPECT_EQ(r.refetched, 2);
  // The fallback type is written to the ledger rather than left blank, so the column is no longer
  // empty and a later scan passes the company by.
  EXPECT_EQ(sources_of(gone), "미분류|");
  EXPECT_EQ(sources_of(broken), "미분류|");
  EXPECT_EQ(type_count(r, "미분류"), 2);
}

TEST_F(SourceScanTest, WithoutFetchingOnlyGuessesAndTheLimitTakesTheFirstCompanies) {
  other.page("/list", footer("대표전화 " + std::string(kPhone)));
  const auto a = holder("가나상사", {{"evidence_url", other.url("/list")}});
  const auto b = holder("나다상사", {{"evidence_url", other.url("/list")}});
  const auto c = holder("다라상사", {{"evidence_url", other.url("/list")}});

  // Three companies qualify and the limit is 2, so the first two added are handled and the third
  // keeps its empty column. All three could be settled by /list, yet the page must not be
  // requested.
  auto r = scan(2, false);
  EXPECT_EQ(r.checked, 2);
  EXPECT_EQ(r.refetched, 0);
  EXPECT_EQ(other.count(), 0u);
  EXPECT_EQ(sources_of(a), "미분류|");
  EXPECT_EQ(sources_of(b), "미분류|");
  EXPECT_EQ(sources_of(c), "|");

  // Only the one still without a type is left for the next scan.
  r = scan();
  // The first two now hold 미분류, which counts as a type, so even with fetching on they are not
  // judged again. Only the third is visited, and its page gives the final answer.
  EXPECT_EQ(r.checked, 1);
  EXPECT_EQ(sources_of(c), "기타사이트|");
}

TEST_F(SourceScanTest, CompaniesWithEveryTypeOrNoNumberAreNotVisitedAndNumbersStay) {
  const auto typed = holder("가나상사", {{"phone_src", "블로그"},
                                         {"mobile", kMobile},
                                         {"mobile_src", "채용공고"},
                                         {"evidence_url", other.url("/x")}});
  // Without a phone or a mobile there is nothing to type, so the empty source columns alone do not
  // bring a company into the scan.
  const auto none = holder("나다상사", {{"phone", ""}, {"evidence_url", other.url("/y")}});
  const auto before = company(typed);
  const auto r = scan();
  EXPECT_EQ(r.checked, 0);
  EXPECT_TRUE(r.by_type.empty());
  EXPECT_EQ(other.count(), 0u);
  const auto after = company(typed);
  EXPECT_EQ(after.phone, before.phone);
  EXPECT_EQ(after.mobile, before.mobile);
  EXPECT_EQ(sources_of(typed), "블로그|채용공고");
  EXPECT_EQ(sources_of(none), "|");
}

}  // namespace
}  // namespace telvane
