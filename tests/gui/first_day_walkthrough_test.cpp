// A new office's first day, from a per-user folder with nothing in it: the window opens the setup
// wizard by itself, the wizard proves the Naver key, skips Google and the business status, saves
// a 90-day re-search with a daily run at 08:30 (in the real user crontab, borrowed), moves the
// work folders, adds the sample list and starts the three-company test run of the real telcon
// against the sample world and the fake judging server. Then the settings file, the credential
// store and the ledger are read back.
#include <algorithm>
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
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/recheck_panel.h"
#include "gui/setup_wizard.h"
#include "kit/fake_judge_server.h"
#include "kit/ledger_rows.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/user_crontab.h"
#include "platform/credential_store.h"
#include "store/db.h"
#include "store/paths.h"
#include "store/settings_store.h"
#include "util/dates.h"
#include "window_kit.h"
#include "world.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FirstDayWalkthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = kit::borrow_crontab_for_daily_run(crontab); !why.empty()) GTEST_SKIP() << why;
    testing::ensure_application();
    store = std::make_shared<platform::MemoryStore>();
    platform::set_credential_store(store);
    // Nothing in the per-user folder. Where the outside services are is all the environment
    // says: the sample world for searches and pages, the fake for judging (an office without
    // an AI key judges on the server).
    env.unset_settings();
    env.set("TELVANE_HOME", home.path().string());
    env.unset("TELVANE_WORK_DIR");
    env.set("NAVER_BASE_URL", world.naver().base_url());
    env.set("PLAY_BASE_URL", world.play().base_url());
    env.set("JUDGE_SERVER_URL", judge.base_url());
    env.set("FETCH_ALLOW_PRIVATE", "1");  // every site of the world is on loopback
    env.set("NAVER_RPS", "40");
    world.write_company_list(picked / "예시_업체명단.xlsx");
  }
  void TearDown() override {
    delete wizard.data();
    window.reset();
    platform::set_credential_store(nullptr);
    crontab.reset();
  }

  void open_window() {
    AppOptions options;
    options.dialogs = dialogs;
    options.template_path = fs::path(TELVANE_SOURCE_DIR) / "data" / "업체리스트_양식.xlsx";
    options.services.update_check_delay_ms = -1;
    // The console program reads the same credential store as the window on Windows; this
    // store lives in the window's process, so the child is handed its entries in its
    // environment, which the settings lookup puts before the file's "@keyring".
    options.console_command = [this](const std::vector<std::string>& args) {
      started_args = args;
      std::vector<std::string> line = {"/usr/bin/env"};
      for (const char* key : {"NAVER_CLIENT_ID", "NAVER_CLIENT_SECRET"})
        if (auto v = store->get("Telvane", key)) line.push_back(std::string(key) + "=" + *v);
      line.push_back(TELCON_PATH);
      line.insert(line.end(), args.begin(), args.end());
      return line;
    };
    options.open_setup_wizard = [this](App& app) {
      wizard = new Wizard(app, [this](QWidget*, const QString&, const QString&) { return chosen_folder; });
      wizard->show();
    };
    window = std::make_unique<App>(std::move(options));
    window->show();
  }
  bool wait_for(const std::function<bool()>& done, int seconds) {
    return QTest::qWaitFor(done, seconds * 1000);
  }
  void click(const QString& text) {
    QPushButton* found = nullptr;
    for (auto* b : wizard->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) found = b;
    ASSERT_NE(found, nullptr) << text.toStdString();
    QTest::mouseClick(found, Qt::LeftButton);
  }
  QString message() { return wizard->findChild<QLabel*>("message")->text(); }
  QString window_label(const char* name) { return window->findChild<QLabel*>(name)->text(); }
  std::map<std::string, std::string> file() { return store::read_env_file(home / ".env"); }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  kit::ScopedEnv env;
  kit::TempDir home, picked, documents;
  sim::World world;
  kit::FakeJudgeServer judge;
  std::shared_ptr<platform::MemoryStore> store;
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  std::unique_ptr<App> window;
  QPointer<Wizard> wizard;
  QString chosen_folder;
  std::vector<std::string> started_args;
};

