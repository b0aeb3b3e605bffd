// The run's side stages on their own: what each logs and leaves in the ledger.
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/side_stages.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_nts.h"
#include "kit/fake_smtp.h"
#include "kit/fake_telegram.h"
#include "kit/ledger_home.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "store/paths.h"

namespace telvane {
namespace {

// Calls the side stages directly, without the rest of the day, and checks their log lines, the
// company rows and the requests the fakes received. `context()` joins the fixture's configuration,
// ledger connection and this date into what a stage takes. The notification fixture builds on the
// same base: it points all channels at fakes, and its `notify()` returns the names of those that
// delivered. The log grows through a whole case, so expected counts are totals so far.
constexpr const char* kRunDate = kit::kLedgerDate;
// Three kinds of row: the first has a business number to match on, the second leaves it blank, and
// the third belongs to a company that is not in the ledger when the file is loaded.
const char* const kRegister =
    "번호,상호,대표자명,사업자등록번호,전화번호,전자우편,인터넷도메인,호스트서버소재지,업소상태,신고일자,"
    "사업장소재지,사업장소재지(도로명)\n"
    "1,가나상사,홍길동,123-45-67890,02-3142-7788,,,,정상영업,20200101,,\n"
    "2,나다상사,김철수,,02-334-9172,,,,정상영업,20200101,,\n"
    "3,다라상사,이영희,222-33-44444,031-649-2817,,,,정상영업,20200101,,\n";

class SideStagesTest : public kit::LedgerHome {
 protected:
  // Built from the present state of `cfg` on each call, so a case can change a setting and ask for
  // a new context.
  app::StageContext context() { return app::StageContext{cfg, con(), kRunDate}; }
  kit::LogCapture log;
};

TEST_F(SideStagesTest, PublicDataStageLogsTheLoadAndMatchesNewQueuedCompaniesEveryDay) {
  const auto first = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  const auto weak = add_company("나다상사", {{"ceo", "김철수"}});
  std::ofstream(cfg.public_dir / "register.csv", std::ios::binary) << kRegister;
  auto ctx = context();
  app::public_stage(ctx);
  // Three rows are loaded: 가나상사 matches by business number and counts as found, 나다상사 agrees only
  // in name and representative and goes to a person, and 다라상사 has no company yet.
  EXPECT_EQ(log.count("[INFO] 2) 공공데이터 적재 3건 → 확보 1, 일부 0, 사람확인 1"), 1) << log.text();
  EXPECT_EQ(company(first).status, "확보완료");
  EXPECT_EQ(company(weak).status, "사람확인필요");

  // The next day no file waits; a company registered since is still matched.
  const auto later = add_company("다라상사", {{"ceo", "이영희"}, {"bizno", "222-33-44444"}});
  app::public_stage(ctx);
  // Still 1 after two calls: without a file the stage writes no load line, yet it matches against
  // the rows kept from the first load.
  EXPECT_EQ(log.count("2) 공공데이터 적재"), 1);
  EXPECT_EQ(company(later).status, "확보완료");
  EXPECT_EQ(company(later).needs_detail, 0);
}

TEST_F(SideStagesTest, ClosureStageLogsItsCountsAndAFailureAndNothingWithoutAKey) {
  kit::FakeNts nts;
  nts.set_status("1234567890", {"폐업자", "20260101", ""});
  add_company("가나상사", {{"bizno", "1234567890"}});
  auto ctx = context();
  // The key is not set yet, so the stage neither asks the service nor logs. The same `ctx` is used
  // after `cfg` changes below, so the case relies on the context seeing later changes to the
  // configuration.
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("국세청"), 0);
  EXPECT_EQ(nts.count(), 0u);

