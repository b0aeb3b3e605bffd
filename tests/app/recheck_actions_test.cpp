// The re-check panel's server work against the fake judging server: what the office is told
// about notice mails, and what a test notice answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/recheck_actions.h"
#include "app/recheck_settings.h"
#include "kit/fake_judge_server.h"

namespace telvane::app {
namespace {

using kit::Reply;

const std::string kFromNotice =
    "알림은 notice@judge.example 에서 보냅니다. 스팸함으로 가지 않도록 이 주소를 메일 주소록(연락처)에 "
    "추가해 "
    "두세요. 비워 두면 메일을 보내지 않습니다.";
const std::string kNotReady =
    "※ 운영자가 메일 발송을 준비하는 중이라 아직 메일이 가지 않습니다 (설정은 저장해 두셔도 됩니다).";

// Sets just the place of judgement and the address; everything else keeps its default, so no
// settings file is read.
store::Config server_config(const std::string& url) {
  store::Config c;
  c.judge_mode = store::JudgingPlace::server;
  c.judge_server_url = url;
  return c;
}

TEST(RecheckSenderInfo, FollowsTheJudgingPlaceAndTheServersState) {
  kit::FakeJudgeServer server;
  store::Config local = server_config(server.base_url());
  local.judge_mode = store::JudgingPlace::local;
  EXPECT_EQ(sender_info(local), std::string(ONLY_THROUGH_SERVER));
  EXPECT_EQ(server.count("/v1/health"), 0u);  // a PC that judges itself asks nobody

  struct Case {
    const char* what;
    Reply health;
    // Unset means that there is nothing reliable to tell, which differs from kNotReady: that text
    // says the server is known not to send mail yet.
    std::optional<std::string> text;
  } cases[] = {
      {"email and a sender",
       Reply::json(R"({"notify_channels":["telegram","email"],"notify_from":"notice@judge.example"})"),
       kFromNotice},
      {"no email channel",
       Reply::json(R"({"notify_channels":["telegram"],"notify_from":"notice@judge.example"})"), kNotReady},
      {"no channel list", Reply::json(R"({"rule_version":"r1"})"), kNotReady},
      {"email without a sender", Reply::json(R"({"notify_channels":["email"]})"), std::nullopt},
      {"server error", Reply::json(R"({"error":"x"})", 500), std::nullopt},
      {"refused", Reply::json(R"({"error":"등록되지 않은 PC"})", 403), std::nullopt},
      {"not an object", Reply::html("<html>gateway</html>"), std::nullopt},
  };
  // A missing channel list counts as not ready, as a list without email does. Email without a
  // sender address stays unset instead, because the text would have no address to name.
  for (auto& c : cases) {
    server.set_health(c.health);
    EXPECT_EQ(sender_info(server_config(server.base_url())), c.text) << c.what;
  }
}

TEST(RecheckSenderInfo, ASilentServerLeavesTheTextWithinTheLimit) {
  kit::FakeJudgeServer server;
  Reply slow = Reply::json(R"({"notify_channels":[]})");
  // Far longer than the 0.3 seconds allowed below, so the answer cannot arrive in time and the
  // limit has to end the wait.
  slow.delay = 5;
  server.set_health(slow);
  EXPECT_EQ(sender_info(server_config(server.base_url()), 0.3), std::nullopt);
  // Nothing listens there at all.
  EXPECT_EQ(sender_info(server_config("http://127.0.0.1:1")), std::nullopt);
}

TEST(RecheckTestNotice, SendsOneNewCompanyForTodayMarkedAsATest) {
  kit::FakeJudgeServer server;
  // The day is passed in and not taken from the clock, which keeps the expected body fixed.
  const auto text = send_test_notice(server_config(server.base_url()), {"a@b.co", "c@d.kr"}, "2026-12-21");
  EXPECT_EQ(text, "a@b.co: ✔ 보냄 / c@d.kr: ✔ 보냄  (받은편지함에 없으면 스팸함도 확인하세요)");
  // Two addresses travel in one request; a notice per address would count two here.
  ASSERT_EQ(server.count("/v1/notify"), 1u);
  const auto body = nlohmann::json::parse(server.requests("/v1/notify")[0].body);
  // Both sides are parsed before they are compared, so the order of the keys does not matter. The
  // test mark lets the server tell this notice from a real one.
  EXPECT_EQ(body,
            nlohmann::json::parse(
                R"({"found":1,"partial":0,"emails":["a@b.co","c@d.kr"],"day":"2026-12-21","test":true})"));
}

// The text is built from the names in the reply and not from the addresses asked for, so one
// address can yield two results. The hint about the spam folder appears once at least one mail was
// sent: the refused single result goes without it, the mixed pair has it.
TEST(RecheckTestNotice, EveryAnswerBecomesOneInfoText) {
  kit::FakeJudgeServer server;
  struct Case {
    Reply reply;
    std::string text;
  } cases[] = {
      {Reply::json(R"({"sent":{"email":{"ok":false,"message":"수신 거부"}}})"), "email: ✖ 수신 거부"},
      {Reply::json(
           R"({"sent":{"a@b.co":{"ok":false,"message":"없는 주소"},"c@d.kr":{"ok":true,"message":"보냄"}}})"),
       "a@b.co: ✖ 없는 주소 / c@d.kr: ✔ 보냄  (받은편지함에 없으면 스팸함도 확인하세요)"},
      {Reply::json(R"({"sent":{}})"), "보낼 곳이 없습니다"},
      {Reply::json(R"({})"), "보낼 곳이 없습니다"},
      {Reply::json(R"({"error":"메일 서버 점검 중"})", 503), "시험 발송 실패: 메일 서버 점검 중"},
      {Reply::status_only(502), "시험 발송 실패: HTTP 502"},
      {Reply::status_only(404),
       "시험 발송 실패: 판단 서버가 아직 알림을 지원하지 않는 버전입니다 (서버 0.8.0 이상 필요)"},
  };
  for (auto& c : cases) {
    // Replaces the reply of the previous case, so one server serves the whole table.
    server.answer("POST", "/v1/notify", c.reply);
    // On failure the server's own error text comes first and the bare status is used if there is
    // none. Status 404 is told apart, since it means a server without the notice call and has its
    // own remedy.
    EXPECT_EQ(send_test_notice(server_config(server.base_url()), {"a@b.co"}, "2026-12-21"), c.text);
  }
  // With no server there is no status to report, so the text names the kind of connection failure
  // instead.
  EXPECT_EQ(send_test_notice(server_config("http://127.0.0.1:1"), {"a@b.co"}, "2026-12-21"),
            "시험 발송 실패: 판단 서버 접속 실패(ConnectionError)");
}

}  // namespace
}  // namespace telvane::app
