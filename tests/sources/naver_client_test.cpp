/*
 * Drives NaverClient against a fake search service and checks what it sends, what it returns and
 * how it reacts to bad answers. A test scripts replies first, calls web() or local(), then
 * compares the result with the fake's request log, the client's calls() counter and the captured
 * warnings. Waits go through a clock handed to the client, so pauses are compared as plain
 * numbers; only the last throttle test runs on the system clock. A failure ends in an empty list,
 * an exception for that search, or an OrderlyStop for the whole command.
 */
#include <algorithm>
#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "kit/fake_naver.h"
#include "kit/log_capture.h"
#include "kit/recording_clock.h"
#include "sources/naver.h"
#include "util/errors.h"
#include "util/utf8.h"

namespace telvane {
namespace {

using kit::FakeNaver;
using kit::LogCapture;
using kit::RecordingClock;
using kit::Reply;
using sources::NaverClient;

// An address where nothing listens: every request fails without an answer.
std::string dead_base_url() {
  std::string url;
  {
    // The inner block destroys the service before its address is handed out, so the URL is read
    // while it still lives.
    kit::FakeService gone;
    url = gone.base_url();
  }
  return url;
}

// Members are built in declaration order: the client's initializer calls naver.base_url() and
// takes clock, so both must stay declared above it.
class NaverClientTest : public ::testing::Test {
 protected:
  FakeNaver naver;
  RecordingClock clock;
  // The extra slash checks how base and path are joined, because the tests look requests up under
  // the exact path constants.
  NaverClient client{"my-id", "my-secret", naver.base_url() + "/", 10, 10, clock};
};

TEST_F(NaverClientTest, WebRequestCarriesKeysAndQueryAndCleansItems) {
  // The first item carries bold tags, an escaped ampersand and a double space, to be removed,
  // decoded and collapsed. The second has no link and must still be kept.
  naver.web_answer("한빛소프트 서울", {{"<b>한빛소프트</b> &amp; 파트너스", "https://hanbit.example/a",
                                        "대표전화  02-123-4567 <b>안내</b>"},
                                       {"둘째", "", "설명"}});
  auto items = client.web("한빛소프트 서울");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "한빛소프트 & 파트너스");
  EXPECT_EQ(items[0].link, "https://hanbit.example/a");
  EXPECT_EQ(items[0].description, "대표전화 02-123-4567 안내");
  EXPECT_EQ(items[0].kind, "web");
  EXPECT_FALSE(items[0].road_address.has_value());
  EXPECT_EQ(items[1].link, "");

  auto reqs = naver.requests(kit::kNaverWebPath);
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.param("query"), "한빛소프트 서울");
  EXPECT_EQ(r.param("display"), "10");
  EXPECT_EQ(r.param("start"), "1");
  EXPECT_EQ(r.param("format"), "json");
  EXPECT_EQ(r.header("X-NCP-APIGW-API-KEY-ID"), "my-id");
  EXPECT_EQ(r.header("X-NCP-APIGW-API-KEY"), "my-secret");
  EXPECT_EQ(client.calls(), 1);
}

TEST_F(NaverClientTest, LocalCapsDisplayAtFiveAndKeepsAddresses) {
  naver.local_answer("가나다 강남구",
                     {{"<b>가나다</b> 본점", "http://ganada.example", "서울특별시 강남구 역삼동 1",
                       "서울특별시 강남구 테헤란로 1", "음식점&gt;한식", ""}});
  auto items = client.local("가나다 강남구", 10);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "local");
  EXPECT_EQ(items[0].title, "가나다 본점");
  EXPECT_EQ(items[0].category.value_or("?"), "음식점>한식");
  EXPECT_EQ(items[0].address.value_or("?"), "서울특별시 강남구 역삼동 1");
  EXPECT_EQ(items[0].road_address.value_or("?"), "서울특별시 강남구 테헤란로 1");
  auto reqs = naver.requests(kit::kNaverLocalPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].param("display"), "5");
  EXPECT_EQ(reqs[0].param("format"), "json");
  EXPECT_EQ(reqs[0].param("query"), "가나다 강남구");
}

