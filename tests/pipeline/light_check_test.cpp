// The light check against a loopback Naver: what counts as change, what a scan answer does,
// the quota stop, the orderly stop, failing scans and the progress lines.
#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"
#include "app/stage_options.h"
#include "judging/engine.h"
#include "kit/fake_naver.h"
#include "kit/ledger_rows.h"
#include "kit/local_time.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "pipeline/light_check.h"
#include "pipeline/schedule.h"
#include "sources/naver.h"
#include "util/errors.h"

namespace telvane {
namespace {

using kit::add_company;
using kit::company_row;
using kit::FakeNaver;
using kit::kRunDate;
using kit::NaverLocalItem;
using kit::NaverWebItem;
using kit::scalar;

constexpr const char* kCeo = "홍길동";
constexpr const char* kAddress = "서울특별시 강남구 테헤란로 1";

// Runs the check against a ledger, a loopback Naver and a fake clock that are new for each test.
// The search cache belongs to the fixture, so several runs in one test share it.
class LightCheckTest : public ::testing::Test {
 protected:
  // The ledger path comes from dir, so dir has to stay declared before con.
  LightCheckTest() : con(store::connect(dir.path() / "companies.db")) { cfg.light_workers = 2; }

  // emplace keeps a key that is already there, so a representative or address given by the test
  // wins over the default.
  std::int64_t company(const std::string& name, kit::Fields extra = {}) {
    extra.emplace("ceo", kCeo);
    extra.emplace("address", kAddress);
    return add_company(con, name, extra);
  }
  // Answers the company's two web queries with these items.
  void web(const std::string& name, const std::vector<NaverWebItem>& items) {
    // One query joins the name with the representative, the other with the district from the
    // address. Both get the same items, so each address arrives twice and must still count once.
    naver_fake.web_answer(name + " " + kCeo, items);
    naver_fake.web_answer(name + " 강남구", items);
  }
  // Reads the rows afresh for each run, so a second check starts from what the first one wrote.
  std::vector<store::Company> rows(const std::vector<std::int64_t>& ids) {
    std::vector<store::Company> out;
    for (auto id : ids) out.push_back(company_row(con, id));
    return out;
  }
  // The options are taken from cfg at the call, so a test must set the worker count before it.
  // Without an engine no scan takes place.
  pipeline::LightCounts run(const std::vector<std::int64_t>& ids, judging::Engine* engine = nullptr) {
    return pipeline::light_check(con, app::light_options(cfg), naver, rows(ids), kRunDate, cache, engine);
  }
  std::vector<std::string> seen(std::int64_t id) {
    std::vector<std::string> out;
    SQLite::Statement q(con,
                        "SELECT url || '|' || title || '|' || first_seen FROM seen_urls WHERE company_id = ? "
                        "ORDER BY url");
    q.bind(1, id);
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  // The address must be given in compare form, such as "a.example/about", or the check would take
  // the same page for a new one.
  void add_seen(std::int64_t id, const std::string& url) {
    SQLite::Statement q(con,
                        "INSERT INTO seen_urls (company_id, url, title, first_seen) VALUES (?, ?, '옛 제목', "
                        "'2026-09-01')");
    q.bind(1, id);
    q.bind(2, url);
    q.exec();
  }

  kit::FakeTime time;
  kit::TempDir dir;
  SQLite::Database con;
  FakeNaver naver_fake;
  store::Config cfg;
  // Uses the fake server's address and the fake clock while it is being built, so both members
  // must be declared above it.
  sources::NaverClient naver{"id", "secret", naver_fake.base_url(), 10, 10, time.clock()};
  pipeline::SearchCache cache;
};

TEST_F(LightCheckTest, OneCompanyByWhatItsResultsShow) {
  struct Case {
    const char* what;
    kit::Fields fields;
    std::vector<std::string> links;  // result links; each described with name, ceo and address
    std::string extra_description;   // appended to the first result's description
    std::vector<std::string> known;  // compared links already seen
    bool flagged;
    std::string status, reason, biz_state, found_bizno;
    int light_count;
    std::size_t seen_after;
  };
  const std::string closing = "가나다 폐업한 업체입니다";
  // With one of two addresses known, the second case is flagged for '1건' and ends with two seen. A
  // company already queued counts as flagged but keeps its reason. A closure notice excludes
  // without counting a light check or storing addresses, unless the state is '수동복구'. The number
  // 220-81-62517 is kept as ten digits even though nothing new was found.
  const Case cases[] = {
      {"no new address",
       {},
       {"https://a.example/about"},
       "",
       {"a.example/about"},
       false,
       std::string(store::UNFOUND),
       "",
       "",
       "",
       1,
       1},
      {"one new address among known",
       {},
       {"https://a.example/about", "https://www.B.example/x/"},
       "",
       {"a.example/about"},
       true,
       std::string(store::UNFOUND),
       "새 검색 결과 1건",
       "",
       "",
       1,
       2},
      {"already queued keeps its reason",
       {{"needs_detail", "1"}, {"detail_reason", "신규"}},
       {"https://c.example/"},
       "",
       {},
       true,
       std::string(store::UNFOUND),
       "신규",
       "",
       "",
       1,
       1},
      {"nothing relevant", {}, {}, "", {}, false, std::string(store::UNFOUND), "", "", "", 1, 0},
      {"closure notice excludes at once",
       {},
       {"https://d.example/"},
       " " + closing,
       {},
       false,
       std::string(store::EXCLUDED),
       "",
       "폐업추정",
       "",
       0,
       0},
      {"restored by a person is not excluded",
       {{"biz_state", "수동복구"}},
       {"https://e.example/"},
       " " + closing,
       {},
       true,
       std::string(store::UNFOUND),
       "새 검색 결과 1건",
       "수동복구",
       "",
       1,
       1},
      {"business number remembered",
       {},
       {"https://f.example/"},
       " 사업자등록번호 220-81-62517",
       {"f.example"},
       false,
       std::string(store::UNFOUND),
       "",
       "",
       "2208162517",
       1,
       1},
  };
  // Gives each case its own company name, so the answers stored for one case cannot serve another.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "가나다" + std::to_string(n++) + "소프트";
    const auto id = company(name, c.fields);
    std::vector<NaverWebItem> items;
    for (const auto& link : c.links)
      items.push_back(
          {name, link, name + " 대표 " + kCeo + " " + kAddress + (items.empty() ? c.extra_description : "")});
    // With no links the search still returns something, but about another company, so the result
    // must be dropped as irrelevant and not stored as seen.
    if (c.links.empty()) items.push_back({"다른 회사", "https://other.example/", "관계없는 글"});
    web(name, items);
    for (const auto& url : c.known) add_seen(id, url);

    const auto before = company_row(con, id);
    const auto counts = run({id});
    EXPECT_EQ(counts.checked, 1);
    EXPECT_EQ(counts.flagged, c.flagged ? 1 : 0);
    EXPECT_EQ(counts.errors, 0);

    const auto after = company_row(con, id);
    EXPECT_EQ(after.status, c.status);
    // The condition reads as (flagged or queued before) ? 1 : 0, so a check never takes a company
    // out of the queue here.
    EXPECT_EQ(after.needs_detail, c.flagged || before.needs_detail ? 1 : 0);
    EXPECT_EQ(after.detail_reason, c.reason);
    EXPECT_EQ(after.biz_state, c.biz_state);
    EXPECT_EQ(after.found_bizno, c.found_bizno);
    EXPECT_EQ(after.light_count, c.light_count);
    EXPECT_EQ(seen(id).size(), c.seen_after);
    // The results are cached even for a company that was just excluded.
    EXPECT_TRUE(cache.count(id));
    if (c.status == store::EXCLUDED) {
      EXPECT_EQ(after.next_check, store::NEVER_DATE);
      EXPECT_EQ(after.last_light, "");
      // The compared part of the reason is 11 characters long: the fixed words up to and including
      // the opening quotation mark.
      EXPECT_EQ(scalar(con,
                       "SELECT source || '|' || verdict || '|' || substr(reason, 1, 11) FROM findings WHERE "
                       "company_id = " +
                           std::to_string(id)),
                "가벼운확인|폐업|폐업 표시 발견: \"");
    } else {
      EXPECT_EQ(after.last_light, kRunDate);
      EXPECT_EQ(after.updated_at, kRunDate);
      // The expected date comes from the same function the schedule uses, so the next check adds
      // that the date moved at all.
      EXPECT_EQ(after.next_check,
                pipeline::next_check_date(app::schedule(cfg), after.first_seen, after.status, kRunDate));
      EXPECT_NE(after.next_check, before.next_check);
    }
  }
}

// The result names 홍길동, which fits 홍*동, so the representative is completed and the same check
// still flags the new address.
TEST_F(LightCheckTest, MaskedRepresentativeIsFilledInAndTheCheckGoesOn) {
  // Only the region query is formed for a masked representative.
  const auto id = company("가나다소프트", {{"ceo", "홍*동"}, {"bizno", "1234567890"}});
  naver_fake.web_answer("가나다소프트 강남구", {{"가나다소프트", "https://g.example/",
                                                 std::string("가나다소프트 대표 ") + kCeo + " " + kAddress +
                                                     " 사업자등록번호 220-81-62517"}});
  const auto counts = run({id});
  EXPECT_EQ(counts.checked, 1);
  EXPECT_EQ(counts.flagged, 1);
  const auto after = company_row(con, id);
  EXPECT_EQ(after.ceo, kCeo);
  EXPECT_EQ(after.ceo_norm, analysis::norm_person(kCeo));
  // The note keeps the old masked name beside the new one, so the change can be traced later.
  EXPECT_EQ(after.note.rfind("대표자 보완: 홍*동 → 홍길동", 0), 0u) << after.note;
  // A company with its own business number keeps found_bizno empty.
  EXPECT_EQ(after.found_bizno, "");
  EXPECT_EQ(after.light_count, 1);
  EXPECT_EQ(after.detail_reason, "새 검색 결과 1건");
}

TEST_F(LightCheckTest, NewAddressesAreStoredOnceInCompareForm) {
  const auto id = company("가나다소프트");
  const std::string desc = std::string("가나다소프트 대표 ") + kCeo + " " + kAddress;
  naver_fake.web_answer("가나다소프트 홍길동",
                        {{"가나다소프트", "https://WWW.Ganada.example/shop/?utm_source=x&id=3", desc},
                         {"가나다소프트", "https://blog.example/1", desc}});
  naver_fake.web_answer("가나다소프트 강남구", {{"가나다소프트", "http://ganada.example/shop?id=3", desc}});
  naver_fake.local_answer("가나다소프트 강남구", {{"가나다소프트", "https://place.example/9",
                                                   "서울특별시 강남구 역삼동 1", kAddress, "IT", ""}});
  const auto counts = run({id});
  EXPECT_EQ(counts.flagged, 1);
  EXPECT_EQ(company_row(con, id).detail_reason, "새 검색 결과 3건");
  // The middle field is empty because new addresses are stored without the result's title.
  EXPECT_EQ(seen(id), (std::vector<std::string>{"blog.example/1|" + std::string("|") + kRunDate,
                                                "ganada.example/shop?id=3||" + std::string(kRunDate),
                                                "place.example/9||" + std::string(kRunDate)}));
  ASSERT_EQ(cache.at(id).local.size(), 1u);

  // The next day's same results are no change.
  auto next =
      pipeline::light_check(con, app::light_options(cfg), naver, rows({id}), "2026-11-03", cache, nullptr);
  EXPECT_EQ(next.flagged, 0);
  // The count goes up for each applied check, with or without a change.
  EXPECT_EQ(company_row(con, id).light_count, 2);
}

TEST_F(LightCheckTest, QuotaErrorStopsTheCheckAndCountsOnlyAppliedCompanies) {
  // One worker makes the order certain: companies 1 and 2 are applied, 3 hits the quota.
  cfg.light_workers = 1;
  kit::LogCapture log;
  std::vector<std::int64_t> ids;
  // These companies have neither representative nor address, so the query is the bare name, and
  // the route below can pick out one company by an exact match.
  for (int i = 1; i <= 100; ++i) ids.push_back(add_company(con, fmt::format("회사{:03}", i)));
  naver_fake.route_if(
      "GET", kit::kNaverWebPath, [](const kit::RecordedRequest& r) { return r.param("query") == "회사003"; },
      [](const kit::RecordedRequest&) { return kit::Reply::status_only(429); });

  const auto counts = run(ids);
  EXPECT_EQ(counts.checked, 2);
  // The company that met the quota is an error and is not among the two checked.
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.flagged, 0);
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE light_count = 1"), "2");
  EXPECT_EQ(company_row(con, ids[0]).light_count, 1);
  EXPECT_EQ(company_row(con, ids[1]).light_count, 1);
  // Starts at the third company, so it covers both the one that failed and the 97 after it, which
  // must stay due.
  for (std::size_t i = 2; i < ids.size(); ++i) {
    const auto row = company_row(con, ids[i]);
    ASSERT_EQ(row.light_count, 0) << row.name;
    ASSERT_EQ(row.next_check, kRunDate) << row.name;  // due again at the next run
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(log.count("네이버 한도 초과로 가벼운 확인을 중단합니다."), 1);
  EXPECT_EQ(log.count("가벼운 확인 실패: "), 1);
}

// How many companies finish before the stop depends on the timing of the workers, so the test
// fixes no number and only asks that the ledger, the cache and the reported count agree.
TEST_F(LightCheckTest, QuotaErrorWithSeveralWorkersWritesOnlyWhatItCounts) {
  cfg.light_workers = 4;
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 100; ++i) ids.push_back(add_company(con, fmt::format("회사{:03}", i)));
  naver_fake.route_if(
      "GET", kit::kNaverWebPath, [](const kit::RecordedRequest& r) { return r.param("query") == "회사003"; },
      [](const kit::RecordedRequest&) { return kit::Reply::status_only(429); });
  const auto counts = run(ids);
  EXPECT_EQ(counts.errors, 1);
  // The date is written out here and has to stay equal to kit::kRunDate.
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE light_count = 1 AND last_light = '2026-11-02'"),
            std::to_string(counts.checked));
  EXPECT_EQ(cache.size(), static_cast<std::size_t>(counts.checked));
  EXPECT_EQ(company_row(con, ids[2]).light_count, 0);
}

