// The judging-server client against a loopback fake server: what it sends, the health check,
// the three-attempt ladder, the failure streak, refusals, the daily cap, notices and reports.
// Pauses go through a fake clock, so no test waits through them.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "judging/remote_engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "store/db.h"

namespace telvane {
namespace {

using judging::RemoteEngine;
using judging::RemoteError;
using kit::FakeJudgeServer;
using kit::Reply;
using nlohmann::json;

// Gives equal records on each call, so a test can send one copy and compare the body with another.
records::Evidence evidence() {
  records::Evidence ev;
  ev.web.push_back(
      kit::web_item("가나상사 대표전화", "https://dir.example/gana", "가나상사 전화 02-555-1234"));
  return ev;
}

// An address where nothing listens any more.
std::string dead_url() {
  // The fake server is destroyed on return, after its address has been copied into the result.
  // Connecting there then fails, which is how the tests get a network error rather than an HTTP
  // status.
  FakeJudgeServer gone;
  return gone.base_url();
}

class RemoteEngineTest : public ::testing::Test {
 protected:
  // All engines made here share the fixture's clock, so slept_total() adds up the pauses of every
  // engine in a test.
  std::unique_ptr<RemoteEngine> make(std::string base, std::string token = "tok-123") {
    judging::RemoteEngineOptions o;
    o.base_url = std::move(base);
    o.token = std::move(token);
    o.timeout = 5;
    return std::make_unique<RemoteEngine>(o, nullptr, clock);
  }
  // The two trailing slashes are deliberate: most tests run with them, and the first one checks
  // that they do not show up in the paths.
  std::unique_ptr<RemoteEngine> make() { return make(server.base_url() + "//"); }

  records::AnswerEnvelope ask(RemoteEngine& e) { return e.request(target, evidence(), records::Options{}); }

  // Runs one request and returns its error text. A request that succeeds gives "(no error)", which
  // matches no expected message; an exception of another type is not caught here.
  std::string ask_error(RemoteEngine& e) {
    try {
      ask(e);
    } catch (const RemoteError& err) {
      return err.what();
    }
    return "(no error)";
  }

  FakeJudgeServer server;
  util::FakeClock clock;
  records::ReducedCompany target = kit::company("가나상사", "홍길동", "서울 중구 세종대로 1");
};

TEST_F(RemoteEngineTest, EveryRequestCarriesVersionAndToken) {
  auto engine = make();
  engine->check();
  ask(*engine);
  engine->scan(target, evidence());
  engine->notify(1, 0, {"a@example.com"}, "2026-01-01");
  engine->feedback({"v", "팩스", "홈페이지", "상"});
  const auto log = server.requests();
  // Must stop the test on a mismatch, because the loop below indexes paths by the position in the
  // log. The expected paths stand in the order of the five calls above.
  ASSERT_EQ(log.size(), 5u);
  const char* paths[] = {"/v1/health", "/v1/judge", "/v1/scan", "/v1/notify", "/v1/feedback"};
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].target, paths[i]);  // no double slash from the base URL's trailing ones
    EXPECT_EQ(log[i].header("X-Client-Version"), "0.11.1");
    EXPECT_EQ(log[i].header("Authorization"), "Bearer tok-123");
  }
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(engine->kind(), judging::EngineKind::server);
}

TEST_F(RemoteEngineTest, NoTokenSendsNoAuthorization) {
  // An empty token must leave the header out altogether, not send "Bearer" with nothing after it.
  auto engine = make(server.base_url(), "");
  engine->check();
  EXPECT_FALSE(server.requests()[0].has_header("Authorization"));
}

TEST_F(RemoteEngineTest, JudgeBodyHoldsTheRecords) {
  auto engine = make();
  records::Options opts;
  opts.ai_trim = true;
  opts.exclude_numbers = {"02-999-8888"};
  records::AiResult ai;
  ai.match = records::MatchGrade::high;
  ai.phone = "02-555-1234";
  // Every argument differs from its default, so a field that was left out of the body or filled
  // with a fixed value would show.
  engine->request(target, evidence(), opts, {{"02-555-1234", "@S0@"}}, true, ai);
  const json body = server.judge_bodies().at(0);
  EXPECT_EQ(body["company"], json(target));
  EXPECT_EQ(body["evidence"], json(evidence()));
  EXPECT_EQ(body["options"], json(opts));
  EXPECT_EQ(body["shared"], json({{"02-555-1234", "@S0@"}}));
  EXPECT_EQ(body["second_pass"], true);
  EXPECT_EQ(body["ai_result"], json(ai));
  EXPECT_EQ(body["client_version"], "0.11.1");

  // With the defaults all keys are still sent: no shared texts become an empty object, not null,
  // and a missing AI result becomes null.
  engine->request(target, evidence(), records::Options{});
  const json plain = server.judge_bodies().at(1);
  EXPECT_EQ(plain["shared"], json::object());
  EXPECT_EQ(plain["second_pass"], false);
  EXPECT_TRUE(plain["ai_result"].is_null());
}