TEST_F(NaverClientTest, AnswerWithoutItemsListIsEmpty) {
  naver.web_sequence({Reply::json(R"({"total":0})")});
  EXPECT_TRUE(client.web("x").empty());
}

// One run of replies and its expected outcome. quota_error is tested before unavailable, and items
// is compared only when neither is set. calls counts attempts, retries included.
struct LadderCase {
  const char* name;
  std::vector<int> statuses;
  bool quota_error;
  std::size_t items;
  std::vector<double> pauses;
  int calls;
  const char* warning;       // a warning expected in the log, or nullptr
  bool unavailable = false;  // the search fails as a whole (NaverUnavailable)
};

class NaverLadderTest : public ::testing::TestWithParam<LadderCase> {};

TEST_P(NaverLadderTest, RetriesPausesAndCounts) {
  const auto& c = GetParam();
  LogCapture log;
  FakeNaver naver;
  RecordingClock clock;
  NaverClient client("id", "secret", naver.base_url(), 10, 10, clock);
  std::vector<Reply> replies;
  // One reply is used per attempt. Statuses other than 200 share one error body, which the
  // expected quota message and warnings quote.
  for (int s : c.statuses)
    replies.push_back(s == 200 ? Reply::json(FakeNaver::web_body({{"t", "http://a.example", "d"}}))
                               : Reply::json(R"({"errorMessage":"limit"})", s));
  naver.web_sequence(replies);

  if (c.quota_error) {
    // Caught by hand to compare the message. FAIL() returns from the test without throwing, so a
    // search that ends normally is reported here.
    try {
      client.web("질의");
      FAIL() << "no quota error";
    } catch (const sources::NaverQuotaExceeded& e) {
      EXPECT_EQ(std::string(e.what()), "네이버 호출 한도 초과(429): {\"errorMessage\":\"limit\"}");
    }
  } else if (c.unavailable) {
    try {
      client.web("질의");
      FAIL() << "no failure";
    } catch (const sources::NaverUnavailable& e) {
      EXPECT_EQ(std::string(e.what()),
                "네이버 검색 실패(HTTP " + std::to_string(c.statuses.back()) + "): 질의");
    }
  } else {
    EXPECT_EQ(client.web("질의").size(), c.items);
  }
  EXPECT_EQ(clock.long_sleeps(), c.pauses);
  EXPECT_EQ(client.calls(), c.calls);
  EXPECT_EQ(naver.count(kit::kNaverWebPath), static_cast<std::size_t>(c.calls));
  if (c.warning) {
    EXPECT_EQ(log.count(c.warning), 1) << log.text();
  }
}