// Naver out of reach: a failed search is an error of its company, whose row and dates stay; a
// few failures in a row stop the command instead of moving every company ahead.
TEST_F(LightCheckTest, UnreachableNaverCountsErrorsAndLeavesTheCompaniesAlone) {
  std::string dead;
  {
    // The fake lives just long enough to give an address; once it is gone nothing answers there.
    FakeNaver gone;
    dead = gone.base_url();
  }
  // Two failures are too few to stop the run, so they come back as errors. Six are enough, with
  // one worker as well as with four.
  struct Case {
    int companies;
    int workers;
    bool stops;
  } cases[] = {{2, 2, false}, {6, 1, true}, {6, 4, true}};
  for (const auto& c : cases) {
    kit::TempDir here;
    SQLite::Database db(store::connect(here.path() / "companies.db"));
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= c.companies; ++i)
      ids.push_back(add_company(db, fmt::format("회사{:03}", i), {{"ceo", kCeo}}));
    // A new client and a new ledger for each case keep the failures of one from touching the next.
    sources::NaverClient down("id", "secret", dead, 10, 5, time.clock());
    cfg.light_workers = c.workers;
    std::vector<store::Company> due;
    for (auto id : ids) due.push_back(company_row(db, id));
    pipeline::SearchCache none;
    if (c.stops) {
      EXPECT_THROW(pipeline::light_check(db, app::light_options(cfg), down, due, kRunDate, none),
                   util::OrderlyStop)
          << c.companies << "/" << c.workers;
    } else {
      const auto counts = pipeline::light_check(db, app::light_options(cfg), down, due, kRunDate, none);
      EXPECT_EQ(counts.checked, 0);
      EXPECT_EQ(counts.errors, c.companies);
    }
    // Checked after the exception as well as after a normal return: neither way may a failed
    // search use up a check or move the next date.
    for (auto id : ids) {
      const auto row = company_row(db, id);
      EXPECT_EQ(row.light_count, 0) << row.name;
      EXPECT_EQ(row.next_check, kRunDate) << row.name;
      EXPECT_EQ(row.last_light, "") << row.name;
    }
    EXPECT_TRUE(none.empty());
  }
}

