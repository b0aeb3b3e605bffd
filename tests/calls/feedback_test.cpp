// Wrong-number reports: the queue, the report that removes a number, sending through the fake
// judging server (and what leaves the PC), the summary and the `feedback` command.
#include <gtest/gtest.h>

#include <sstream>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/side_stages.h"
#include "app/stage_options.h"
#include "calls/feedback.h"
#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/fake_judge_server.h"
#include "kit/ledger_rows.h"
#include "kit/local_time.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"

namespace telvane {
namespace {

namespace fb = calls::feedback;
using kit::add_company;
using kit::scalar;

// Each test gets its own temporary folder, ledger and fake judging server. The settings select
// server judging at that server's address, so a plain flush reaches the fake server unless a test
// changes cfg first.
class FeedbackTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so dir has to stay above con, whose path is
  // taken from it here.
  FeedbackTest() : con(store::connect(dir.path() / "data" / "companies.db")) {
    cfg.db_path = dir.path() / "data" / "companies.db";
    cfg.judge_mode = store::JudgingPlace::server;
    cfg.judge_server_url = server.base_url();
  }

  // A found company whose phone came from a finding of the given rule version.
  std::int64_t found_company(const std::string& name, const std::string& phone,
                             const std::string& homepage = "",
                             const std::string& rule_version = "2026.10.01-3") {
    // The phone goes into both the company row and a finding, because a report needs the number in
    // the ledger and its information is read back from what is stored here.
    const auto id = add_company(con, name,
                                {{"status", std::string(store::FOUND)},
                                 {"phone", phone},
                                 {"phone_src", "홈페이지"},
                                 {"homepage", homepage},
                                 {"confidence", "상"},
                                 {"evidence_url", "https://secret.example/contact"}});
    // The rule version is stored only in this finding, not in the company row, so a queued report
    // showing it must have read the findings table.
    SQLite::Statement q(
        con,
        "INSERT INTO findings (company_id, run_date, source, verdict, confidence, phone, "
        "phone_src, rule_version, snippet_url) VALUES (?, '2026-10-01', '정밀조회', ?, '상', ?, "
        "'홈페이지', ?, 'https://secret.example/contact')");
    q.bind(1, id);
    q.bind(2, std::string(store::FOUND));
    q.bind(3, phone);
    q.bind(4, rule_version);
    q.exec();
    return id;
  }

  // The query must yield a number as its first value, since std::stoi throws on text it cannot
  // parse.
  int count(const std::string& sql) { return std::stoi(scalar(con, sql)); }

  kit::FakeTime time;
  kit::TempDir dir;
  SQLite::Database con;
  kit::FakeJudgeServer server;
  store::Config cfg;
};

TEST_F(FeedbackTest, QueueTakesEachCompanyAndNumberOnce) {
  const auto id = found_company("가나다소프트", "02-555-1234");
  // "스팸" is not one of the accepted kinds, and the next call has a valid kind but an empty number.
  // Both are turned down with false rather than an exception, and no row is written.
  EXPECT_FALSE(fb::queue(con, id, "02-555-1234", "스팸"));
  EXPECT_FALSE(fb::queue(con, id, "", "팩스"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), 0);

  EXPECT_TRUE(fb::queue(con, id, "02-555-1234", "팩스"));
  // Only company and number decide what is a duplicate. A different kind does not make a second
  // report, and the first kind, "팩스", is the one kept.
  EXPECT_FALSE(fb::queue(con, id, "02-555-1234", "기타"));
  auto waiting = fb::pending(con);
  ASSERT_EQ(waiting.size(), 1u);
  // The information of the number is read when none is given.
  EXPECT_EQ(waiting[0].kind, "팩스");
  EXPECT_EQ(waiting[0].rule_version, "2026.10.01-3");
  EXPECT_EQ(waiting[0].source_type, "홈페이지");
  EXPECT_EQ(waiting[0].confidence, "상");
  EXPECT_EQ(waiting[0].created, kit::kRunDate);
  EXPECT_EQ(waiting[0].sent, fb::WAITING);

  // An unknown company gives empty information; a given record is used as it is.
  EXPECT_TRUE(fb::queue(con, 999, "031-111-2222", "기타"));
  EXPECT_TRUE(
      fb::queue(con, id, "010-1234-5678", "지원기관", calls::NumberInfo{"블로그", "중", "v9", "", ""}));
  waiting = fb::pending(con);
  // Neither of the last two numbers is in the ledger, yet both are queued: unlike report_wrong,
  // queue does not require the company to hold the number. The rows come back in the order they
  // were queued.
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[1].rule_version, "");
  EXPECT_EQ(waiting[1].source_type, "");
  EXPECT_EQ(waiting[2].source_type, "블로그");
  EXPECT_EQ(waiting[2].rule_version, "v9");
}