  cfg.nts_service_key = "k";
  cfg.nts_base_url = nts.base_url();
  // The failed request is reported within the stage's usual line, with 0 companies checked. The
  // company remains due, which is why the last call can still count it.
  nts.sequence("POST", kit::kNtsStatusPath, {kit::Reply::text("busy", 500)});
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("[INFO] 6) 국세청 상태조회 0곳 → 폐업 0곳 (오류: 국세청 상태조회 오류 HTTP 500: busy)"),
            1)
      << log.text();
  // Removes the failing reply; the route that follows writes the service's answer out by hand,
  // with the business number as bare digits.
  nts.clear_routes();
  nts.route("POST", kit::kNtsStatusPath, [&](const kit::RecordedRequest&) {
    return kit::Reply::json(
        R"({"data":[{"b_no":"1234567890","b_stt":"폐업자","end_dt":"20260101","tax_type":""}]})");
  });
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("[INFO] 6) 국세청 상태조회 1곳 → 폐업 1곳"), 1) << log.text();
}

// Every channel configured against its fake; `broken` names the one made to fail.
class NotifyStageTest : public SideStagesTest {
 protected:
  NotifyStageTest() {
    cfg.telegram_bot_token = telegram.token();
    cfg.telegram_chat_id = "42";
    cfg.telegram_base_url = telegram.base_url();
    cfg.smtp_host = smtp.host();
    cfg.smtp_port = smtp.port();
    cfg.mail_to = "boss@telvane.test";
    cfg.judge_mode = store::JudgingPlace::server;
    cfg.judge_server_url = judge.base_url();
    cfg.notify_emails = {"a@telvane.test", "b@telvane.test"};
    cfg.notify_toast = true;
    channels.mail_ca_file = smtp.ca_file();
    // The command is recorded before the exit code is returned, so an attempt that fails is listed
    // in `toasts` as well.
    channels.desktop.runner = [this](const std::vector<std::string>& argv, double) {
      toasts.push_back(argv);
      return platform::ChildOutcome{true, false, toast_code};
    };
    // The text goes out as given, while the desktop title and body are made from the counts below:
    // found 2, detail 3 and review 1.
    request.text = "[연락처 조회] 2026-11-02 완료\n가벼운 확인 0곳 · 정밀 조회 3곳";
    request.found = 2;
    request.partial = 1;
    request.detail = 3;
    request.review = 1;
  }
  // Makes a new context per call and returns the names of the channels that delivered, in sending
  // order.
  std::vector<std::string> notify() {
    auto ctx = context();
    return app::notify_stage(ctx, request, channels);
  }

 public:  // the cases below mend and break channels through a reference
  kit::FakeTelegram telegram;
  kit::FakeSmtp smtp;
  kit::FakeJudgeServer judge;
  app::NotifyChannels channels;
  app::NotifyRequest request;
  std::vector<std::vector<std::string>> toasts;
  int toast_code = 0;
};

