// The scheduled re-check panel driven offscreen: what it shows, what it stores, the daily run it
// registers in the real user crontab (borrowed through the kit), and the notice mails asked of
// the fake judging server.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/recheck_settings.h"
#include "app/stage_options.h"
#include "gui/recheck_panel.h"
#include "gui/setup_wizard.h"
#include "kit/fake_judge_server.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "pipeline/schedule.h"
#include "store/paths.h"
#include "store/settings_store.h"
#include "util/dates.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives a RecheckPanel through its widgets and its check, save and test calls, then compares the
// outcome with the settings file, the crontab and the requests the fake server recorded. Settings
// and server replies have to be in place before open(), because the panel reads the file and asks
// the server as it opens. What save() does can be checked at once, while texts that depend on a
// server answer arrive later and go through wait_info(). The marker is the text that shows whether
// the crontab holds a daily run.
constexpr const char* kMarker = "# Telvane_자동조회";

class RecheckPanelTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here, so without a borrowed crontab neither drop_daily_run() nor the
  // test body runs. TearDown still does, and copes with a null panel and a null crontab.
  void SetUp() override {
    // A panel reads the registered daily run and its save writes one: the user's crontab is
    // borrowed for every case, and a machine with a systemd user instance is left alone.
    if (const auto why = kit::borrow_crontab_for_daily_run(crontab); !why.empty()) GTEST_SKIP() << why;
    drop_daily_run();
  }
  void TearDown() override {
    // The panel has no parent and QPointer does not own it, so it is deleted by hand, while the
    // crontab is still borrowed. If it is already gone, data() is null and the delete does
    // nothing.
    delete panel.data();
    crontab.reset();
  }
  void drop_daily_run() {
    if (!ops::task_status().empty()) ops::unregister_task();
  }
  // Only writes the file, so it belongs before open(). Without it the fixture's AI key makes this
  // PC the judge, and the info line shows ONLY_THROUGH_SERVER instead of the server's sender note.
  void judge_on_the_fake() {
    fx.write_settings({"JUDGE_MODE=server", "JUDGE_SERVER_URL=" + server.base_url()});
  }
  // The given lines are laid over what the file already holds, so keys from an earlier open() or
  // save stay unless named again. The old panel goes first, since it was built on the App of the
  // previous fx.open().
  RecheckPanel& open(const std::vector<std::string>& settings = {}) {
    fx.write_settings(settings);
    delete panel.data();
    App& app = fx.open({"/bin/false"});
    panel = new RecheckPanel(nullptr, app);
    panel->show();
    return *panel;
  }
  // Uses EXPECT because the ASSERT macros need a function returning void. A wrong name is
  // reported, and null goes back to the caller.
  template <typename W>
  W* find(const char* name) {
    auto* w = panel->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void type(const char* field, const QString& text) { find<QLineEdit>(field)->setText(text); }
  std::map<std::string, std::string> file() { return store::read_env_file(fx.home / ".env"); }
  bool wait_info(const QString& text) {
    return fx.wait_for([&] { return panel && panel->info_text() == text; }, 20);
  }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  testing::WindowFixture fx;
  kit::FakeJudgeServer server;
  QPointer<RecheckPanel> panel;
};

// The shown and the stored period can differ: 45 is displayed as "45일", yet values() and save()
// give 30. 0 becomes 30 in both, and -1 and -5 both end as -1.
TEST_F(RecheckPanelTest, ShowsTheConfiguredValuesAndStoresTheChosenPeriod) {
  struct Case {
    const char* written;
    const char* shown;
    int stored;
  } cases[] = {{"0", "30일", 30},
               {"45", "45일", 30},
               {"180", "6개월", 180},
               {"-1", "사용 안 함", -1},
               {"-5", "사용 안 함", -1}};
  for (const auto& c : cases) {
    open({std::string("RECHECK_PERIOD_DAYS=") + c.written});
    EXPECT_EQ(find<QComboBox>("period")->currentText().toStdString(), c.shown) << c.written;
    EXPECT_FALSE(find<QCheckBox>("daily")->isChecked());
    EXPECT_EQ(find<QComboBox>("time")->currentText(), "09:00");
    EXPECT_EQ(panel->values(), (store::SettingsValues{{"RECHECK_PERIOD_DAYS", std::to_string(c.stored)},
                                                      {"NOTIFY_EMAIL", ""},
                                                      {"NOTIFY_EMAIL2", ""}}))
        << c.written;
    // The message has no part about the daily run here: the box is unticked and no run was
    // registered that would have to be removed.
    EXPECT_EQ(panel->save(), std::make_pair(true, std::string("정기 재검색 설정을 저장했습니다.")));
    EXPECT_EQ(file()["RECHECK_PERIOD_DAYS"], std::to_string(c.stored));
    // The window reloaded: the stored value is the one every later run reads.
    EXPECT_EQ(fx.window().config().recheck_period_days, c.stored);
  }
  // "사용 안 함" stored and read back means a company without a number is never searched again.
  const auto schedule = app::schedule(fx.window().config());
  // The last row, -5, left -1 in the window's config, and that turns the next check into the far
  // date 9999-12-31.
  EXPECT_EQ(pipeline::next_check_date(schedule, "2026-01-01", store::CompanyStatus::UNFOUND, "2026-12-21"),
            "9999-12-31");
  EXPECT_EQ(ops::task_status(), "");
}