TEST_F(FeedbackTest, ReportRemovesTheNumberForGood) {
  struct Case {
    std::string homepage;
    std::string status_after;
  };
  // The status after removal depends on what is left: with a homepage the company drops from FOUND
  // to PARTIAL, without one to UNFOUND.
  const Case cases[] = {{"https://ganada.example", std::string(store::PARTIAL)},
                        {"", std::string(store::UNFOUND)}};
  int n = 0;
  for (const auto& c : cases) {
    // Both companies share one phone, so the second pass also shows that a report for one company
    // does not block the same number at another.
    const auto id = found_company("회사" + std::to_string(n++), "02-555-1234", c.homepage);
    const auto out = fb::report_wrong(con, id, "02-555-1234", "다른 회사");
    EXPECT_EQ(out.removed, std::vector<std::string>{"02-555-1234"});
    EXPECT_EQ(out.status, c.status_after);
    EXPECT_TRUE(out.queued);
    // The row is read again from the ledger, so the test does not rest on the returned result
    // alone.
    const auto row = kit::company_row(con, id);
    EXPECT_EQ(row.phone, "");
    EXPECT_EQ(row.status, c.status_after);
    // The number is remembered as bad for this company even though its phone field is now empty.
    EXPECT_EQ(store::bad_numbers(con, id), std::set<std::string>{"02-555-1234"});
    EXPECT_EQ(scalar(con, "SELECT reason FROM bad_numbers WHERE company_id = " + std::to_string(id)),
              "오판 신고: 다른 회사");
    // The report carries the number's information from before the removal.
    EXPECT_EQ(scalar(con,
                     "SELECT rule_version || '|' || source_type || '|' || confidence FROM feedback_out "
                     "WHERE company_id = " +
                         std::to_string(id)),
              "2026.10.01-3|홈페이지|상");
  }
}

TEST_F(FeedbackTest, RefusedReportsChangeNothing) {
  const auto id = found_company("가나다소프트", "02-555-1234");
  struct Case {
    std::int64_t company;
    std::string number, kind, message;
  };
  // The first case uses a number the company really has, so only the kind can cause the refusal.
  // The others have a valid kind and fail on the number: a different one, an empty one, and a
  // company that does not exist.
  const Case cases[] = {
      {id, "02-555-1234", "스팸",
       "오판 유형은 팩스, 다른 회사, 없는 번호, 지원기관, 기타 중 하나여야 합니다"},
      {id, "02-999-9999", "팩스", "장부에 그 번호가 없습니다"},
      {id, "", "팩스", "장부에 그 번호가 없습니다"},
      {12345, "02-555-1234", "팩스", "장부에 그 번호가 없습니다"},
  };
  for (const auto& c : cases) {
    // A try block is used instead of EXPECT_THROW because the message text is compared too. An
    // exception of another type is not caught here and fails the test.
    try {
      fb::report_wrong(con, c.company, c.number, c.kind);
      ADD_FAILURE() << c.number << " " << c.kind << ": accepted";
    } catch (const fb::ReportError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // One check after the loop covers all the refusals, since a change made by any of them would
  // still be visible.
  EXPECT_EQ(kit::company_row(con, id).phone, "02-555-1234");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bad_numbers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), 0);

  // Once removed, the same number cannot be reported again.
  fb::report_wrong(con, id, "02-555-1234", "팩스");
  // The first report emptied the phone, so the ledger no longer holds the number and the second is
  // refused before it can queue another row.
  EXPECT_THROW(fb::report_wrong(con, id, "02-555-1234", "팩스"), fb::ReportError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), 1);
}

