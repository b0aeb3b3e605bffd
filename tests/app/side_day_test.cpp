// A whole day on the kit with every side stage at work: a register in the public-data folder, a
// company the tax office knows as closed, personal numbers due for their second look, and
// Telegram, mail, the judging server's mail and the desktop notification configured. What the
// ledger, the `runs` row, the fakes and the day log hold afterwards, and that a channel failing
// alone costs only that channel.
#include <fstream>

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/daily_run.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_naver.h"
#include "kit/fake_nts.h"
#include "kit/fake_smtp.h"
#include "kit/fake_telegram.h"
#include "kit/fake_web.h"
#include "kit/ledger_rows.h"
#include "kit/local_time.h"
#include "kit/log_capture.h"
#include "kit/scoped_env.h"
#include "kit/status_words.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "store/paths.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using kit::kRunDate;

// Plays one whole day through `daily_run` inside the test process, with local fakes standing in
// for the outside services, and compares what the ledger, the fakes and the log hold afterwards.
// The order of calls matters: a case first adjusts `settings`, `config()` turns them into a loaded
// configuration and its folders, `build_world()` fills those folders, the ledger and the fakes,
// and `run()` starts the day. This helper shapes the scripted answer of the judge: a high-grade
// match with a phone and a homepage.
records::AiResult found_on(const std::string& phone, const std::string& homepage) {
  return kit::homepage_ai(records::MatchGrade::high, phone, homepage);
}

// The fakes are members, so their addresses are known when the constructor body fills `settings`,
// and what they recorded can still be read after `run()` returns.
class SideDayTest : public ::testing::Test {
 protected:
  SideDayTest() {
    // Settings inherited from the shell would mix with the `.env` that `config()` writes, so they
    // are cleared before the home is pointed at the temporary folder.
    env.unset_settings();
    env.set("TELVANE_HOME", home.path().string());
    // Kept as a map so a case can overwrite an entry before calling `config()`. The SMTP user and
    // password have to equal the ones `smtp` is built with below.
    settings = {
        {"NAVER_CLIENT_ID", "id"},
        {"NAVER_CLIENT_SECRET", "secret"},
        {"NAVER_BASE_URL", naver.base_url()},
        {"FETCH_ALLOW_PRIVATE", "1"},  // the fake sites are on loopback
        {"JUDGE_MODE", "server"},
        {"JUDGE_SERVER_URL", judge.base_url()},
        {"PLAY_STORE", "0"},
        {"DETAIL_WORKERS", "1"},
        {"NTS_SERVICE_KEY", "nts-key"},
        {"NTS_BASE_URL", nts.base_url()},
        {"TELEGRAM_BOT_TOKEN", telegram.token()},
        {"TELEGRAM_CHAT_ID", "-1001"},
        {"TELEGRAM_BASE_URL", telegram.base_url()},
        {"SMTP_HOST", smtp.host()},
        {"SMTP_PORT", std::to_string(smtp.port())},
        {"SMTP_USER", "office@telvane.test"},
        {"SMTP_PASSWORD", "smtp-secret"},
        {"MAIL_TO", "boss@telvane.test"},
        {"NOTIFY_EMAIL", "a@telvane.test"},
        {"NOTIFY_EMAIL2", "b@telvane.test"},
        {"NOTIFY_TOAST", "1"},
    };
    // The mail fake speaks TLS with its own certificate, which the client can accept only through
    // this CA file.
    channels.mail_ca_file = smtp.ca_file();
    // Records the command instead of starting it. The lambda holds `this`, so it reads
    // `toast_code` when the notification is sent, and a case may set the code after construction.
    channels.desktop.runner = [this](const std::vector<std::string>& argv, double) {
      toasts.push_back(argv);
      return platform::ChildOutcome{true, false, toast_code};
    };
  }