TEST_F(RemoteEngineTest, HealthCheckAnswers) {
  struct Case {
    Reply reply;
    bool ok;
    std::string message;
  };
  const std::string rv(judging::RULE_VERSION);
  // For 401, 403 and 409 the server's own words are passed on, while 426 and the remaining
  // statuses get a text made by the client. An answer without rule_version still counts as
  // connected and only leaves the version blank in the message.
  const Case cases[] = {
      {Reply::json(json({{"rule_version", rv}}).dump()), true, "판단 서버 연결됨 (규칙 " + rv + ")"},
      {Reply::json("{}"), true, "판단 서버 연결됨 (규칙 )"},
      {FakeJudgeServer::refusal(401, "등록되지 않은 사용자"), false, "등록되지 않은 사용자"},
      {FakeJudgeServer::refusal(403, "사용 기간 만료"), false, "사용 기간 만료"},
      {FakeJudgeServer::refusal(409, "다른 PC에서 사용 중"), false, "다른 PC에서 사용 중"},
      {Reply::status_only(426), false,
       "이 프로그램 버전은 서버에서 더 이상 지원하지 않음 - 업데이트가 필요합니다"},
      {Reply::status_only(500), false, "판단 서버 오류 HTTP 500"},
      {Reply::status_only(404), false, "판단 서버 오류 HTTP 404"},
  };
  for (const auto& c : cases) {
    server.set_health(c.reply);
    // A new engine for each case, so nothing kept from an earlier answer can affect the next.
    auto engine = make();
    auto r = engine->check();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ok, c.ok) << c.message;
    EXPECT_EQ(r->message, c.message);
  }
}

TEST_F(RemoteEngineTest, HealthCheckKeepsTheStatusAndVersion) {
  auto engine = make();
  // Until the server has answered once, the client knows no rule version and reports an empty one.
  EXPECT_EQ(engine->rule_version(), "");
  ASSERT_TRUE(engine->check()->ok);
  EXPECT_EQ(engine->rule_version(), judging::RULE_VERSION);
  // The channels and the sender come from the same health answer as the version, so check() has to
  // run before they are read.
  EXPECT_EQ(engine->notify_channels(), std::vector<std::string>{"email"});
  EXPECT_EQ(engine->notify_from(), "notice@judge.example");
}

TEST_F(RemoteEngineTest, HealthCheckNeverRaises) {
  auto engine = make(dead_url());
  auto r = engine->check();
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->message,
            "판단 서버에 연결하지 못함(ConnectionError) - 서버가 켜져 있는지, JUDGE_SERVER_URL을 확인하세요");

  // A gateway page instead of JSON has to give a failed check as well, not a parse exception.
  server.set_health(Reply::html("<html>gateway</html>"));
  auto gateway = make()->check();
  EXPECT_FALSE(gateway->ok);
  // A failed check is only a report: it does not switch the engine off for later requests.
  EXPECT_FALSE(engine->disabled());
}

TEST_F(RemoteEngineTest, OverloadTwiceThenSuccess) {
  // Only two replies are scripted, so the third attempt gets the fake server's normal answer.
  server.script_judge({Reply::status_only(503), Reply::status_only(503)});
  auto engine = make();
  const auto env = ask(*engine);
  EXPECT_TRUE(env.decision() != nullptr);
  EXPECT_EQ(server.count("/v1/judge"), 3u);
  // The pause grows by 3 seconds per failed attempt: 3 after the first, 6 after the second, none
  // after the success.
  EXPECT_DOUBLE_EQ(clock.slept_total(), 3 + 6);
  EXPECT_EQ(engine->fail_streak(), 0);
}

