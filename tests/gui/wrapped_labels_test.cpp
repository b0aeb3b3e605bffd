// Word-wrapped texts of the settings window and the setup wizard show all their lines however
// narrow the window is: on a small screen at a large scale the window is narrower than its
// content would like, and the texts wrap onto more lines than at full width.
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/recheck_panel.h"
#include "gui/settings_window.h"
#include "gui/setup_wizard.h"
#include "kit/fake_judge_server.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

std::string str(const QString& text) { return text.toStdString(); }

// The shown word-wrapped labels that are lower than their text needs at their width.
std::vector<QLabel*> cut_labels(QWidget& window) {
  std::vector<QLabel*> cut;
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisibleTo(&window) && label->wordWrap() && !label->text().isEmpty() &&
        label->height() < label->heightForWidth(label->width()))
      cut.push_back(label);
  return cut;
}

// Once the window's layout has settled, every wrapped label shows all its lines.
void expect_all_lines_shown(QWidget& window, const std::string& state) {
  if (QTest::qWaitFor([&] { return cut_labels(window).empty(); }, 2000)) return;
  for (QLabel* label : cut_labels(window))
    ADD_FAILURE() << state << " (" << window.width() << " × " << window.height() << "): " << label->height()
                  << " high, " << label->heightForWidth(label->width()) << " needed for "
                  << str(label->text());
}

class WrappedLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The re-check panel reads the registered daily run: the user's crontab is borrowed, and a
    // machine with a systemd user instance is left alone.
    if (const auto why = kit::borrow_crontab_for_daily_run(crontab); !why.empty()) GTEST_SKIP() << why;
    if (!ops::task_status().empty()) ops::unregister_task();
    // The longest sender note: the judging server names its sender.
    fx.write_settings({"JUDGE_MODE=server", "JUDGE_SERVER_URL=" + server.base_url()});
    auto health = kit::Reply::json(R"({"notify_channels":["email"],"notify_from":"notice@judge.example"})");
    health.delay = 0.2;  // arrives once the window is up
    server.set_health(health);
  }
  void TearDown() override { crontab.reset(); }

  // The panel's sender note arrives from a background job; waits until it is in place.
  bool wait_for_sender_note(QWidget& window) {
    auto* panel = window.findChild<RecheckPanel*>();
    if (!panel) return false;
    const QString first = panel->info_text();
    return fx.wait_for([&] { return panel->info_text() != first; }, 20);
  }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  testing::WindowFixture fx;
  kit::FakeJudgeServer server;
};

TEST_F(WrappedLabelsTest, TheSettingsWindowShowsEveryLineOfItsWrappedTextsAtAnyWidth) {
  App& app = fx.open({"/bin/false"});
  QPointer<SettingsWindow> settings = new SettingsWindow(app);
  settings->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.data()));
  ASSERT_TRUE(wait_for_sender_note(*settings));
  expect_all_lines_shown(*settings, "as opened");
  // Narrower and as low as the window lets itself be made: the texts take more lines then.
  for (const int width : {600, 513, 400}) {
    settings->resize(width, 0);
    expect_all_lines_shown(*settings, "narrowed");
  }
  // And back to full width.
  settings->resize(680, 0);
  expect_all_lines_shown(*settings, "widened");
  delete settings.data();
}

}  // namespace
}  // namespace telvane::gui