TEST_F(FeedbackTest, OnlyFourValuesLeaveThePc) {
  const auto a = found_company("가나다소프트", "02-555-1234");
  // The empty rule version prepares the "unknown" case checked at the end.
  const auto b = found_company("라마바상사", "031-777-8888", "", "");
  fb::report_wrong(con, a, "02-555-1234", "팩스");
  fb::report_wrong(con, b, "031-777-8888", "없는 번호");

  const auto counts = fb::flush(con, app::flush_options(cfg));
  EXPECT_EQ(counts.sent, 2);
  EXPECT_EQ(counts.failed, 0);
  EXPECT_EQ(counts.local, 0);
  EXPECT_TRUE(fb::pending(con).empty());
  // In the sent column, 1 marks a report the server accepted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out WHERE sent = 1"), 2);

  const auto requests = server.requests("/v1/feedback");
  ASSERT_EQ(requests.size(), 2u);
  std::vector<nlohmann::json> bodies;
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    // The names are searched for by their first syllables, so a shortened name would be caught as
    // well. The host name stands for the evidence and snippet links stored by found_company.
    for (const char* secret : {"02-555-1234", "031-777-8888", "가나다", "라마바", "secret.example"})
      EXPECT_EQ(r.body.find(secret), std::string::npos) << r.body;
    bodies.push_back(nlohmann::json::parse(r.body));
  }
  // Comparing whole objects makes an extra fifth key fail the test, not just a wrong value. Key
  // order does not matter.
  EXPECT_EQ(bodies[0], (nlohmann::json{{"rule_version", "2026.10.01-3"},
                                       {"kind", "팩스"},
                                       {"source_type", "홈페이지"},
                                       {"confidence", "상"}}));
  // An empty rule version is sent as "unknown".
  EXPECT_EQ(bodies[1], (nlohmann::json{{"rule_version", "unknown"},
                                       {"kind", "없는 번호"},
                                       {"source_type", "홈페이지"},
                                       {"confidence", "상"}}));
  EXPECT_EQ(fb::summary(con), "오판 신고 보냄 2건");
}