TEST_F(RemoteEngineTest, RetryableStatusesWaitThreeSixNine) {
  for (int status : {429, 502, 503, 504}) {
    // A separate clock for each status, so every round starts its sum of pauses at zero.
    util::FakeClock local_clock;
    judging::RemoteEngineOptions o;
    o.base_url = server.base_url();
    RemoteEngine engine(o, nullptr, local_clock);
    server.clear_log();
    // Three replies for the three attempts. With fewer, a later attempt would succeed and nothing
    // would be thrown.
    server.script_judge({Reply::status_only(status), Reply::status_only(status), Reply::status_only(status)});
    try {
      engine.request(target, evidence(), records::Options{});
      ADD_FAILURE() << status;
    } catch (const RemoteError& e) {
      EXPECT_EQ(std::string(e.what()), "판단 서버 요청 실패: HTTP " + std::to_string(status));
    }
    EXPECT_EQ(server.count("/v1/judge"), 3u) << status;
    // The last failed attempt is followed by its pause too, which gives 18 seconds and not 9.
    EXPECT_DOUBLE_EQ(local_clock.slept_total(), 3 + 6 + 9) << status;
    // The streak counts companies, not attempts: three failed attempts for one company add 1.
    EXPECT_EQ(engine.fail_streak(), 1) << status;
    EXPECT_FALSE(engine.disabled());
    EXPECT_FALSE(engine.daily_cap());
  }
}

TEST_F(RemoteEngineTest, FiveCompaniesFailingOnTheNetworkStopTheClient) {
  kit::LogCapture log;
  auto engine = make(dead_url());
  for (int company = 1; company <= 4; ++company) {
    EXPECT_EQ(ask_error(*engine), "판단 서버 요청 실패: 접속 실패(ConnectionError)");
    EXPECT_FALSE(engine->disabled());
  }
  // Connection failures use shorter pauses than overload: 2 + 4 + 6 = 12 seconds per company, so
  // 48 after four.
  EXPECT_DOUBLE_EQ(clock.slept_total(), 4 * (2 + 4 + 6));
  // The fifth company still gets its own error text. The reason for stopping shows up only in
  // disabled_reason() and, from the next company on, as the error.
  EXPECT_EQ(ask_error(*engine), "판단 서버 요청 실패: 접속 실패(ConnectionError)");
  EXPECT_TRUE(engine->disabled());
  const std::string reason = "판단 서버 연결 실패가 5번 이어짐 (접속 실패(ConnectionError))";
  EXPECT_EQ(engine->disabled_reason(), reason);
  EXPECT_EQ(log.count("판단 서버 사용 중단: " + reason + " (남은 업체는 정밀 조회 대기로 남김)"), 1);

  // The sixth company fails at once, without a request or a pause.
  const double slept = clock.slept_total();
  EXPECT_EQ(ask_error(*engine), reason);
  EXPECT_DOUBLE_EQ(clock.slept_total(), slept);
  // Scans are refused as well once the client has stopped, though they never add to the streak
  // themselves.
  EXPECT_THROW(engine->scan(target, evidence()), RemoteError);
}

TEST_F(RemoteEngineTest, OverloadedCompaniesCountInTheStreakToo) {
  auto engine = make();
  // Queues all 15 replies in advance, three attempts for each of five companies, so no normal
  // answer slips in and resets the streak.
  for (int company = 1; company <= 5; ++company)
    server.script_judge({Reply::status_only(503), Reply::status_only(503), Reply::status_only(503)});
  for (int company = 1; company <= 4; ++company) ask_error(*engine);
  EXPECT_EQ(engine->fail_streak(), 4);
  EXPECT_FALSE(engine->disabled());
  EXPECT_EQ(ask_error(*engine), "판단 서버 요청 실패: HTTP 503");
  // The reason quotes the failure that completed the streak, here an HTTP status where the network
  // test has a connection error.
  EXPECT_EQ(engine->disabled_reason(), "판단 서버 연결 실패가 5번 이어짐 (HTTP 503)");
  EXPECT_EQ(server.count("/v1/judge"), 15u);
  EXPECT_DOUBLE_EQ(clock.slept_total(), 5 * (3 + 6 + 9));
}