// A 429 is retried after 5 and then 10 seconds; a third one raises the quota error with no further
// pause. Server errors wait 3 seconds times the attempt number, and the fourth failure still waits
// its 12 before the search gives up. 404 and 400 are not retried: 404 fails the search, while 400
// gives an empty list and a warning. The case names become test names, so they must hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Statuses, NaverLadderTest,
    ::testing::Values(LadderCase{"three429", {429, 429, 429}, true, 0, {5, 10}, 3, nullptr},
                      LadderCase{"twice429ThenOk", {429, 429, 200}, false, 1, {5, 10}, 3, nullptr},
                      LadderCase{"serverErrorThenOk", {503, 200}, false, 1, {3}, 2, nullptr},
                      LadderCase{"serverErrorsGiveUp",
                                 {500, 502, 500, 503},
                                 false,
                                 0,
                                 {3, 6, 9, 12},
                                 4,
                                 "[WARNING] 네이버 호출 반복 실패: 질의",
                                 true},
                      LadderCase{"notFoundAtOnce",
                                 {404},
                                 false,
                                 0,
                                 {},
                                 1,
                                 "[WARNING] 네이버 응답 404: {\"errorMessage\":\"limit\"} (query=질의)",
                                 true},
                      LadderCase{"badRequestIsEmpty",
                                 {400},
                                 false,
                                 0,
                                 {},
                                 1,
                                 "[WARNING] 네이버 응답 400: {\"errorMessage\":\"limit\"} (query=질의)"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no HTTP answer the pause is 2 seconds times the attempt number, also after the fourth and
// last attempt.
TEST(NaverNetworkTest, NetworkFailuresPauseTwoFourSixEightThenGiveUp) {
  LogCapture log;
  RecordingClock clock;
  NaverClient client("id", "secret", dead_base_url(), 10, 5, clock);
  EXPECT_THROW(client.web("없는곳"), sources::NaverUnavailable);
  EXPECT_EQ(clock.long_sleeps(), (std::vector<double>{2, 4, 6, 8}));
  EXPECT_EQ(client.calls(), 4);
  EXPECT_EQ(log.count("[WARNING] 네이버 호출 실패(ConnectionError) 없는곳, 재시도 "), 4) << log.text();
  EXPECT_EQ(log.count("재시도 4"), 1);
  EXPECT_EQ(log.count("[WARNING] 네이버 호출 반복 실패: 없는곳"), 1);
}

// A service out of reach is no empty answer: each failed search fails, and a few in a row stop
// the command with the service named, without trying more.
TEST(NaverNetworkTest, FailedSearchesInARowStopTheCommandNamingTheService) {
  RecordingClock clock;
  const std::string base = dead_base_url();
  NaverClient client("id", "secret", base, 10, 5, clock);
  // Although it returns an empty list, this search counts as the first of three failures in a row.
  // The two web searches below are the second and third, which gives 3 x 4 = 12 attempts.
  EXPECT_TRUE(client.local("없는곳").empty());  // local search is a secondary source
  EXPECT_THROW(client.web("하나"), sources::NaverUnavailable);
  try {
    client.web("둘");
    FAIL() << "no stop";
  } catch (const util::OrderlyStop& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "[네이버 연결 오류] 네이버 검색(" + base +
            ")이 연달아 3번 응답하지 않아 작업을 멈춥니다 (마지막: 네이버 검색 실패(ConnectionError): 둘). "
            "인터넷 연결과 NAVER_BASE_URL 설정을 확인하세요. 확인하지 못한 업체는 날짜가 그대로여서 다음 "
            "실행 때 확인합니다.");
  }
  const int calls = client.calls();
  EXPECT_EQ(calls, 12);
  EXPECT_THROW(client.web("셋"), util::OrderlyStop);
  EXPECT_EQ(client.calls(), calls);  // nothing more was sent
}

// A search that meets only 503 uses up four replies, so eight of them make two failed searches,
// one short of the stop. The good reply for "3" has to clear that count; otherwise "4" would be
// the third failure and raise OrderlyStop.
TEST(NaverNetworkTest, AnAnswerInBetweenStartsTheCountAgain) {
  FakeNaver naver;
  RecordingClock clock;
  NaverClient client("id", "secret", naver.base_url(), 10, 5, clock);
  const Reply down = Reply::json("{}", 503);
  const Reply up = Reply::json(FakeNaver::web_body({{"t", "http://a.example", "d"}}));
  naver.web_sequence({down, down, down, down, down, down, down, down, up, down, down, down, down, down, down,
                      down, down, up});
  for (const char* q : {"1", "2"}) EXPECT_THROW(client.web(q), sources::NaverUnavailable) << q;
  EXPECT_EQ(client.web("3").size(), 1u);
  for (const char* q : {"4", "5"}) EXPECT_THROW(client.web(q), sources::NaverUnavailable) << q;
  EXPECT_EQ(client.web("6").size(), 1u);
}

TEST_F(NaverClientTest, RejectedKeyForWebStopsTheCommand) {
  naver.require_keys("other-id", "other-secret");
  try {
    client.web("q");
    FAIL() << "no stop";
  } catch (const util::OrderlyStop& e) {
    EXPECT_EQ(std::string(e.what()),
              "[네이버 인증 오류 401 {\"errorMessage\":\"Authentication failed\",\"errorCode\":\"024\"}] "
              "NAVER_CLIENT_ID/SECRET이 맞는지, 그 애플리케이션에 '웹문서' API가 들어 있는지 확인하세요.");
  }
  // Waiting cannot cure a rejected key, so there is one request, no retry and no pause of any
  // length.
  EXPECT_EQ(client.calls(), 1);
  EXPECT_TRUE(clock.sleeps().empty());
}

// The first search gets the 403, sets local_disabled() and logs the warning. "b" and "c" then
// return empty without a request, so the counters stay at 1 after three searches.
TEST(NaverLocalAuthTest, RejectedKeyForLocalSwitchesLocalOffOnce) {
  LogCapture log;
  FakeNaver naver;
  RecordingClock clock;
  NaverClient client("local-client-id", "local-client-secret", naver.base_url(), 10, 10, clock);
  naver.local_sequence({Reply::json("forbidden", 403)});
  EXPECT_FALSE(client.local_disabled());
  EXPECT_TRUE(client.local("a").empty());
  EXPECT_TRUE(client.local_disabled());
  EXPECT_TRUE(client.local("b").empty());
  EXPECT_TRUE(client.local("c").empty());
  EXPECT_EQ(naver.count(kit::kNaverLocalPath), 1u);
  EXPECT_EQ(client.calls(), 1);
  EXPECT_EQ(
      log.count(
          "[WARNING] 네이버 지역 검색 인증 실패(403 forbidden) → 오늘은 지역 검색 없이 진행합니다. API HUB "
          "애플리케이션에 '지역' API를 추가하세요."),
      1)
      << log.text();
  // Web search is not affected.
  EXPECT_TRUE(client.web("d").empty());
  EXPECT_EQ(naver.count(kit::kNaverWebPath), 1u);
}

TEST(NaverAuthErrorTest, TextIsStatusAndFirst200Characters) {
  std::string body(250, 'x');
  body.replace(0, 3, "가");  // multi-byte characters count as one
  sources::NaverAuthError e(403, body);
  std::string expected = "403 " + std::string(util::first_chars(body, 200));
  EXPECT_EQ(std::string(e.what()), expected);
  // One character of three bytes and 199 of one byte make 202 bytes. The expected text above also
  // uses first_chars(), so this checks the cut against a fixed number.
  EXPECT_EQ(util::first_chars(body, 200).size(), 3u + 199u);
}

// A service that echoes the sent keys in its error body, placed so that each key straddles the
// 200-character cut: no readable piece of a key may reach the error text or the log.
struct KeyAtTheCut {
  int status;
  const char* header;
};

class NaverKeyEchoTest : public ::testing::TestWithParam<KeyAtTheCut> {};

TEST_P(NaverKeyEchoTest, KeyCutAtTheEdgeLeavesNoReadablePrefix) {
  const std::string id = "id-0123456789abcdef";
  const std::string secret = "secret-0123456789abcdef";
  LogCapture log;
  FakeNaver naver;
  RecordingClock clock;
  NaverClient client(id, secret, naver.base_url(), 10, 10, clock);
  const std::string header = GetParam().header;
  const int status = GetParam().status;
  naver.route("GET", kit::kNaverWebPath, [&](const kit::RecordedRequest& request) {
    auto found = request.headers.find(header);
    std::string key = found == request.headers.end() ? std::string() : found->second;
    // A cut at 200 made before masking would keep 10 characters of the key, such as "secret-012".
    // Masked first, the body is 190 + 3 + 5 = 198 characters and fits whole.
    return Reply::text(std::string(190, 'x') + key + " tail", status);
  });
  std::string shown;
  // No FAIL() here: a 400 returns an empty list and shows the body only in the log, while 401 and
  // 429 throw. Both texts are searched together.
  try {
    client.web("q");
  } catch (const std::exception& e) {
    shown = e.what();
  }
  shown += log.text();
  for (const std::string& key : {id, secret})
    EXPECT_EQ(shown.find(key.substr(0, 5)), std::string::npos) << shown;
  // Proves that the key was really echoed: if the header were absent, there would be no *** after
  // the filler.
  EXPECT_NE(shown.find(std::string(190, 'x') + "***"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Statuses, NaverKeyEchoTest,
                         ::testing::Values(KeyAtTheCut{401, "X-NCP-APIGW-API-KEY"},
                                           KeyAtTheCut{400, "X-NCP-APIGW-API-KEY"},
                                           KeyAtTheCut{400, "X-NCP-APIGW-API-KEY-ID"},
                                           KeyAtTheCut{429, "X-NCP-APIGW-API-KEY"}));

TEST(NaverThrottleTest, IntervalFollowsRequestsPerSecond) {
  struct Case {
    int rps;
    double interval;
  };
  // Positive rates give 1/rps, so 4 gives 0.25. Zero and negative rates fall back to one request
  // per second, which also avoids a division by zero.
  for (Case c : {Case{10, 0.1}, Case{0, 1.0}, Case{-3, 1.0}, Case{1, 1.0}, Case{4, 0.25}}) {
    RecordingClock clock;
    NaverClient client("id", "secret", "http://127.0.0.1:1", c.rps, 10, clock);
    EXPECT_DOUBLE_EQ(client.min_interval(), c.interval) << c.rps;
  }
}

TEST(NaverThrottleTest, StartsAreSpacedOnTheClock) {
  FakeNaver naver;
  RecordingClock clock;
  // A rate of 0 means a 1.0 second interval. Three searches need only two waits, because the first
  // starts at once.
  NaverClient client("id", "secret", naver.base_url(), 0, 10, clock);
  for (int i = 0; i < 3; ++i) client.web("q");
  // The fake clock stands still between requests, so each later start waits the whole interval.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(client.calls(), 3);
}

TEST(NaverThrottleTest, TwentyRequestsFromFourThreadsTakeAtLeast1point9Seconds) {
  FakeNaver naver;
  util::SystemClock clock;
  NaverClient client("id", "secret", naver.base_url(), 10, 10, clock);
  // Each thread first opens its connection, so that connection set-up does not blur the
  // arrival times of the measured requests.
  double released = 0;
  // The completion function runs once, after the fourth thread arrives and before any is let go,
  // so the log is cleared and released is set while no measured request is under way. std::barrier
  // requires it to be noexcept.
  std::barrier warmed(4, [&naver, &clock, &released]() noexcept {
    naver.clear_log();
    released = clock.monotonic();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&client, &warmed, t] {
      client.web("warm" + std::to_string(t));
      warmed.arrive_and_wait();
      for (int i = 0; i < 5; ++i) client.web("q" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  const double finished = clock.monotonic();
  auto reqs = naver.requests(kit::kNaverWebPath);
  ASSERT_EQ(reqs.size(), 20u);
  // The fake's log was cleared after the warm-up but the client's counter was not: 4 warm-ups plus
  // 4 x 5 measured searches.
  EXPECT_EQ(client.calls(), 24);
  std::vector<double> arrivals;
  for (const auto& r : reqs) arrivals.push_back(r.arrival);
  std::sort(arrivals.begin(), arrivals.end());
  // Twenty starts 0.1 s apart span at least 1.9 s, and they all lie between the release of the
  // threads and the end of the last request, so that window is strictly 1.9 s or more. The arrival
  // times at the fake show the same span up to their own delivery jitter. An unthrottled client
  // gives a few milliseconds, a per-thread throttle about 0.5 s.
  EXPECT_GE(finished - released, 1.9);
  EXPECT_GE(arrivals.back() - arrivals.front(), 1.9 - 0.05);
}

}  // namespace
}  // namespace telvane