TEST_F(LightCheckTest, RejectedKeyStopsTheCommand) {
  // The client sends "id" and "secret", so the fake refuses it. One refusal is enough to stop,
  // unlike an unreachable server, because the following companies would send the same keys.
  naver_fake.require_keys("other", "keys");
  const auto id = company("가나다소프트");
  EXPECT_THROW(run({id}), util::OrderlyStop);
  EXPECT_EQ(company_row(con, id).light_count, 0);
}

// An engine whose scan fails (or counts its scans); requests are not used here.
class ScanEngine final : public judging::Engine {
 public:
  explicit ScanEngine(bool fail) : fail_(fail) {}
  using Engine::request;
  using Engine::scan;
  records::AnswerEnvelope request(const records::ReducedCompany&, const records::Evidence&,
                                  const records::Options&, const records::SharedTable&, bool,
                                  const std::optional<records::AiResult>&) override {
    // A light check has no use for full judgements, so a call to this would show itself as an
    // error.
    throw std::logic_error("not used");
  }
  records::ScanAnswer scan(const records::ReducedCompany&, const records::Evidence&) override {
    // Counted before the throw, so a scan that fails is still seen as attempted.
    ++scans;
    if (fail_) throw std::runtime_error("scan broke");
    return {};
  }
  std::int64_t input_tokens() const override { return 0; }
  std::int64_t output_tokens() const override { return 0; }
  // Atomic because the check runs with several workers and a scan may be called from their
  // threads.
  std::atomic<int> scans{0};