TEST_F(RemoteEngineTest, OnlyTheReducedCompanyLeavesThePc) {
  store::Company row;
  // The id, phone and status are filled in on purpose. The comparison below is on the whole
  // object, so any of them reaching the server would fail the test.
  row.id = 42;
  row.name = "(주)가나상사";
  row.ceo = "홍 길동";
  row.address = "서울특별시 중구 세종대로 110";
  row.business = "도매";
  row.bizno = "2148112345";
  row.phone = "02-555-1234";
  row.status = store::CompanyStatus::FOUND;
  auto engine = make();
  engine->request(row, evidence(), records::Options{});
  const json sent = server.judge_bodies().at(0)["company"];
  // The two normalized fields are worked out from the row: the company form in brackets is dropped
  // from the name, and the space from the representative's name.
  EXPECT_EQ(sent, json({{"name", "(주)가나상사"},
                        {"name_norm", "가나상사"},
                        {"ceo", "홍 길동"},
                        {"ceo_norm", "홍길동"},
                        {"business", "도매"},
                        {"address", "서울특별시 중구 세종대로 110"},
                        {"bizno", "2148112345"}}));
}

TEST_F(RemoteEngineTest, ASuccessResetsTheStreak) {
  auto engine = make();
  // One company fails all three attempts, which uses up the script; the next request then gets a
  // normal answer.
  server.script_judge({Reply::status_only(503), Reply::status_only(503), Reply::status_only(503)});
  ask_error(*engine);
  EXPECT_EQ(engine->fail_streak(), 1);
  ask(*engine);
  EXPECT_EQ(engine->fail_streak(), 0);
}

TEST_F(RemoteEngineTest, DailyCapStopsWithoutRetry) {
  struct Case {
    std::string error;
    std::string message;
  };
  // The first case has the server's own wording, which is passed on. The second has an empty one,
  // and the client puts its own sentence in its place.
  for (const Case& c : {Case{"오늘 300건을 모두 썼습니다", "오늘 300건을 모두 썼습니다"},
                        Case{"", "오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다"}}) {
    // Clears the log so that the count below covers this case alone.
    server.clear_log();
    server.script_judge({FakeJudgeServer::daily_cap(c.error)});
    auto engine = make();
    EXPECT_EQ(ask_error(*engine), c.message);
    EXPECT_EQ(server.count("/v1/judge"), 1u);
    EXPECT_TRUE(engine->daily_cap());
    EXPECT_TRUE(engine->disabled());
    EXPECT_EQ(engine->disabled_reason(), c.message);
    // Reaching the cap stops the client directly and is not a connection failure, so the streak
    // stays untouched.
    EXPECT_EQ(engine->fail_streak(), 0);
  }
  // Both engines share this clock, so zero means that neither case paused.
  EXPECT_DOUBLE_EQ(clock.slept_total(), 0);
}

TEST_F(RemoteEngineTest, RefusalsStopTheClient) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // A refusal with readable JSON is quoted. The 403 with a plain body falls back to a general text
  // with the status, and 426 has its own text asking for an update.
  const Case cases[] = {
      {FakeJudgeServer::refusal(401, "인증 실패"), "인증 실패"},
      {FakeJudgeServer::refusal(402, "결제가 필요합니다"), "결제가 필요합니다"},
      {FakeJudgeServer::refusal(403, "차단된 사용자"), "차단된 사용자"},
      {FakeJudgeServer::refusal(409, "다른 PC에서 사용 중"), "다른 PC에서 사용 중"},
      {Reply::status_only(403, "not json"), "판단 서버가 판단을 거부함 (HTTP 403)"},
      {Reply::status_only(426), "프로그램 업데이트가 필요함"},
  };
  for (const auto& c : cases) {
    server.clear_log();
    server.script_judge({c.reply});
    // Each refusal stops its engine for good, so the next case needs a new one.
    auto engine = make();
    EXPECT_EQ(ask_error(*engine), c.message);
    EXPECT_EQ(server.count("/v1/judge"), 1u);
    EXPECT_TRUE(engine->disabled());
    EXPECT_EQ(engine->disabled_reason(), c.message);
    // The client stops just as it does at the daily cap, but the cap flag stays off so that the
    // two can be told apart.
    EXPECT_FALSE(engine->daily_cap());
  }
}

