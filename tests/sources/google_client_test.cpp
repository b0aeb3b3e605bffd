/*
 * Exercises a Google search client at two levels. The parsing, counting and merging helpers are
 * fed JSON directly, while the client itself talks to a fake service and takes its time from a
 * recording clock, so pauses can be compared as plain numbers. A client test scripts the fake's
 * replies first, then searches, then reads the returned items, the client's counters and the
 * requests the fake recorded. Two budgets run through the client tests: a cap on searches per
 * client, and a deadline for turning intermediate goto links into real ones.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/fake_google.h"
#include "kit/log_capture.h"
#include "kit/recording_clock.h"
#include "sources/google.h"

namespace telvane {
namespace {

using kit::FakeGoogle;
using kit::LogCapture;
using kit::RecordingClock;
using kit::Reply;
using nlohmann::json;
using sources::GoogleClient;
using sources::is_goto;

// Both links count as intermediate for is_goto but differ in host and query, so a lookup by URL
// can tell one from the other.
const char* const kGoto1 = "https://www.google.com/goto?url=abc1";
const char* const kGoto2 = "https://google.co.kr/goto?url=abc2";

// Builds three organic results: index 0 has a direct link, indexes 1 and 2 have intermediate ones.
// Tests that use it therefore expect goto_seen to be 2 and look for changes at items[1] and
// items[2]. The bold tags in the first title are there to be stripped by the parser.
std::string answer_with_gotos() {
  json a = {
      {"searchParameters", {{"q", "가나다"}}},
      {"organic",
       {{{"title", "가나다 <b>상사</b>"}, {"link", "https://ganada.example/"}, {"snippet", "회사 소개"}},
        {{"title", "가나다 연락처"}, {"link", kGoto1}, {"snippet", "전화 02-123-4567"}},
        {{"title", "가나다 지도"}, {"link", kGoto2}, {"snippet", "오시는 길"}}}}};
  return a.dump();
}

// A URL matches when it has an http or https scheme, a host of google plus a country or com ending
// with an optional www, and a path beginning with /goto. Letter case in scheme and host does not
// matter. Another subdomain, a longer host that merely contains google.com, or a missing scheme
// makes it false.
TEST(IsGotoTest, TableOfUrls) {
  struct Case {
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"https://www.google.com/goto?url=x", true},
      {"http://google.co.kr/goto", true},
      {"https://google.de/goto/abc", true},
      {"HTTPS://WWW.GOOGLE.COM/goto?x=1", true},
      {"https://www.google.com/url?q=x", false},
      {"https://www.google.com/", false},
      {"ftp://google.com/goto", false},
      {"https://maps.google.com/goto", false},
      {"https://google.com.evil.example/goto", false},
      {"https://notgoogle.com/goto", false},
      {"google.com/goto", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_goto(c.url), c.expected) << c.url;
}

// Items come out as panel, organic results, then places. The organic entry without a link is
// dropped, so one panel, two of three organic results and one place give four items.
TEST(GoogleParseTest, KnowledgePanelOrganicAndPlacesInOrder) {
  json answer = {{"knowledgeGraph",
                  {{"title", "가나다상사"},
                   {"type", "소프트웨어 회사"},
                   {"description", "서울의 회사"},
                   {"phoneNumber", "02-555-1234"},
                   {"address", "서울 강남구 테헤란로 1"},
                   {"attributes", {{"설립", "2001년"}}},
                   {"website", "https://ganada.example"}}},
                 {"organic",
                  {{{"title", "가나다 &amp; 소개"},
                    {"link", "https://ganada.example/about"},
                    {"snippet", "소개 글"},
                    {"attributes", {{"전화", "02-555-1234"}}}},
                   {{"title", "링크 없음"}, {"snippet", "버려짐"}},
                   {{"title", "중간 링크"}, {"link", kGoto1}, {"snippet", "요약"}}}},
                 {"places",
                  {{{"title", "가나다상사"},
                    {"address", "서울 강남구"},
                    {"phoneNumber", "02-555-1234"},
                    {"category", "회사"},
                    {"website", kGoto2}}}}};
  auto items = sources::detail::parse_google_answer(answer);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "가나다상사 (구글 정보상자)");
  EXPECT_EQ(items[0].link, "https://ganada.example");
  // The panel's type and description come first without labels, phone and address carry their JSON
  // key as label, attributes follow as name and value, and the website closes the text.
  EXPECT_EQ(
      items[0].description,
      "소프트웨어 회사 서울의 회사 phoneNumber: 02-555-1234 address: 서울 강남구 테헤란로 1 설립: 2001년 "
      "홈페이지: https://ganada.example");
  // HTML entities in titles are decoded, and an organic result's attributes are appended to its
  // snippet.
  EXPECT_EQ(items[1].title, "가나다 & 소개");
  EXPECT_EQ(items[1].description, "소개 글 전화: 02-555-1234");
  // The flag is optional: a direct link leaves it unset instead of setting it to false.
  EXPECT_FALSE(items[1].unresolved.has_value());
  // An intermediate link is never handed on as the item's link. It is blanked, and the flag
  // records that a real address is still owed.
  EXPECT_EQ(items[2].link, "");
  EXPECT_EQ(items[2].unresolved, std::optional<bool>(true));
  EXPECT_EQ(items[3].title, "가나다상사 (구글 지도)");
  EXPECT_EQ(items[3].link, "");
  EXPECT_EQ(items[3].description, "서울 강남구 02-555-1234 회사");
  for (const auto& i : items) {
    EXPECT_EQ(i.kind, "web");
    EXPECT_EQ(i.src.value_or(""), "google");
  }
  // The answer holds two goto links, but the one in the place's website is not counted; the
  // organic one is.
  EXPECT_EQ(sources::detail::count_goto(answer), 1);
}

// The panel's website obeys the same blanking rule as organic links, and the item itself is kept.
// A panel without a title gives no item at all, even when it has other fields.
TEST(GoogleParseTest, KnowledgePanelWithIntermediateWebsiteHasEmptyLink) {
  json answer = {{"knowledgeGraph", {{"title", "가나다"}, {"website", kGoto1}}}};
  auto items = sources::detail::parse_google_answer(answer);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].link, "");
  json untitled = {{"knowledgeGraph", {{"type", "회사"}}}};
  EXPECT_TRUE(sources::detail::parse_google_answer(untitled).empty());
}

// merge_resolve takes new links either from an organic list of the same order or from a list that
// maps an old link to its resolved one. It edits the answer in place and returns how many links
// changed. In the first row index 1 gets a real link while index 2 is offered kGoto2 again, so the
// result is 1.
TEST(GoogleMergeTest, ByPositionByMapAndNeverToAnotherIntermediate) {
  struct Case {
    const char* what;
    json resolved;
    std::vector<std::string> links;
    // Counts real replacements only: the direct link at index 0 and an empty resolved value add
    // nothing.
    int replaced;
  };
  const Case cases[] = {
      {"organic by position",
       {{"organic",
         {{{"link", "https://ganada.example/"}}, {{"link", "https://real1.example"}}, {{"link", kGoto2}}}}},
       {"https://ganada.example/", "https://real1.example", kGoto2},
       1},
      {"results map with url/resolvedUrl",
       {{"results", {{{"url", kGoto2}, {"resolvedUrl", "https://real2.example"}}}}},
       {"https://ganada.example/", kGoto1, "https://real2.example"},
       1},
      {"links map with link/resolved",
       {{"links",
         {{{"link", kGoto1}, {"resolved", "https://real1.example"}}, {{"link", kGoto2}, {"resolved", ""}}}}},
       {"https://ganada.example/", "https://real1.example", kGoto2},
       1},
      {"nothing usable", {{"message", "later"}}, {"https://ganada.example/", kGoto1, kGoto2}, 0},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each row, because the merge changes the answer and a link replaced in one
    // row would spoil the next.
    json answer = json::parse(answer_with_gotos());
    EXPECT_EQ(sources::detail::merge_resolve(answer, c.resolved), c.replaced) << c.what;
    std::vector<std::string> links;
    for (const auto& r : answer["organic"]) links.push_back(r["link"].get<std::string>());
    EXPECT_EQ(links, c.links) << c.what;
  }
}

// Holds the fake service and the clock that the clients from make() use. GoogleTest builds a new
// fixture for each test, so recorded requests and pauses start empty. A client is a local of the
// test body and is gone before these members are destroyed.
class GoogleClientTest : public ::testing::Test {
 protected:
  // The defaults give a cap too high to matter here and leave resolving off, so a test names just
  // the limits it is about. resolve_wait is the longest time resolving may take and has no effect
  // while resolve is false.
  std::unique_ptr<GoogleClient> make(int max_calls = 1000, bool resolve = false, double resolve_wait = 35) {
    return std::make_unique<GoogleClient>("serper-key", max_calls, 15, 5, resolve, resolve_wait,
                                          google.base_url(), clock);
  }
  FakeGoogle google;
  RecordingClock clock;
};

// Pins down the request itself: method, key header, content type and body, with num taken from the
// second argument of search. Bodies are compared as parsed JSON, so key order is irrelevant.
TEST_F(GoogleClientTest, SearchSendsTheWireFormat) {
  google.search_answer("가나다 상사", answer_with_gotos());
  auto client = make();
  auto items = client->search("가나다 상사", 7);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "가나다 상사");
  // Intermediate links are counted even though resolving is off.
  EXPECT_EQ(client->goto_seen(), 2);
  EXPECT_EQ(client->calls(), 1);
  auto reqs = google.requests(kit::kGoogleSearchPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].header("X-API-KEY"), "serper-key");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(reqs[0].body), (json{{"q", "가나다 상사"}, {"gl", "kr"}, {"hl", "ko"}, {"num", 7}}));
  EXPECT_EQ(google.count(kit::kGoogleResolvePath), 0u);  // resolve is off
}

// With a cap of 2 the third search returns empty, sends no request and leaves calls() at 2. It
// also switches the client off, which is when the warning and the info line are logged.
TEST_F(GoogleClientTest, CapStopsTheClientWithoutReachingTheService) {
  LogCapture log;
  auto client = make(2);
  client->search("a");
  client->search("b");
  EXPECT_TRUE(client->search("c").empty());
  EXPECT_EQ(google.count(), 2u);
  EXPECT_EQ(client->calls(), 2);
  EXPECT_TRUE(client->disabled());
  EXPECT_EQ(client->disabled_reason(), "이번 실행 상한(2회) 도달");
  EXPECT_EQ(log.count("[WARNING] 구글 검색 중단: 이번 실행 상한(2회) 도달 (네이버 검색으로만 계속합니다)"),
            1);
  EXPECT_EQ(log.count("[INFO] 구글 검색: 이번 실행 상한(2회) 도달 - 나머지 업체는 네이버만 사용"), 1);
  EXPECT_TRUE(client->search("d").empty());
  EXPECT_EQ(log.count("구글 검색 중단"), 1);  // the first stop only
}

TEST_F(GoogleClientTest, EachSearchTellsWhetherItSpentACallEvenUnderConcurrency) {
  // Eight threads race for a cap of three: exactly the three searches that got a slot say so,
  // whatever the shared counter did meanwhile.
  auto client = make(3);
  // Atomic because the eight threads may add to it at the same moment.
  std::atomic<int> spent_count{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Starts as true so that search has to write false for the five refused searches. Were the
      // argument left untouched, the total would be 8 instead of 3.
      bool spent = true;
      client->search("q" + std::to_string(i), 10, spent);
      if (spent) ++spent_count;
    });
  // The counters are final only after every thread has been joined.
  for (auto& t : threads) t.join();
  EXPECT_EQ(spent_count.load(), 3);
  EXPECT_EQ(client->calls(), 3);
  EXPECT_EQ(google.count(kit::kGoogleSearchPath), 3u);
}

// The first search goes out at once and the next two wait, so three searches leave two sleeps of
// 0.2 seconds. The tight tolerance works because the intervals are computed from the recording
// clock.
TEST_F(GoogleClientTest, SearchesAreSpacedByTheInterval) {
  auto client = make();
  for (int i = 0; i < 3; ++i) client->search("q");
  auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 2u);
  for (double s : sleeps) EXPECT_NEAR(s, 0.2, 1e-9);
}

// One row of the status table: what the service replies and what a single search must then do.
struct StatusCase {
  const char* name;
  // Served in order. When the client asks more often than there are replies, the last one repeats,
  // which lets a single 503 stand for a service that stays busy.
  std::vector<Reply> replies;
  std::size_t items;
  std::vector<double> pauses;
  // Requests that reach the fake, retries included, as opposed to calls(), which stays at 1.
  std::size_t requests;
  const char* reason;   // disabled reason prefix, or nullptr when the client stays on
  const char* warning;  // expected warning, or nullptr
};

class GoogleStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Each row gets its own fake, clock and client, so a client switched off by one row cannot affect
// another.
TEST_P(GoogleStatusTest, StatusesAndRetries) {
  const auto& c = GetParam();
  LogCapture log;
  FakeGoogle google;
  RecordingClock clock;
  GoogleClient client("k", 10, 15, 5, false, 35, google.base_url(), clock);
  google.search_sequence(c.replies);
  EXPECT_EQ(client.search("가나다").size(), c.items);
  EXPECT_EQ(clock.long_sleeps(), c.pauses);
  EXPECT_EQ(google.count(), c.requests);
  EXPECT_EQ(client.calls(), 1);  // one slot however many attempts
  if (c.reason) {
    EXPECT_TRUE(client.disabled());
    // rfind with position 0 tests for a prefix, since the credit reasons go on after the part
    // listed in the table.
    EXPECT_EQ(client.disabled_reason().rfind(c.reason, 0), 0u) << client.disabled_reason();
    EXPECT_TRUE(client.search("again").empty());
    // The count has not moved, so the second search was turned away before any request was made.
    EXPECT_EQ(google.count(), c.requests);
  } else {
    EXPECT_FALSE(client.disabled());
  }
  if (c.warning) {
    EXPECT_EQ(log.count(c.warning), 1) << log.text();
  }
}

const std::string kOneResult = R"({"organic":[{"title":"t","link":"https://a.example","snippet":"s"}]})";

// 401 and 403 switch the client off, and so does a 400 whose message mentions credit in any letter
// case; a 400 without it is only logged. None of these is retried. 429, 500 and 503 are retried up
// to three requests, with pauses growing by 3: busyThenOk waits 3 after the 429 and 6 after the
// 500, then succeeds. GoogleTest needs the row names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, GoogleStatusTest,
    ::testing::Values(StatusCase{"unauthorized",
                                 {Reply::json(R"({"message":"Unauthorized."})", 401)},
                                 0,
                                 {},
                                 1,
                                 "인증 실패 - .env의 SERPER_API_KEY를 확인하세요",
                                 nullptr},
                      StatusCase{"forbidden",
                                 {Reply::json("{}", 403)},
                                 0,
                                 {},
                                 1,
                                 "인증 실패 - .env의 SERPER_API_KEY를 확인하세요",
                                 nullptr},
                      StatusCase{"creditsGone402",
                                 {Reply::json(R"({"message":"Not enough Credits left"})", 402)},
                                 0,
                                 {},
                                 1,
                                 "크레딧 소진 - ",
                                 nullptr},
                      StatusCase{"creditsGone400",
                                 {Reply::json(R"({"message":"No CREDIT"})", 400)},
                                 0,
                                 {},
                                 1,
                                 "크레딧 소진 - ",
                                 nullptr},
                      StatusCase{"badRequest",
                                 {Reply::json(R"({"message":"bad query"})", 400)},
                                 0,
                                 {},
                                 1,
                                 nullptr,
                                 "[WARNING] 구글 검색 오류 HTTP 400: {\"message\":\"bad query\"}"},
                      StatusCase{"busyThenOk",
                                 {Reply::json("{}", 429), Reply::json("{}", 500), Reply::json(kOneResult)},
                                 1,
                                 {3, 6},
                                 3,
                                 nullptr,
                                 nullptr},
                      StatusCase{"alwaysBusy", {Reply::json("{}", 503)}, 0, {3, 6, 9}, 3, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed connection is retried with shorter pauses than a busy status, uses one slot of the cap
// and does not switch the client off.
TEST(GoogleNetworkTest, TransportFailuresCostOneSlotAndPauseTwoFourSix) {
  LogCapture log;
  RecordingClock clock;
  std::string base;
  {
    // The fake lives only inside this block. Its address is copied out first, so afterwards base
    // names a port where nobody listens.
    FakeGoogle gone;
    base = gone.base_url();
  }
  GoogleClient client("k", 10, 2, 5, false, 35, base, clock);
  EXPECT_TRUE(client.search("가나다").empty());
  EXPECT_EQ(clock.long_sleeps(), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(client.calls(), 1);
  EXPECT_FALSE(client.disabled());
  EXPECT_EQ(log.count("[WARNING] 구글 검색 접속 실패(ConnectionError) 가나다, 재시도 "), 3) << log.text();
}

// A 200 reply that is not JSON raises an exception out of search instead of passing for an empty
// result.
TEST_F(GoogleClientTest, NonJsonSuccessIsNotSwallowed) {
  google.search_sequence({Reply::text("<html>oops</html>")});
  auto client = make();
  EXPECT_ANY_THROW(client->search("q"));
}

// The resolve reply lists links in the order of the search answer, so items 1 and 2 receive theirs
// by position. The merge must happen before the items are built, or the links would already be
// blank.
TEST_F(GoogleClientTest, ResolveReplacesIntermediateLinks) {
  google.search_sequence({Reply::json(answer_with_gotos())});
  json resolved = {{"organic",
                    {{{"link", "https://ganada.example/"}},
                     {{"link", "https://contact.example/"}},
                     {{"link", "https://map.example/"}}}}};
  google.resolve_sequence({Reply::json(resolved.dump())});
  auto client = make(10, true);
  auto items = client->search("가나다");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].link, "https://contact.example/");
  EXPECT_FALSE(items[1].unresolved.has_value());
  EXPECT_EQ(items[2].link, "https://map.example/");
  EXPECT_EQ(client->goto_seen(), 2);
  EXPECT_EQ(client->goto_resolved(), 2);
  // Lists the reply's top-level keys and its retryAfter, with 없음 standing for an absent value.
  EXPECT_EQ(client->last_resolve_info(), "응답 키: organic retryAfter=없음");
  auto reqs = google.requests(kit::kGoogleResolvePath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-API-KEY"), "serper-key");
  EXPECT_EQ(json::parse(reqs[0].body), json::parse(answer_with_gotos()));  // the whole answer is sent
}

// The first resolve reply has no results and asks for 5 seconds. That fits into the 35 allowed, so
// the client pauses for 5 and asks again.
TEST_F(GoogleClientTest, ResolveWaitsForRetryAfterWithinTheDeadline) {
  google.search_sequence({Reply::json(answer_with_gotos())});
  json later = {{"results", json::array()}, {"retryAfter", 5}};
  json done = {{"results",
                {{{"link", kGoto1}, {"resolved", "https://one.example"}},
                 {{"link", kGoto2}, {"resolved", "https://two.example"}}}}};
  google.resolve_sequence({Reply::json(later.dump()), Reply::json(done.dump())});
  auto client = make(10, true, 35);
  auto items = client->search("가나다");
  EXPECT_EQ(google.count(kit::kGoogleResolvePath), 2u);
  EXPECT_EQ(clock.long_sleeps(), (std::vector<double>{5}));
  EXPECT_EQ(items[1].link, "https://one.example");
  EXPECT_EQ(client->goto_resolved(), 2);
  // Describes the last reply: the retryAfter of the first one no longer shows.
  EXPECT_EQ(client->last_resolve_info(), "응답 키: results retryAfter=없음");
}

// Waiting 30 seconds would overrun the 10 allowed, so the client gives up at once, without a pause
// or a second request, and the items keep their blank links.
TEST_F(GoogleClientTest, ResolveDoesNotWaitPastTheDeadline) {
  google.search_sequence({Reply::json(answer_with_gotos())});
  google.resolve_sequence({Reply::json(R"({"retryAfter":30,"organic":[]})")});
  auto client = make(10, true, 10);
  auto items = client->search("가나다");
  EXPECT_EQ(google.count(kit::kGoogleResolvePath), 1u);
  EXPECT_TRUE(clock.long_sleeps().empty());
  EXPECT_EQ(items[1].link, "");
  EXPECT_EQ(items[1].unresolved, std::optional<bool>(true));
  // The keys appear in alphabetical order, not in the order sent, because nlohmann::json sorts
  // object keys.
  EXPECT_EQ(client->last_resolve_info(), "응답 키: organic, retryAfter retryAfter=30");
}

// Resolving is an extra: when it fails, search still returns all three items. An HTTP error raises
// resolve_errors, while an unreadable body leaves it at 0 and shows up just in the info text.
TEST_F(GoogleClientTest, ResolveFailuresKeepTheBlankLinks) {
  struct Case {
    Reply reply;
    int errors;
    std::string info;
  };
  const Case cases[] = {
      {Reply::json(R"({"message":"server down"})", 500), 1, "HTTP 500: {\"message\":\"server down\"}"},
      {Reply::text("not json"), 0, "응답 해석 실패"},
  };
  for (const auto& c : cases) {
    // A new fake and client per row, so the counters start from zero each time.
    FakeGoogle g;
    g.search_sequence({Reply::json(answer_with_gotos())});
    g.resolve_sequence({c.reply});
    GoogleClient client("k", 10, 15, 5, true, 35, g.base_url(), clock);
    auto items = client.search("가나다");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].link, "");
    EXPECT_EQ(client.resolve_errors(), c.errors);
    EXPECT_EQ(client.last_resolve_info(), c.info);
    EXPECT_EQ(client.goto_resolved(), 0);
  }
}

}  // namespace
}  // namespace telvane