TEST_F(FeedbackTest, SendingOutcomesByServerAnswer) {
  // In each case sent and failed add up to the five queued reports, and still_waiting equals
  // failed because a failed report stays in the queue.
  struct Case {
    const char* what;
    std::vector<kit::Reply> replies;
    int sent, failed, requests_seen, still_waiting;
  };
  // The second answer sends the client to a closed port: the server cannot be reached.
  const std::string closed = "http://127.0.0.1:1/v1/feedback";
  // The last reply of a list also answers the later requests. In the second case one report is
  // accepted and the next cannot be delivered, so sending stops after 2 requests and the 3 untried
  // reports count as failed too: 1 + 3 = 4. A 404 or 400 is an answer, so sending goes on to all
  // five.
  const Case cases[] = {
      {"all accepted", {kit::Reply::json("{}")}, 5, 0, 5, 0},
      {"unreachable on the second", {kit::Reply::json("{}"), kit::Reply::redirect(closed, 307)}, 1, 4, 2, 4},
      {"old server answering 404", {kit::Reply::status_only(404)}, 0, 5, 5, 5},
      {"refusals do not stop sending",
       {kit::FakeJudgeServer::refusal(400, "bad"), kit::Reply::json("{}")},
       4,
       1,
       5,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case queues the same five numbers, and rows left from the case before would make queue
    // refuse them as duplicates.
    con.exec("DELETE FROM feedback_out");
    server.clear_log();
    server.sequence("POST", "/v1/feedback", c.replies);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(fb::queue(con, 1, "02-100-000" + std::to_string(i), "기타"));
    const auto counts = fb::flush(con, app::flush_options(cfg));
    EXPECT_EQ(counts.sent, c.sent);
    EXPECT_EQ(counts.failed, c.failed);
    EXPECT_EQ(server.count("/v1/feedback"), static_cast<std::size_t>(c.requests_seen));
    EXPECT_EQ(fb::pending(con).size(), static_cast<std::size_t>(c.still_waiting));
  }
}

TEST_F(FeedbackTest, NothingIsSentWithoutServerJudging) {
  struct Case {
    store::JudgingPlace judge_mode;
    std::string feedback;
  };
  // Either setting alone is enough to stop sending: local judging with "ask", or server judging
  // with "never".
  for (const Case& c :
       {Case{store::JudgingPlace::local, "ask"}, Case{store::JudgingPlace::server, "never"}}) {
    SCOPED_TRACE(std::string(c.judge_mode == store::JudgingPlace::server ? "server" : "local") + "/" +
                 c.feedback);
    con.exec("DELETE FROM feedback_out");
    for (int i = 0; i < 3; ++i) fb::queue(con, 1, "02-100-000" + std::to_string(i), "기타");
    cfg.judge_mode = c.judge_mode;
    cfg.feedback = c.feedback;
    const auto counts = fb::flush(con, app::flush_options(cfg));
    EXPECT_EQ(counts.sent, 0);
    EXPECT_EQ(counts.failed, 0);
    EXPECT_EQ(counts.local, 3);
    // State 2 means there is nowhere to send the report. Such rows are no longer waiting, which is
    // why the summary has no "보낼 것" part.
    EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out WHERE sent = 2"), 3);
    EXPECT_EQ(fb::summary(con), "오판 신고 보냄 0건");
  }
  // Without a path, count covers requests to any address of the server, over both cases.
  EXPECT_EQ(server.count(), 0u);
}

TEST_F(FeedbackTest, GivenServerEngineIsUsedForSending) {
  cfg.judge_server_url = "http://127.0.0.1:1";  // the settings' own address would fail
  judging::RemoteEngineOptions o;
  o.base_url = server.base_url();
  judging::RemoteEngine engine(o);
  fb::queue(con, 1, "02-100-0001", "기타");
  const auto counts = fb::flush(con, app::flush_options(cfg), &engine);
  EXPECT_EQ(counts.sent, 1);
  EXPECT_EQ(server.count("/v1/feedback"), 1u);

  // Any other engine cannot send: a client of its own is made from the settings.
  judging::LocalEngine local;
  fb::queue(con, 1, "02-100-0002", "기타");
  const auto again = fb::flush(con, app::flush_options(cfg), &local);
  EXPECT_EQ(again.sent, 0);
  // The result is failed, not local, because the settings still ask for server judging; the
  // attempt was made at the closed port.
  EXPECT_EQ(again.failed, 1);
}

TEST_F(FeedbackTest, SummaryCountsStates) {
  // With no reports at all the summary is empty text, not a line with zeros.
  EXPECT_EQ(fb::summary(con), "");
  fb::queue(con, 1, "02-100-0001", "기타");
  fb::queue(con, 1, "02-100-0002", "기타");
  fb::flush(con, app::flush_options(cfg));
  fb::queue(con, 1, "02-100-0003", "기타");
  fb::queue(con, 1, "02-100-0004", "기타");
  EXPECT_EQ(fb::summary(con), "오판 신고 보냄 2건 · 보낼 것 2건");
}

TEST_F(FeedbackTest, RunStageSendsThroughTheCheckedServerEngineOnly) {
  kit::LogCapture log;
  judging::RemoteEngineOptions o;
  o.base_url = server.base_url();
  judging::RemoteEngine engine(o);
  cfg.judge_server_url = "http://127.0.0.1:1";

  fb::queue(con, 1, "02-100-0001", "기타");
  // The last field says whether the server check passed. With false, the stage must not use the
  // working engine it was given.
  app::StageContext failed_check{cfg, con, kit::kRunDate, &engine, false};
  // A failed check means a client of its own, which here cannot connect.
  auto result = app::feedback_stage(failed_check);
  EXPECT_EQ(result.summary, "오판 신고 보냄 0건 · 보낼 것 1건");
  EXPECT_EQ(log.count("오판 신고 0건 보냄 (못 보낸 1건은 다음에)"), 1);

  // The report that failed above is still waiting, so this stage sends it without queuing it
  // again.
  app::StageContext ok{cfg, con, kit::kRunDate, &engine, true};
  result = app::feedback_stage(ok);
  EXPECT_EQ(result.summary, "오판 신고 보냄 1건");
  EXPECT_EQ(log.count("오판 신고 1건 보냄"), 1);
  // A single request over both stages proves that the first one never reached this server.
  EXPECT_EQ(server.count("/v1/feedback"), 1u);

  // Nothing waiting: nothing sent, nothing logged.
  app::feedback_stage(ok);
  // Both earlier log lines contain this text, "0건 보냄" and "1건 보냄", so a total of 2 means the last
  // call added none.
  EXPECT_EQ(log.count("건 보냄"), 2);
}

TEST_F(FeedbackTest, CommandSendsAndListsNewestFirst) {
  cfg.judge_mode = store::JudgingPlace::local;
  // The name has 16 syllables and the listing shows the first 14, so this row checks the cut.
  const auto id = add_company(con, "가나다라마바사아자차카타파하거너");
  fb::queue(con, id, "02-100-0001", "팩스", calls::NumberInfo{"홈페이지", "상", "2026.11.08-8", "", ""});
  // Company 777 is not in the ledger, so its name column is blank and its missing information is
  // listed as "-".
  fb::queue(con, 777, "02-100-0002", "다른 회사");

  app::CommandContext ctx;
  ctx.config = cfg;
  ctx.run_date = kit::kRunDate;
  ctx.args.command = "feedback";
  // Sending comes before listing: with local judging both reports are moved to state 2, and the
  // list already shows them as "보낼 곳 없음".
  ctx.args.feedback.send = true;
  std::ostringstream out;
  ctx.out = &out;
  EXPECT_EQ(app::cmd_feedback(ctx), 0);
  EXPECT_EQ(
      out.str(),
      "보냄 0건, 못 보냄 0건, 이 PC 판단이라 보낼 곳 없음 2건\n"
      "2026-11-02                다른 회사  출처 -        신뢰도 -   규칙 -  [보낼 곳 없음]\n"
      "2026-11-02 가나다라마바사아자차카타파하 팩스     출처 홈페이지     신뢰도 상   규칙 2026.11.08-8  "
      "[보낼 곳 없음]\n"
      "판단 서버로 보내는 것: 규칙 버전 · 오판 유형 · 출처 유형 · 신뢰도 (상호·번호·URL은 보내지 않음)\n");

  // Without --send the reports are only listed; an unknown state shows empty brackets.
  con.exec("UPDATE feedback_out SET sent = 7 WHERE number = '02-100-0002'");
  ctx.args.feedback.send = false;
  out.str("");
  app::cmd_feedback(ctx);
  // rfind with position 0 matches only at the very start, so this also checks that the newest
  // report comes first.
  EXPECT_EQ(out.str().rfind("2026-11-02                다른 회사  출처 -        신뢰도 -   규칙 -  []\n", 0),
            0u)
      << out.str();
}

TEST_F(FeedbackTest, CommandListsAtMostThirty) {
  for (int i = 0; i < 35; ++i) fb::queue(con, 1, "02-200-" + std::to_string(1000 + i), "기타");
  app::CommandContext ctx;
  ctx.config = cfg;
  std::ostringstream out;
  ctx.out = &out;
  app::cmd_feedback(ctx);
  std::istringstream lines(out.str());
  int n = 0;
  // Only lines starting with the date are reports, so the closing note about what is sent is not
  // counted.
  for (std::string line; std::getline(lines, line);) n += line.rfind("2026-11-02", 0) == 0;
  EXPECT_EQ(n, 30);
  // The settings allow server judging here, so no request means that listing alone does not send.
  EXPECT_EQ(server.count(), 0u);
}

}  // namespace
}  // namespace telvane