TEST_F(RemoteEngineTest, OtherStatusFailsAtOnceQuotingTheBody) {
  auto engine = make();
  // Brings the streak to 1 first. The check at the end then shows that a 500 neither adds to it
  // nor resets it; starting from 0, a reset would go unnoticed.
  server.script_judge({Reply::status_only(503), Reply::status_only(503), Reply::status_only(503)});
  ask_error(*engine);
  ASSERT_EQ(engine->fail_streak(), 1);

  std::string body;
  // Each of these letters takes three bytes in UTF-8. The quote is limited to 200 characters,
  // which is 600 bytes here; a cut at 200 bytes would split a letter, as 200 is not a multiple of
  // 3.
  for (int i = 0; i < 250; ++i) body += "오";
  server.clear_log();
  server.script_judge({Reply::text(body, 500)});
  std::string quoted;
  for (int i = 0; i < 200; ++i) quoted += "오";
  EXPECT_EQ(ask_error(*engine), "판단 서버 오류 HTTP 500: " + quoted);
  EXPECT_EQ(server.count("/v1/judge"), 1u);
  EXPECT_EQ(engine->fail_streak(), 1);
  EXPECT_FALSE(engine->disabled());
}

TEST_F(RemoteEngineTest, UsageAndRuleVersionFromAnswers) {
  // An empty result has neither number nor homepage, so each request ends in a decision after one
  // AI call, and the usage is the same each time.
  server.ai().set_script({records::AiResult{}});
  auto engine = make();
  ask(*engine);
  ask(*engine);
  EXPECT_EQ(engine->calls(), 2);
  // The client adds up the usage in the answers: 2 * 100 input tokens and 2 * 30 output tokens.
  EXPECT_EQ(engine->input_tokens(), 200);
  EXPECT_EQ(engine->output_tokens(), 60);
  EXPECT_EQ(engine->rule_version(), judging::RULE_VERSION);

  records::AiResult given;
  // A result handed in makes the server decide without its AI. The answer's usage count is then 0,
  // and the client's count stays at 2 although a request was sent.
  engine->request(target, evidence(), records::Options{}, {}, false, given);  // no AI call on the server
  EXPECT_EQ(engine->calls(), 2);
}

TEST_F(RemoteEngineTest, AnswerThatIsNotJsonFailsTheCompany) {
  // The server did answer, only not in JSON. The company fails at once, but this is no connection
  // failure, so the streak stays at 0 and the client goes on.
  server.script_judge({Reply::html("<html>proxy</html>")});
  auto engine = make();
  EXPECT_THROW(ask(*engine), RemoteError);
  EXPECT_FALSE(engine->disabled());
  EXPECT_EQ(engine->fail_streak(), 0);
}

TEST_F(RemoteEngineTest, ConcurrentRefusalsStopOnce) {
  kit::LogCapture log;
  // A fixed route instead of a script, since it is not known how many threads send their request
  // before the first refusal stops the client.
  server.route("POST", "/v1/judge",
               [](const kit::RecordedRequest&) { return FakeJudgeServer::refusal(403, "차단된 사용자"); });
  auto engine = make();
  std::vector<std::thread> threads;
  // ask_error catches the RemoteError inside the thread. An exception leaving a thread function
  // would end the whole program.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ask_error(*engine); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(engine->disabled());
  // Several threads may receive the refusal at the same time, yet only the one that actually stops
  // the client may write the log line.
  EXPECT_EQ(log.count("판단 서버 사용 중단: 차단된 사용자"), 1);
}

TEST_F(RemoteEngineTest, ScanHasNoRetries) {
  auto engine = make();
  const auto s = engine->scan(target, evidence());
  EXPECT_EQ(s.rule_version, std::optional<std::string>(std::string(judging::RULE_VERSION)));

  server.answer("POST", "/v1/scan", Reply::status_only(503));
  try {
    engine->scan(target, evidence());
    ADD_FAILURE();
  } catch (const RemoteError& e) {
    EXPECT_STREQ(e.what(), "판단 서버 오류 HTTP 503");
  }
  // One successful scan and one failed scan make two requests, so the 503 that a judge request
  // would try three times was tried once here.
  EXPECT_EQ(server.count("/v1/scan"), 2u);

  auto dead = make(dead_url());
  try {
    dead->scan(target, evidence());
    ADD_FAILURE();
  } catch (const RemoteError& e) {
    // The scan reports the bare cause, without the prefix a judge request puts before it.
    EXPECT_STREQ(e.what(), "접속 실패(ConnectionError)");
  }
  EXPECT_DOUBLE_EQ(clock.slept_total(), 0);
  // Failed scans stay out of the streak, so they cannot stop the client for later requests.
  EXPECT_EQ(dead->fail_streak(), 0);
}