  // Goes through a real `.env` file, so the day uses the same loader as a normal start. A change
  // to `settings` made after this call does not reach the returned configuration.
  store::Config config() {
    std::ofstream out(home.path() / ".env", std::ios::binary | std::ios::trunc);
    for (const auto& [key, value] : settings) out << key << "=" << value << "\n";
    // The stream is still in scope when the file is loaded, so without this close part of the text
    // could remain in its buffer.
    out.close();
    auto cfg = store::load_config(home.path() / ".env");
    // `build_world()` writes into the public-data and input folders without creating them, so they
    // have to exist by now.
    store::ensure_dirs(cfg);
    return cfg;
  }

  // The world of the day; returns the ids of (public, closed, gone, kept) companies.
  std::vector<std::int64_t> build_world(const store::Config& cfg) {
    auto con = store::connect(cfg.db_path);
    // No detail check is wanted and the next check lies in 2027, well after the run date of
    // 2026-11-02. Companies built on these fields stay out of the ordinary checks, so a change to
    // them comes from a side stage.
    const kit::Fields quiet{{"status", "확보완료"},
                            {"needs_detail", "0"},
                            {"detail_reason", ""},
                            {"next_check", "2027-06-01"},
                            {"first_seen", "2026-01-05"}};
    // Waiting for its first detail check; the register covers it, so no search is spent on it.
    const auto pub = kit::add_company(con, "공공상사",
                                      {{"ceo", "한공공"},
                                       {"address", "서울특별시 중구 세종대로 1"},
                                       {"status", "미확보"},
                                       {"needs_detail", "1"},
                                       {"detail_reason", "신규"},
                                       {"first_seen", "2026-10-30"},
                                       {"next_check", "2026-10-30"}});
    // The business number is left blank, so the match rests on name, representative and address,
    // which all agree. Name and representative alone would leave the company at 사람확인필요, as the
    // public-data case in side_stages_test.cpp shows.
    std::ofstream(cfg.public_dir / "통신판매.csv", std::ios::binary)
        << "상호,대표자명,사업자등록번호,전화번호,사업장소재지\n공공상사,한공공,,02-3142-7788,서울특별시 "
           "중구 세종대로 1\n";
    // Closed at the tax office.
    auto closed_fields = quiet;
    closed_fields["bizno"] = "111-22-33333";
    closed_fields["phone"] = "02-713-8842";
    const auto closed = kit::add_company(con, "폐업상사", closed_fields);
    // The ledger writes the number with hyphens, but the service is keyed by bare digits:
    // 111-22-33333 becomes 1112233333. The closing date 20260915 comes back as 2026-09-15 in the
    // finding's reason.
    nts.set_status("1112233333", {"폐업자", "20260915", "부가가치세 일반과세자"});
    // Two mobiles seen once missing before; one page is gone, one still shows its number.
    auto holder = [&](const std::string& name, const std::string& mobile, const std::string& path) {
      // A copy, so the mobile and homepage set here do not carry over to the next company.
      auto f = quiet;
      f["mobile"] = mobile;
      f["mobile_src"] = "홈페이지";
      f["homepage"] = shop.url("/");
      f["found_at"] = "2026-08-01";
      const auto id = kit::add_company(con, name, f);
      kit::insert_row(con, "findings",
                      {{"company_id", std::to_string(id)},
                       {"run_date", "2026-08-01"},
                       {"source", "정밀조회"},
                       {"verdict", "확보완료"},
                       {"mobile", mobile},
                       {"mobile_src", "홈페이지"},
                       {"snippet_url", shop.url(path)}});
      // One miss is already on record, so failing to see the number today makes two in a row, the
      // point at which it is deleted.
      kit::insert_row(con, "num_checks",
                      {{"company_id", std::to_string(id)},
                       {"number", mobile},
                       {"last_checked", "2026-08-01"},
                       {"misses", "1"},
                       {"last_result", "없음 2026-11-01"}});
      return id;
    };
    const auto gone = holder("사라진상사", "010-4821-3956", "/old-contact");
    const auto kept = holder("그대로상사", "010-5932-8174", "/contact");
    // Only `/contact` is served; `/old-contact` has no page, which makes the first company lose
    // its mobile and the second keep it.
    shop.page("/contact", "<html><body><footer>상담 010-5932-8174</footer></body></html>");
    // A new corporation in today's list, found on its own site.
    kit::write_text_workbook(
        cfg.input_dir / "1_법인설립.xlsx",
        {kit::TextSheet{"10월",
                        {{"법인명", "대표이사", "본점소재지"},
                         {"주식회사 라마바테크", "이라마", "서울특별시 서초구 서초대로 2"}}}});
    // The same sentence serves as search result and page footer, so name, representative, address
    // and phone agree wherever the run reads them.
    const std::string line =
        "주식회사 라마바테크 대표 이라마 서울특별시 서초구 서초대로 2 대표전화 02-561-7734";
    site.page(
        "/", "<html><head><title>라마바테크</title></head><body><footer>" + line + "</footer></body></html>");
    const std::vector<kit::NaverWebItem> items = {{"주식회사 라마바테크", site.url("/"), line}};
    // Answers are registered by query text: the company name with the representative, then with
    // the district. A change in how the run words its searches has to be mirrored here.
    naver.web_answer("주식회사 라마바테크 이라마", items);
    naver.web_answer("주식회사 라마바테크 서초구", items);
    // One answer is enough, because the new corporation is the one company that reaches the detail
    // check; the register settles 공공상사 before that.
    scripted->set_script({found_on("02-561-7734", site.url("/"))});
    return {pub, closed, gone, kept};
  }