TEST_F(FirstDayWalkthrough, FromAnEmptyFolderToTheFirstThreeCompanies) {
  ASSERT_FALSE(fs::exists(home / ".env"));
  open_window();
  ASSERT_TRUE(wait_for([&] { return !wizard.isNull() && wizard->isVisible(); }, 10)) << "no wizard";
  EXPECT_EQ(wizard->step(), 1);

  // 1: the Naver key, proven by a live search before it is stored.
  click("다음 >");
  EXPECT_EQ(message(), "먼저 [확인]을 눌러 연결을 확인해 주세요.");
  wizard->findChild<QLineEdit*>("NAVER_CLIENT_ID")->setText(QString::fromLatin1(sim::kNaverId));
  wizard->findChild<QLineEdit*>("NAVER_CLIENT_SECRET")->setText(QString::fromLatin1(sim::kNaverSecret));
  click("확인 (연결 시험)");
  ASSERT_TRUE(wait_for([&] { return message().startsWith("✔ "); }, 30)) << message().toStdString();
  EXPECT_THAT(message().toStdString(), StartsWith("✔ 네이버 검색 연결 정상 (결과 "));
  click("다음 >");

  // 2 and 3: Google and the business status are left out.
  ASSERT_EQ(wizard->step(), 2);
  click("건너뛰기");
  ASSERT_EQ(wizard->step(), 3);
  click("건너뛰기");

  // 4: a 90-day re-search and the daily run at 08:30.
  ASSERT_EQ(wizard->step(), 4);
  auto* panel = wizard->findChild<RecheckPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(wait_for(
      [&] { return panel->info_text().startsWith("알림은 notice@judge.example 에서 보냅니다."); }, 20))
      << panel->info_text().toStdString();
  panel->findChild<QComboBox*>("period")->setCurrentText("3개월");
  panel->findChild<QCheckBox*>("daily")->setChecked(true);
  panel->findChild<QComboBox*>("time")->setCurrentText("08:30");
  click("저장");
  EXPECT_EQ(message(), "✔ 정기 재검색 설정을 저장했습니다. 매일 08:30 자동 확인: 등록함");
  const std::string cron = crontab->now();
  EXPECT_THAT(cron, HasSubstr("30 8 * * * cd '" + store::path_text(store::exe_dir()) + "' && TELVANE_HOME='" +
                              home.path().string() + "' "));
  EXPECT_THAT(cron, HasSubstr("'run' >/dev/null 2>&1 # Telvane_자동조회"));
  // The main window's line tells when the next scheduled run is.
  EXPECT_TRUE(wait_for([&] { return window_label("schedule_line").endsWith(" 08:30"); }, 20))
      << window_label("schedule_line").toStdString();
  EXPECT_THAT(window_label("schedule_line").toStdString(), StartsWith("다음 자동 조회: "));
  click("다음 >");

  // 5: the work folders under a folder of the office's choosing, then the sample list.
  ASSERT_EQ(wizard->step(), 5);
  const fs::path work = documents / "영업" / "Telvane";
  fs::create_directories(work / "결과");
  chosen_folder = QString::fromStdString((work / "결과").string());  // its parent is meant
  click("바꾸기…");
  EXPECT_EQ(wizard->findChild<QLineEdit*>("folder")->text().toStdString(), work.string());
  dialogs->files_to_open = {QString::fromStdString((picked / "예시_업체명단.xlsx").string())};
  dialogs->three_way_answers = {Answer::yes};  // a list of corporations
  click("명단 넣고 시험 조회");
  ASSERT_TRUE(wait_for([&] { return wizard.isNull() || !wizard->isVisible(); }, 10));
  EXPECT_EQ(started_args, (std::vector<std::string>{"run", "--no-notify", "--detail", "3"}));
  ASSERT_TRUE(wait_for([&] { return !window->job_running(); }, 240))
      << window->findChild<QPlainTextEdit*>("log")->toPlainText().toStdString();
  const std::string log = window->findChild<QPlainTextEdit*>("log")->toPlainText().toStdString();
  EXPECT_EQ(window_label("progress_text").toStdString(), "조회 끝") << log;

  // The settings file: the Naver keys in the store, nothing for Google or the business status.
  auto settings = file();
  EXPECT_EQ(settings["NAVER_CLIENT_ID"], "@keyring");
  EXPECT_EQ(settings["NAVER_CLIENT_SECRET"], "@keyring");
  EXPECT_EQ(store->get("Telvane", "NAVER_CLIENT_ID"), std::optional<std::string>(sim::kNaverId));
  EXPECT_EQ(store->get("Telvane", "NAVER_CLIENT_SECRET"), std::optional<std::string>(sim::kNaverSecret));
  EXPECT_EQ(settings.count("SERPER_API_KEY"), 0u);
  EXPECT_EQ(settings.count("NTS_SERVICE_KEY"), 0u);
  EXPECT_EQ(store->get("Telvane", "SERPER_API_KEY"), std::nullopt);
  EXPECT_EQ(settings["RECHECK_PERIOD_DAYS"], "90");
  EXPECT_EQ(settings["INPUT_DIR"], (work / "명단").string());
  EXPECT_EQ(settings["OUTPUT_DIR"], (work / "결과").string());

  // The list went in through the chosen folder and was imported; three companies were searched.
  EXPECT_TRUE(fs::exists(work / "명단" / "처리완료" / (util::today() + "_법인_예시_업체명단.xlsx"))) << log;
  EXPECT_TRUE(fs::exists(work / "결과" / (util::today() + "_연락처조회결과.xlsx"))) << log;
  // Every company of the list but the one the register knows as a sole proprietor.
  const auto listed =
      std::count_if(world.companies().begin(), world.companies().end(),
                    [](const sim::WorldCompany& c) { return c.expect != sim::Expect::not_registered; });
  ASSERT_GT(listed, 3);
  auto ledger = store::connect(home / "data" / "companies.db");
  EXPECT_EQ(kit::scalar(ledger, "SELECT COUNT(*) FROM companies"), std::to_string(listed)) << log;
  EXPECT_EQ(kit::scalar(ledger, "SELECT imported FROM runs"), std::to_string(listed));
  EXPECT_EQ(kit::scalar(ledger, "SELECT COUNT(*) FROM runs"), "1");
  const int detail = std::stoi(kit::scalar(ledger, "SELECT detail_checked FROM runs"));
  EXPECT_GT(detail, 0) << log;
  EXPECT_LE(detail, 3) << log;
  EXPECT_LE(judge.judge_bodies().size(), 3u * 2);  // a second pass at most for each
  EXPECT_EQ(kit::scalar(ledger, "SELECT COUNT(*) FROM companies WHERE needs_detail = 1"),
            std::to_string(listed - detail))
      << log;
}

}  // namespace
}  // namespace telvane::gui