TEST_F(RemoteEngineTest, DisabledEngineRefusesAtOnce) {
  auto engine = make();
  engine->disable("판단 서버 점검 중");
  // The first reason stands. A later one must not replace it, or the user would see a consequence
  // in place of the cause.
  engine->disable("두 번째 이유");
  EXPECT_EQ(engine->disabled_reason(), "판단 서버 점검 중");
  EXPECT_EQ(ask_error(*engine), "판단 서버 점검 중");
  EXPECT_THROW(engine->scan(target, evidence()), RemoteError);
  // Neither the request nor the scan reached the server: the refusal comes before anything is
  // sent.
  EXPECT_EQ(server.count(), 0u);
}

TEST_F(RemoteEngineTest, NotifySendsTheFirstTwoAddresses) {
  auto engine = make();
  const auto sent =
      engine->notify(3, 1, {"", "a@example.com", " ", "b@example.com", "c@example.com"}, "2026-11-08", true);
  const json body = json::parse(server.requests("/v1/notify").at(0).body);
  EXPECT_EQ(body, json({{"found", 3},
                        {"partial", 1},
                        {"emails", {"a@example.com", "b@example.com"}},
                        {"day", "2026-11-08"},
                        {"test", true}}));
  // Must hold before the lookups below, since at() throws for an address that is not in the map.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent.at("a@example.com").ok);
  EXPECT_EQ(sent.at("b@example.com").message, "보냄");
}

TEST_F(RemoteEngineTest, NotifyAndFeedbackFailures) {
  struct Case {
    const char* path;
    Reply reply;
    std::string message;
  };
  // A 404 means the server does not know the path, and each call names the server version it
  // needs. Otherwise the server's error text is used if it can be read, and the bare status if
  // not; the plain body of the 502 is not quoted.
  const Case cases[] = {
      {"/v1/notify", Reply::status_only(404),
       "판단 서버가 아직 알림을 지원하지 않는 버전입니다 (서버 0.8.0 이상 필요)"},
      {"/v1/notify", FakeJudgeServer::refusal(500, "메일 서버 오류"), "메일 서버 오류"},
      {"/v1/notify", Reply::status_only(502, "bad gateway"), "HTTP 502"},
      {"/v1/feedback", Reply::status_only(404),
       "판단 서버가 아직 오판 신고를 받지 않는 버전입니다 (서버 0.5.0 이상 필요)"},
      {"/v1/feedback", FakeJudgeServer::refusal(400, "형식 오류"), "형식 오류"},
      {"/v1/feedback", Reply::status_only(500), "HTTP 500"},
  };
  // One engine serves all the cases, so a failed notice or report must not stop it: every later
  // case still has to reach the server to get its own message.
  auto engine = make();
  for (const auto& c : cases) {
    server.answer("POST", c.path, c.reply);
    try {
      if (std::string(c.path) == "/v1/notify")
        engine->notify(1, 0, {"a@example.com"}, "2026-11-08");
      else
        engine->feedback({"2026.11.08-8", "팩스", "홈페이지", "상"});
      ADD_FAILURE() << c.message;
    } catch (const RemoteError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // With no connection both calls give the same text, which names the server, unlike the bare
  // cause a scan reports.
  auto dead = make(dead_url());
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0)
        dead->notify(1, 0, {"a@example.com"}, "2026-11-08");
      else
        dead->feedback({});
      ADD_FAILURE();
    } catch (const RemoteError& e) {
      EXPECT_STREQ(e.what(), "판단 서버 접속 실패(ConnectionError)");
    }
  }
}

TEST_F(RemoteEngineTest, FeedbackSendsExactlyFourKeys) {
  auto engine = make();
  engine->feedback({"2026.11.08-8", "다른 회사", "기업정보사이트", "중"});
  // Compares the whole object, so an additional key, such as one naming the company, would fail
  // the test.
  EXPECT_EQ(json::parse(server.requests("/v1/feedback").at(0).body), json({{"rule_version", "2026.11.08-8"},
                                                                           {"kind", "다른 회사"},
                                                                           {"source_type", "기업정보사이트"},
                                                                           {"confidence", "중"}}));
}

TEST_F(RemoteEngineTest, NotifyWithoutSentMapAnswersEmpty) {
  // Plain text in place of JSON. notify must take it as an answer without results and return an
  // empty map instead of throwing.
  server.answer("POST", "/v1/notify", Reply::text("ok"));
  EXPECT_TRUE(make()->notify(1, 0, {"a@example.com"}, "2026-11-08").empty());
}

}  // namespace
}  // namespace telvane