 private:
  bool fail_;
};

TEST_F(LightCheckTest, FailingOrDisabledScanStillAppliesTheSearch) {
  kit::LogCapture log;
  const auto a = company("가나다소프트");
  web("가나다소프트", {{"가나다소프트", "https://a.example/", std::string("가나다소프트 ") + kAddress}});
  ScanEngine failing(true);
  auto counts = run({a}, &failing);
  EXPECT_EQ(counts.checked, 1);
  // A broken scan is no error of the company: the search result is still applied and the address
  // flagged. The log gets the kind of exception.
  EXPECT_EQ(counts.errors, 0);
  EXPECT_EQ(counts.flagged, 1);
  EXPECT_EQ(log.count("[WARNING] 검색 결과 점검 실패(가나다소프트): runtime_error"), 1);

  ScanEngine disabled(false);
  disabled.disable("점검 실패");
  const auto b = company("라마바상사");
  counts = run({b}, &disabled);
  EXPECT_EQ(counts.checked, 1);
  // This engine would count a scan without failing, so zero shows that a disabled engine is not
  // asked at all.
  EXPECT_EQ(disabled.scans.load(), 0);
  EXPECT_EQ(company_row(con, b).light_count, 1);
}

TEST_F(LightCheckTest, ProgressEveryFiftyCompanies) {
  cfg.light_workers = 4;
  kit::LogCapture log;
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 120; ++i) ids.push_back(add_company(con, fmt::format("업체{:03}", i)));
  const auto counts = run(ids);
  EXPECT_EQ(counts.checked, 120);
  EXPECT_EQ(log.count("[INFO] 가벼운 확인 진행: 50/120"), 1);
  EXPECT_EQ(log.count("[INFO] 가벼운 확인 진행: 100/120"), 1);
  // Lines appear at 50 and 100 only; 120 is no multiple of 50, so the end of the run adds none.
  EXPECT_EQ(log.count("가벼운 확인 진행"), 2);
  EXPECT_EQ(scalar(con, "SELECT COUNT(*) FROM companies WHERE light_count = 1"), "120");
}

TEST(LightCheckLinks, ComparedLinksInOrderWithoutEmptiesOrRepeats) {
  pipeline::SearchResult r;
  records::SearchItem a, b, c, d;
  a.link = "https://www.x.example/a/";
  b.link = "";
  c.link = "http://x.example/a";
  d.link = "https://y.example/";
  d.kind = "local";
  r.web = {a, b, c};
  r.local = {d};
  EXPECT_EQ(pipeline::detail::compared_links(r), (std::vector<std::string>{"x.example/a", "y.example"}));
}

}  // namespace
}  // namespace telvane