  // Takes the default stages and replaces just the notification stage, so that it uses this
  // fixture's `channels` with the test CA file and the recording runner. The other stages run as
  // they do by default.
  app::RunOutcome run(const store::Config& cfg) {
    app::SideStages stages = app::default_side_stages();
    stages.notify = [this](app::StageContext& ctx, const app::NotifyRequest& r) {
      return app::notify_stage(ctx, r, channels);
    };
    return app::daily_run(cfg, kRunDate, {}, stages, time.clock());
  }

  kit::FakeTime time;
  kit::TempDir home;
  kit::ScopedEnv env;
  kit::FakeNaver naver;
  kit::FakeWebSite site, shop;
  // Has to stay above `judge`: members are initialised in declaration order and the server is
  // built from this pointer.
  std::shared_ptr<kit::ScriptedAi> scripted = std::make_shared<kit::ScriptedAi>();
  kit::FakeJudgeServer judge{scripted};
  kit::FakeNts nts;
  kit::FakeTelegram telegram;
  kit::FakeSmtp smtp{{true, "office@telvane.test", "smtp-secret"}};
  std::map<std::string, std::string> settings;
  app::NotifyChannels channels;
  std::vector<std::vector<std::string>> toasts;
  int toast_code = 0;
};

TEST_F(SideDayTest, EverySideStageLeavesItsMarkOnTheLedgerTheRecordTheFakesAndTheLog) {
  const auto cfg = config();
  const auto ids = build_world(cfg);
  // Capturing starts after the world is built, so the log holds the day alone.
  kit::LogCapture log;
  const auto out = run(cfg);

  auto con = store::connect(cfg.db_path);
  // Public data found the waiting company; the tax office excluded the closed one; the mobile
  // whose page is gone left the ledger, the other stayed.
  const auto pub = kit::company_row(con, ids[0]);
  EXPECT_EQ(pub.status, "확보완료");
  EXPECT_EQ(pub.phone, "02-3142-7788");
  EXPECT_EQ(pub.phone_src, "공공데이터");
  EXPECT_EQ(pub.needs_detail, 0);
  const auto closed = kit::company_row(con, ids[1]);
  EXPECT_EQ(closed.status, "제외");
  EXPECT_EQ(closed.biz_state, "폐업자");
  EXPECT_EQ(closed.closed_checked, kRunDate);
  EXPECT_EQ(kit::company_row(con, ids[2]).mobile, "");
  EXPECT_EQ(kit::company_row(con, ids[2]).status, "일부확보");  // its homepage is still known
  EXPECT_EQ(kit::company_row(con, ids[3]).mobile, "010-5932-8174");
  // This company was given an older finding in `build_world()`, so the newest row by id is the one
  // the day wrote.
  EXPECT_EQ(kit::scalar(con, "SELECT reason FROM findings WHERE company_id = " + std::to_string(ids[2]) +
                                 " ORDER BY id DESC LIMIT 1"),
            "휴대폰이 번호가 나온 곳에서 2번 연속 보이지 않아 장부에서 지움 (상태: 일부확보)");
  EXPECT_EQ(kit::scalar(con, "SELECT reason FROM findings WHERE company_id = " + std::to_string(ids[1]) +
                                 " ORDER BY id DESC LIMIT 1"),
            "국세청 상태조회: 폐업자 (사업자번호 111-22-33333, 폐업일 2026-09-15)");
  EXPECT_FALSE(fs::exists(cfg.public_dir / store::u8path("통신판매.csv")));

  // The two found are 공공상사 from the register and 라마바테크 from its site. Only the latter took a
  // detail check, hence 정밀 조회 1곳, and it is also the one new registration.
  const std::string text =
      "[연락처 조회] 2026-11-02 완료\n"
      "가벼운 확인 0곳 · 정밀 조회 1곳\n"
      "새로 확보 2곳 · 일부 확보 0곳 · 사람 확인 0곳 · 폐업 제외 1곳\n"
      "신규 등록 1곳 · 오류 0건\n"
      "사라진 010·050 1개 지움";
  EXPECT_EQ(out.notification, text);

  SQLite::Statement q(con,
                      "SELECT found, closed, verified, num_removed, notified, note, finished_at FROM runs");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 2);
  EXPECT_EQ(q.getColumn(1).getInt(), 1);
  EXPECT_EQ(q.getColumn(2).getInt(), 2);
  EXPECT_EQ(q.getColumn(3).getInt(), 1);
  // 메일 stands for the mail sent over SMTP, and the entry with addresses for the one sent by the
  // judging server.
  EXPECT_EQ(q.getColumn(4).getString(), "텔레그램, 메일, 메일(a@telvane.test, b@telvane.test), 윈도우 알림");
  EXPECT_EQ(q.getColumn(5).getString(), "자동");
  EXPECT_FALSE(q.getColumn(6).isNull());

  ASSERT_TRUE(out.workbook);
  // Read once and compared with both the Telegram document and the mail attachment, so the two
  // must carry the same bytes.
  const std::string book = kit::read_file(*out.workbook);
  // Telegram: the message and the workbook.
  ASSERT_EQ(telegram.messages().size(), 1u);
  EXPECT_EQ(telegram.messages()[0].text, text);
  ASSERT_EQ(telegram.documents().size(), 1u);
  EXPECT_EQ(telegram.documents()[0].file_name, "2026-11-02_연락처조회결과.xlsx");
  EXPECT_EQ(telegram.documents()[0].bytes, book);
  // Mail: over TLS, Korean subject, the text and the workbook.
  ASSERT_EQ(smtp.mails().size(), 1u);
  const auto mail = smtp.mails()[0];
  EXPECT_TRUE(mail.tls);
  EXPECT_EQ(mail.auth_user, "office@telvane.test");
  EXPECT_EQ(mail.rcpt, (std::vector<std::string>{"boss@telvane.test"}));
  EXPECT_EQ(kit::decode_header_words(kit::mail_header(mail.data, "Subject")),
            "[연락처 조회] 2026-11-02 새로 확보 2곳");
  std::string crlf_text = text;
  // Mail bodies use CRLF line ends. After a replacement at p the line feed sits at p + 1, so the
  // search resumes at p + 2; starting earlier would find the same line feed again and never
  // finish.
  for (std::size_t p = crlf_text.find('\n'); p != std::string::npos; p = crlf_text.find('\n', p + 2))
    crlf_text.replace(p, 1, "\r\n");
  // Collects the decoded base64 parts in order. A part's data starts after the blank line that
  // ends its headers and runs to the next `--`, which opens a boundary and cannot occur in the
  // data because base64 has no hyphen.
  const auto blocks = [&] {
    std::vector<std::string> b;
    std::size_t at = 0;
    while ((at = mail.data.find("Content-Transfer-Encoding: base64\r\n", at)) != std::string::npos) {
      const auto start = mail.data.find("\r\n\r\n", at) + 4;
      const auto end = mail.data.find("--", start);
      b.push_back(kit::base64_decode(mail.data.substr(start, end - start)));
      at = start;
    }
    return b;
  }();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], crlf_text);
  EXPECT_EQ(blocks[1], book);
  // The judging server's mail: counts, addresses and the day.
  ASSERT_EQ(judge.requests("/v1/notify").size(), 1u);
  const auto asked = nlohmann::json::parse(judge.requests("/v1/notify")[0].body);
  EXPECT_EQ(asked["found"], 2);
  EXPECT_EQ(asked["partial"], 0);
  EXPECT_EQ(asked["emails"], nlohmann::json::array({"a@telvane.test", "b@telvane.test"}));
  EXPECT_EQ(asked["day"], kRunDate);
  // The desktop notification.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0][3], "Telvane - 새로 확보 2곳");
  EXPECT_EQ(toasts[0][4], "정밀 조회 1곳 · 사람 확인 0곳\n결과 파일을 확인하세요");

  const std::string day_log = log.text();
  // These lines must appear in this order, since each search starts where the previous match was
  // found. A missing line leaves the position unchanged, so the rest are still checked and
  // reported.
  const std::vector<std::string> lines = {
      "[INFO] 공공데이터 적재: 통신판매.csv → 1건",
      "[INFO] 2) 공공데이터 적재 1건 → 확보 1, 일부 0, 사람확인 0",
      "[INFO] 010·050 다시 확인 대상: 2개 (번호가 나온 홈페이지·구글플레이를 다시 엶)",
      "[INFO] 번호 삭제: 사라진상사 010-4821-3956 (번호가 나온 곳에서 사라짐)",
      "[INFO] 5) 010·050 다시 확인 2개 → 그대로 1, 처음 안 보임 0(다음에 한 번 더), 지움 1, 확인 못 함 0",
      "[INFO] 6) 국세청 상태조회 1곳 → 폐업 1곳",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = day_log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << day_log;
    if (found != std::string::npos) at = found;
  }
  // The mail password and the bot token were both in use during the run and must not reach the
  // log.
  EXPECT_EQ(day_log.find("smtp-secret"), std::string::npos);
  EXPECT_EQ(day_log.find(telegram.token()), std::string::npos);
  EXPECT_EQ(day_log.find("[WARNING]"), std::string::npos) << day_log;
}