// A lone second address moves up a row and loses its spaces. The second open() names only
// NOTIFY_EMAIL; since the first panel was never saved, NOTIFY_EMAIL2 is still in the file and both
// rows fill in their own order.
TEST_F(RecheckPanelTest, ALoneSecondAddressShowsInTheFirstRow) {
  open({"NOTIFY_EMAIL=", "NOTIFY_EMAIL2=  sales@office.kr "});
  EXPECT_EQ(find<QLineEdit>("email1")->text(), "sales@office.kr");
  EXPECT_EQ(find<QLineEdit>("email2")->text(), "");
  open({"NOTIFY_EMAIL=boss@office.kr"});
  EXPECT_EQ(find<QLineEdit>("email1")->text(), "boss@office.kr");
  EXPECT_EQ(find<QLineEdit>("email2")->text(), "sales@office.kr");
  // This PC judges (the fixture's AI key): mails would never go out, and the panel says so.
  EXPECT_TRUE(wait_info(QString::fromUtf8(app::ONLY_THROUGH_SERVER.data())));
}

TEST_F(RecheckPanelTest, RegistersTheDailyRunAndSwitchesItOffAgain) {
  open();
  find<QComboBox>("period")->setCurrentText("3개월");
  find<QCheckBox>("daily")->setChecked(true);
  type("email1", " boss@office.kr ");

  // A time without its leading zero is refused; what came before it is stored all the same.
  find<QComboBox>("time")->setCurrentText("9:00");
  // A false result does not mean an untouched file: period and trimmed addresses are written
  // before the time is looked at. The crontab stays as it was, because the time is refused before
  // a run is registered.
  EXPECT_EQ(panel->save(), std::make_pair(false, std::string("시각을 09:00처럼 입력하세요.")));
  EXPECT_EQ(file()["RECHECK_PERIOD_DAYS"], "90");
  EXPECT_EQ(file()["NOTIFY_EMAIL"], "boss@office.kr");
  EXPECT_EQ(file()["NOTIFY_EMAIL2"], "");
  EXPECT_THAT(crontab->now(), Not(HasSubstr(kMarker)));

  find<QComboBox>("time")->setCurrentText("08:30");
  EXPECT_EQ(
      panel->save(),
      std::make_pair(true, std::string("정기 재검색 설정을 저장했습니다. 매일 08:30 자동 확인: 등록함")));
  const std::string program_dir = store::path_text(store::exe_dir());
  // Cron puts the minute before the hour and the leading zero is dropped, so 08:30 becomes "30 8".
  EXPECT_THAT(crontab->now(), HasSubstr("30 8 * * * cd '" + program_dir + "' && "));
  EXPECT_THAT(crontab->now(), HasSubstr(kMarker));
  EXPECT_THAT(find<QLabel>("schedule_note")->text().toStdString(), HasSubstr("  [다음 자동 조회: "));

  // A new panel finds the run registered, but starts at 09:00 whatever time it has.
  open();
  EXPECT_TRUE(find<QCheckBox>("daily")->isChecked());
  EXPECT_EQ(find<QComboBox>("time")->currentText(), "09:00");
  EXPECT_EQ(find<QComboBox>("period")->currentText(), "3개월");
  // The note reads the registered run itself, so it ends in 08:30 while the time box shows 09:00.
  EXPECT_THAT(find<QLabel>("schedule_note")->text().toStdString(), HasSubstr(" 08:30]"));

  find<QCheckBox>("daily")->setChecked(false);
  EXPECT_EQ(panel->save(),
            std::make_pair(true, std::string("정기 재검색 설정을 저장했습니다. 매일 자동 확인을 껐습니다.")));
  EXPECT_THAT(crontab->now(), Not(HasSubstr(kMarker)));
  EXPECT_THAT(find<QLabel>("schedule_note")->text().toStdString(), Not(HasSubstr("[")));
}