TEST_F(NotifyStageTest, EachChannelThatFailsAloneLeavesTheOthers) {
  // `sent` is the exact list expected back. An empty `logged` means that no log line is checked
  // for the case.
  struct Case {
    const char* label;
    std::function<void(NotifyStageTest&)> break_it;
    std::vector<std::string> sent;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"nothing broken",
       [](NotifyStageTest&) {},
       {"텔레그램", "메일", "메일(a@telvane.test, b@telvane.test)", "윈도우 알림"},
       ""},
      {"telegram",
       [](NotifyStageTest& t) { t.telegram.message_reply(kit::Reply::json(R"({"ok":false})", 500)); },
       {"메일", "메일(a@telvane.test, b@telvane.test)", "윈도우 알림"},
       "[WARNING] 텔레그램 전송 실패: {\"ok\":false}"},
      {"mail",
       [](NotifyStageTest& t) { t.channels.mail_ca_file.clear(); },
       {"텔레그램", "메일(a@telvane.test, b@telvane.test)", "윈도우 알림"},
       "[WARNING] 메일 전송 오류: "},
      {"server mail",
       [](NotifyStageTest& t) {
         t.judge.answer("POST", "/v1/notify", kit::FakeJudgeServer::refusal(503, "메일 서버 점검 중"));
       },
       {"텔레그램", "메일", "윈도우 알림"},
       "[WARNING] 알림 메일을 보내지 못함: 메일 서버 점검 중"},
      {"one server address",
       [](NotifyStageTest& t) {
         // The server answers per address: the accepted one is named in the channel's entry, and
         // the refused one gets a warning with the server's message.
         t.judge.answer("POST", "/v1/notify",
                        kit::Reply::json(R"({"sent":{"b@telvane.test":{"ok":false,"message":"수신 거부"},)"
                                         R"("a@telvane.test":{"ok":true,"message":"보냄"}}})"));
       },
       {"텔레그램", "메일", "메일(a@telvane.test)", "윈도우 알림"},
       "[WARNING] 알림 메일 b@telvane.test을 보내지 못함: 수신 거부"},
      {"desktop",
       [](NotifyStageTest& t) { t.toast_code = 1; },
       {"텔레그램", "메일", "메일(a@telvane.test, b@telvane.test)"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.break_it(*this);
    // Earlier cases leave their lines in the same log, so the check is for one more line than
    // before.
    const int before = c.logged.empty() ? 0 : log.count(c.logged);
    EXPECT_EQ(notify(), c.sent);
    if (!c.logged.empty()) {
      EXPECT_EQ(log.count(c.logged), before + 1) << log.text();
    }
    // Mend for the next case.
    telegram.message_reply(kit::Reply::json(R"({"ok":true,"result":{}})"));
    channels.mail_ca_file = smtp.ca_file();
    // The broken answer has to be dropped before a good one is set, otherwise it could carry over
    // into the next case.
    judge.clear_routes();
    judge.answer("POST", "/v1/notify",
                 kit::Reply::json(R"({"sent":{"a@telvane.test":{"ok":true},"b@telvane.test":{"ok":true}}})"));
    toast_code = 0;
  }
  ASSERT_FALSE(toasts.empty());
  // Index 0 is the notification of the first case, when nothing was broken; the request to the
  // judging server read below is its first one too.
  EXPECT_EQ(toasts[0][3], "Telvane - 새로 확보 2곳");
  EXPECT_EQ(toasts[0][4], "정밀 조회 3곳 · 사람 확인 1곳\n결과 파일을 확인하세요");
  const auto asked = nlohmann::json::parse(judge.requests("/v1/notify").at(0).body);
  EXPECT_EQ(asked["found"], 2);
  EXPECT_EQ(asked["partial"], 1);
  EXPECT_EQ(asked["day"], kRunDate);
  EXPECT_EQ(asked["emails"], nlohmann::json::array({"a@telvane.test", "b@telvane.test"}));
}

TEST_F(NotifyStageTest, NoNotifyOrNothingNewSendsNothing) {
  // The switch wins although there is news to send (found is 2), and it does so without a log
  // line, unlike the day with nothing new.
  request.no_notify = true;
  EXPECT_TRUE(notify().empty());
  EXPECT_EQ(log.count("알림"), 0);
  request.no_notify = false;
  // `partial` is still 1, so partly found companies alone do not count as news.
  request.found = 0;
  EXPECT_TRUE(notify().empty());
  EXPECT_EQ(log.count("[INFO] 새로 찾은 업체가 없어 알림을 보내지 않았습니다."), 1);
  // Covers both calls above: neither reached Telegram nor the judging server.
  EXPECT_EQ(telegram.count() + judge.count(), 0u);
  EXPECT_TRUE(smtp.mails().empty());
  EXPECT_TRUE(toasts.empty());
  // With NOTIFY_ONLY_NEW off the day is told anyway, but the server mails only news.
  cfg.notify_only_new = false;
  EXPECT_EQ(notify(), (std::vector<std::string>{"텔레그램", "메일", "윈도우 알림"}));
  EXPECT_EQ(judge.count("/v1/notify"), 0u);
}

TEST_F(NotifyStageTest, TheServerMailIsAskedOnlyWhenJudgingOnTheServer) {
  // The server address and the mail addresses remain configured, so the judging mode alone turns
  // this channel off.
  cfg.judge_mode = store::JudgingPlace::local;
  EXPECT_EQ(notify(), (std::vector<std::string>{"텔레그램", "메일", "윈도우 알림"}));
  EXPECT_EQ(judge.count(), 0u);
}

}  // namespace
}  // namespace telvane