TEST_F(SideDayTest, AFailingChannelCostsOnlyThatChannel) {
  settings["TELEGRAM_BOT_TOKEN"] = "1:not-the-bot";  // refused with 401
  // A non-zero exit code from the notification command counts as not sent.
  toast_code = 1;
  const auto cfg = config();
  build_world(cfg);
  kit::LogCapture log;
  const auto out = run(cfg);
  // Telegram and the desktop drop out of the list, and the remaining names keep their order.
  EXPECT_EQ(out.notified, (std::vector<std::string>{"메일", "메일(a@telvane.test, b@telvane.test)"}));
  auto con = store::connect(cfg.db_path);
  EXPECT_EQ(kit::scalar(con, "SELECT notified FROM runs"), "메일, 메일(a@telvane.test, b@telvane.test)");
  // The run is still marked as finished although two channels failed.
  EXPECT_NE(kit::scalar(con, "SELECT finished_at FROM runs"), "");
  EXPECT_EQ(smtp.mails().size(), 1u);
  EXPECT_EQ(log.count("[WARNING] 텔레그램 전송 실패: "), 1) << log.text();
  // A bot token is part of the address of a Telegram request, so an error text quoting that
  // address would expose it.
  EXPECT_EQ(log.text().find("not-the-bot"), std::string::npos);
}

}  // namespace
}  // namespace telvane