// The period outranks the ticked box: with "사용 안 함" save() removes the run instead of registering
// it again. The run is registered before open() because the box takes its state from it when the
// panel is built.
TEST_F(RecheckPanelTest, NeverWithTheBoxTickedRemovesARegisteredRun) {
  ASSERT_TRUE(ops::register_task(store::exe_dir(), "07:00").ok);
  open();
  ASSERT_TRUE(find<QCheckBox>("daily")->isChecked());
  find<QComboBox>("period")->setCurrentText("사용 안 함");
  EXPECT_EQ(panel->save(),
            std::make_pair(true, std::string("정기 재검색 설정을 저장했습니다. 매일 자동 확인을 껐습니다.")));
  EXPECT_THAT(crontab->now(), Not(HasSubstr(kMarker)));
  EXPECT_EQ(file()["RECHECK_PERIOD_DAYS"], "-1");
}

TEST_F(RecheckPanelTest, ABadSecondAddressIsNamedAndNothingIsStored) {
  open();
  type("email1", "boss@office.kr");
  type("email2", "sales@office");
  find<QComboBox>("period")->setCurrentText("1년");
  const auto before = file();
  EXPECT_EQ(panel->check(), "2차 메일 주소가 올바르지 않습니다: sales@office");
  EXPECT_EQ(panel->save(),
            std::make_pair(false, std::string("2차 메일 주소가 올바르지 않습니다: sales@office")));
  // Comparing the whole file shows that the addresses are checked before any write: neither the
  // valid first address nor the chosen "1년" got in.
  EXPECT_EQ(file(), before);
  // The test mail is refused the same way and asks nobody.
  panel->test();
  EXPECT_EQ(panel->info_text(), "2차 메일 주소가 올바르지 않습니다: sales@office");
  EXPECT_EQ(server.count("/v1/notify"), 0u);
}

TEST_F(RecheckPanelTest, SenderInformationComesFromTheJudgingServer) {
  judge_on_the_fake();
  open();
  // The spy has to be attached before wait_info() turns the event loop, or the signal sent with
  // the sender note could be missed.
  QSignalSpy grew(panel.data(), &RecheckPanel::contentGrew);
  ASSERT_TRUE(
      wait_info(QStringLiteral("알림은 notice@judge.example 에서 보냅니다. 스팸함으로 가지 않도록 이 주소를 "
                               "메일 주소록(연락처)에 추가해 두세요. 비워 두면 메일을 보내지 않습니다.")))
      << panel->info_text().toStdString();
  EXPECT_EQ(grew.count(), 1);

  // The empty channel list decides the text, even though a sender address is still given.
  server.set_health(kit::Reply::json(R"({"notify_channels":[],"notify_from":"notice@judge.example"})"));
  open();
  ASSERT_TRUE(wait_info(QStringLiteral(
      "※ 운영자가 메일 발송을 준비하는 중이라 아직 메일이 가지 않습니다 (설정은 저장해 두셔도 됩니다).")))
      << panel->info_text().toStdString();
}

TEST_F(RecheckPanelTest, ATextForAPanelThatIsGoneIsDropped) {
  judge_on_the_fake();
  auto slow = kit::Reply::json(R"({"notify_channels":[]})");
  slow.delay = 0.3;
  server.set_health(slow);
  open();
  // Waiting for the request to reach the server makes sure it is under way when the panel is
  // deleted; the 0.3 delay keeps its answer back until after that.
  ASSERT_TRUE(server.wait_for(1, 10));
  delete panel.data();
  // The answer arrives after the panel went; the window goes on without it.
  const std::size_t before = fx.window().findChildren<QLabel*>().size();
  // background_idle() is static, so it can be asked without a panel. Once it is true, the late
  // answer has been dealt with and the checks below mean something.
  ASSERT_TRUE(QTest::qWaitFor([] { return RecheckPanel::background_idle(); }, 30000));
  EXPECT_GE(server.count("/v1/health"), 1u);
  EXPECT_TRUE(panel.isNull());
  EXPECT_EQ(fx.window().findChildren<QLabel*>().size(), before);
}

