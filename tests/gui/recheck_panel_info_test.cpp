// The re-check panel's info line shows the answer to the newest thing asked of it: a sender note
// that arrives late from a slow judging server does not replace a test mail's outcome.
#include <memory>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/recheck_panel.h"
#include "kit/fake_judge_server.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

class RecheckPanelInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The panel reads the registered daily run: the user's crontab is borrowed, and a machine
    // with a systemd user instance is left alone.
    if (const auto why = kit::borrow_crontab_for_daily_run(crontab); !why.empty()) GTEST_SKIP() << why;
    if (!ops::task_status().empty()) ops::unregister_task();
    fx.write_settings({"JUDGE_MODE=server", "JUDGE_SERVER_URL=" + server.base_url()});
  }
  void TearDown() override {
    delete panel.data();
    crontab.reset();
  }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  testing::WindowFixture fx;
  kit::FakeJudgeServer server;
  QPointer<RecheckPanel> panel;
};

TEST_F(RecheckPanelInfoTest, ALateSenderNoteLeavesTheTestMailsOutcomeInPlace) {
  auto slow = kit::Reply::json(R"({"notify_channels":["email"],"notify_from":"notice@judge.example"})");
  slow.delay = 0.8;  // the state answers only after the test mail did
  server.set_health(slow);
  App& app = fx.open({"/bin/false"});
  panel = new RecheckPanel(nullptr, app);
  panel->show();
  panel->findChild<QLineEdit*>("email1")->setText(QStringLiteral("sales@office.kr"));
  QTest::mouseClick(panel->findChild<QPushButton*>("test_mail"), Qt::LeftButton);
  const QString sent = QStringLiteral("sales@office.kr: ✔ 보냄  (받은편지함에 없으면 스팸함도 확인하세요)");
  ASSERT_TRUE(fx.wait_for([&] { return panel->info_text() == sent; }, 20))
      << panel->info_text().toStdString();
  ASSERT_EQ(server.count("/v1/health"), 1u);
  // Well past the state's answer: the outcome stays.
  EXPECT_FALSE(fx.wait_for([&] { return panel->info_text() != sent; }, 2))
      << panel->info_text().toStdString();
}

}  // namespace
}  // namespace telvane::gui