TEST_F(RecheckPanelTest, TestMailGoesToTheEnteredAddressesOrSaysWhy) {
  judge_on_the_fake();
  open();
  // Both empty: nothing is sent.
  panel->test();
  EXPECT_EQ(panel->info_text(), "메일 주소를 먼저 적어 주세요.");
  EXPECT_EQ(server.count("/v1/notify"), 0u);

  type("email2", " sales@office.kr ");
  QTest::mouseClick(find<QPushButton>("test_mail"), Qt::LeftButton);
  // This text is set within the click itself; the outcome replaces it when the server answers.
  EXPECT_EQ(panel->info_text(), "시험 메일 보내는 중…");
  ASSERT_TRUE(wait_info("sales@office.kr: ✔ 보냄  (받은편지함에 없으면 스팸함도 확인하세요)"))
      << panel->info_text().toStdString();
  ASSERT_EQ(server.count("/v1/notify"), 1u);
  const auto body = nlohmann::json::parse(server.requests("/v1/notify")[0].body);
  EXPECT_EQ(body, (nlohmann::json{{"found", 1},
                                  {"partial", 0},
                                  {"emails", {"sales@office.kr"}},
                                  {"day", util::today()},
                                  {"test", true}}));

  // From here the server refuses with 503, and the panel puts the reply's "error" text after "시험
  // 발송 실패: ".
  server.answer("POST", "/v1/notify", kit::Reply::json(R"({"error":"메일 서버 점검 중"})", 503));
  type("email1", "boss@office.kr");
  panel->test();
  ASSERT_TRUE(wait_info("시험 발송 실패: 메일 서버 점검 중")) << panel->info_text().toStdString();
  // Index 1 is the second request, as the first mail stays recorded. The second row still holds
  // its address, so both are sent, first row first.
  EXPECT_EQ(nlohmann::json::parse(server.requests("/v1/notify")[1].body)["emails"],
            (nlohmann::json{"boss@office.kr", "sales@office.kr"}));
}

// The wizard builds its own RecheckPanel, separate from the one open() made, so the widgets are
// looked up under step_panel and not with find().
TEST_F(RecheckPanelTest, WizardStepFourSavesThePanelOnItsMessageLine) {
  open();
  auto* wizard = new Wizard(fx.window());
  QPointer<Wizard> guard(wizard);
  wizard->show();
  for (int i = 0; i < 3; ++i) QTest::mouseClick(wizard->findChild<QPushButton*>("next"), Qt::LeftButton);
  ASSERT_EQ(wizard->step(), 4);
  auto* step_panel = wizard->findChild<RecheckPanel*>();
  ASSERT_NE(step_panel, nullptr);
  auto save_button = [&] {
    for (auto* b : wizard->findChildren<QPushButton*>())
      if (b->text() == "저장") return b;
    // The cast gives both returns the type QPushButton*, which the lambda needs to deduce its
    // result.
    return static_cast<QPushButton*>(nullptr);
  };
  auto* message = wizard->findChild<QLabel*>("message");
  step_panel->findChild<QCheckBox*>("daily")->setChecked(true);
  step_panel->findChild<QComboBox*>("time")->setCurrentText("7:30");
  QTest::mouseClick(save_button(), Qt::LeftButton);
  // The wizard puts ✖ before the text of a failed save and ✔ before that of a successful one.
  EXPECT_EQ(message->text(), "✖ 시각을 09:00처럼 입력하세요.");
  step_panel->findChild<QComboBox*>("time")->setCurrentText("07:30");
  step_panel->findChild<QComboBox*>("period")->setCurrentText("6개월");
  QTest::mouseClick(save_button(), Qt::LeftButton);
  EXPECT_EQ(message->text(), "✔ 정기 재검색 설정을 저장했습니다. 매일 07:30 자동 확인: 등록함");
  EXPECT_EQ(file()["RECHECK_PERIOD_DAYS"], "180");
  EXPECT_THAT(crontab->now(), HasSubstr("30 7 * * * "));
  // The guard is null if the wizard has already been destroyed, so it is not deleted twice.
  delete guard.data();
}

}  // namespace
}  // namespace telvane::gui
