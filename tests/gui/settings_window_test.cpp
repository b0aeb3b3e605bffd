// The settings window driven through its real widgets offscreen, opened by the main window's
// "설정" button, with the folder chooser answered by the test.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/placement.h"
#include "gui/recheck_panel.h"
#include "gui/settings_window.h"
#include "gui/setup_wizard.h"
#include "kit/fake_judge_server.h"
#include "kit/recording_runner.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "store/settings_store.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {
namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }

// A test writes its settings, calls open(), works the window through object names and button
// texts, then reads the .env file and the main window's config. The settings member is a QPointer,
// so it turns null by itself when the window is deleted; that is how closing is told from hiding.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The re-check panel reads the registered daily run and a save may write one: the user's
    // crontab is borrowed, and a machine with a systemd user instance is left alone.
    if (const auto why = kit::borrow_crontab_for_daily_run(crontab); !why.empty()) GTEST_SKIP() << why;
    // A daily run registered before the test would show in the re-check panel and spoil the checks
    // on task_status(), so the test starts with none.
    if (!ops::task_status().empty()) ops::unregister_task();
    fx.services.report_dir = fx.home / "desktop";
    // fx.open() copies services and calls this hook while it builds the main window, so both must
    // be set before the first open(). The chooser put in here notes its start folder and returns
    // folder_answer instead of showing a dialog.
    fx.adjust_options = [this](AppOptions& options) {
      options.open_settings = [this](App& app) {
        settings = new SettingsWindow(app, [this](QWidget*, const QString&, const QString& start) {
          chooser_starts.push_back(str(start));
          return folder_answer;
        });
        settings->show();
      };
      options.open_setup_wizard = open_setup_wizard;
    };
  }
  void TearDown() override {
    // The windows are deleted while the main window still exists, which takes them out of its
    // children, so it will not delete them a second time. Deleting a null pointer does nothing, so
    // a window that has already closed is fine here.
    delete settings.data();
    for (Wizard* w : wizards()) delete w;
    crontab.reset();
  }

  // The main window, then its "설정" button.
  SettingsWindow& open() {
    // The main window is built by the first call and kept for later ones, so a test can open the
    // settings window again and see what the last save left. Settings it must start with have to
    // be written before this. Its console program is /bin/false, which does nothing and fails.
    if (!opened_) fx.open({"/bin/false"});
    opened_ = true;
    // Forgets the window of an earlier call, so the check after the click can pass only with one
    // made by this click.
    settings.clear();
    auto* button = fx.button(QStringLiteral("설정"));
    EXPECT_NE(button, nullptr);
    if (button) QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(settings.isNull());
    return *settings;
  }
  // Takes the first visible button with exactly this text. A miss is recorded as a failure and
  // gives nullptr, so a caller that uses the result must check it, as click() does.
  QPushButton* button(const QString& text) {
    for (auto* b : settings->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    ADD_FAILURE() << "no button " << str(text);
    return nullptr;
  }
  void click(const QString& text) {
    if (auto* b = button(text)) QTest::mouseClick(b, Qt::LeftButton);
  }
  QCheckBox* call_helper_box() { return settings->findChild<QCheckBox*>("SHOW_CALL_HELPER"); }
  // The call-script fields are named after their settings keys. The result is nullptr when the
  // window was built without the field.
  QLineEdit* field(const char* key) { return settings->findChild<QLineEdit*>(key); }
  RecheckPanel* panel() { return settings->findChild<RecheckPanel*>(); }
  // Replaces a field's text as typing would (Hangul goes in as an input-method commit).
  void type(const char* key, const QString& text) {
    QLineEdit* edit = field(key);
    ASSERT_NE(edit, nullptr) << key;
    edit->setFocus();
    edit->selectAll();
    // Deletes the selected old text, so the commit replaces it rather than adding to it.
    // sendEvent() delivers at once, and the new text is in the field when type() returns.
    QTest::keyClick(edit, Qt::Key_Delete);
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(edit, &event);
  }
  QString message() { return settings->findChild<QLabel*>("message")->text(); }
  // isHidden() tells the frame's own state, whatever the windows around it are doing.
  bool call_frame_shown() { return !fx.window().findChild<QGroupBox*>("call_frame")->isHidden(); }
  // Waits up to 10 seconds for the window to be deleted; hiding it is not enough. The wait runs
  // the event loop, which a deletion put off with deleteLater() needs.
  bool wait_closed() {
    return fx.wait_for([&] { return settings.isNull(); }, 10);
  }
  // Grown to what it shows (at most to the work area) and whole inside the work area.
  static bool fits(const QWidget& w, const QRect& area, int title) {
    // The title bar and a 10 pixel margin are taken off the work area. With an area 800 high
    // starting at 0 and a title of 32, a window whose content asks for 900 has to reach only 758,
    // and must then sit at the very top: 0 + 758 + 32 + 10 = 800. One that asks for 500 may start
    // as low as 258.
    return w.height() >= std::min(w.sizeHint().height(), area.height() - title - 10) &&
           w.y() + w.height() + title + 10 <= area.top() + area.height() && w.y() >= area.top();
  }
  // Read anew from disk at each call. The map is a copy, so asking it for a missing key gives an
  // empty string and leaves the file alone.
  std::map<std::string, std::string> file() { return store::read_env_file(fx.home / ".env"); }
  std::vector<Wizard*> wizards() {
    std::vector<Wizard*> found;
    // TearDown() also runs after a skipped SetUp(), when there is no main window to search yet.
    if (!opened_) return found;
    for (QDialog* d : fx.window().findChildren<QDialog*>())
      if (auto* w = dynamic_cast<Wizard*>(d)) found.push_back(w);
    return found;
  }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
  testing::WindowFixture fx;
  kit::FakeJudgeServer server;
  QPointer<SettingsWindow> settings;
  QString folder_answer;  // empty: the chooser is cancelled
  // One entry for each time the chooser was asked, cancelled or not.
  std::vector<std::string> chooser_starts;
  bool opened_ = false;
};

TEST_F(SettingsWindowTest, OpensFromTheMainWindowAboveItCentredAtItsSize) {
  SettingsWindow& w = open();
  EXPECT_EQ(w.windowTitle(), "Telvane - 설정");
  EXPECT_TRUE(w.isModal());
  EXPECT_EQ(w.parentWidget(), &fx.window());
  const QRect area = work_area(&w);
  const double scale = ui_scale(&w);
  const int title = static_cast<int>(32 * scale);
  // At scale 1 a window whose content asks for 700 by 300 becomes 700 wide and 400 high. Centred
  // in a work area of 1280 by 800 at the origin it starts at x 290 and, with 32 kept for the title
  // bar, at y (800 - 400 - 32) / 2 = 184.
  EXPECT_EQ(w.width(), std::max(static_cast<int>(680 * scale), w.sizeHint().width()));
  EXPECT_EQ(w.height(), std::max(static_cast<int>(400 * scale), w.sizeHint().height()));
  EXPECT_EQ(w.x(), area.left() + (area.width() - w.width()) / 2);
  EXPECT_EQ(w.y(), area.top() + (area.height() - w.height() - title) / 2);
  for (const char* text :
       {"설정 마법사 다시 하기", "문제 보고 파일 만들기", "저장", "취소", "바꾸기…", "열기"})
    EXPECT_NE(button(QString::fromUtf8(text)), nullptr) << text;
  // Save and cancel sit at the bottom right, cancel right of save.
  QPushButton* save = button("저장");
  QPushButton* cancel = button("취소");
  ASSERT_TRUE(save && cancel);
  EXPECT_LT(save->x(), cancel->x());
  EXPECT_GT(cancel->geometry().right(), w.width() - 40);
  EXPECT_GT(save->y(), w.findChild<QLabel*>("message")->y());
}

TEST_F(SettingsWindowTest, CallHelperOffHidesTheCallScriptAndSwitchingItOnShowsTheCallFrame) {
  fx.write_settings({"SHOW_CALL_HELPER=false", "MY_COMPANY=오르벤나"});
  open();
  EXPECT_FALSE(call_frame_shown());
  ASSERT_NE(call_helper_box(), nullptr);
  EXPECT_EQ(call_helper_box()->text(), "통화 도우미 사용 (시험 기능)");
  EXPECT_FALSE(call_helper_box()->isChecked());
  // findChild() would also find a hidden field, so nullptr means the fields were not built at all.
  for (const char* key : {"MY_COMPANY", "MY_NAME", "CALL_PURPOSE"}) EXPECT_EQ(field(key), nullptr) << key;
  for (QLabel* label : settings->findChildren<QLabel*>())
    EXPECT_FALSE(label->text().startsWith("통화 안내 문구")) << str(label->text());

  QTest::mouseClick(call_helper_box(), Qt::LeftButton);
  EXPECT_TRUE(call_helper_box()->isChecked());
  EXPECT_FALSE(call_frame_shown());  // nothing changes before the save
  click("저장");
  ASSERT_TRUE(wait_closed());
  EXPECT_EQ(file()["SHOW_CALL_HELPER"], "true");
  EXPECT_EQ(file()["MY_COMPANY"], "오르벤나");  // fields that were not shown are not touched
  EXPECT_TRUE(call_frame_shown());
  EXPECT_TRUE(fx.window().config().show_call_helper);

  // The call script appears the next time the window opens.
  open();
  ASSERT_NE(field("MY_COMPANY"), nullptr);
  EXPECT_EQ(field("MY_COMPANY")->text(), "오르벤나");
}

TEST_F(SettingsWindowTest, CallHelperOnShowsTheCallScriptStoresItTrimmedAndSwitchingOffRemovesTheFrame) {
  fx.write_settings(
      {"SHOW_CALL_HELPER=true", "MY_COMPANY=오르벤나", "MY_NAME=김민지", "CALL_PURPOSE=신규 거래처 안내"});
  open();
  EXPECT_TRUE(call_frame_shown());
  EXPECT_TRUE(call_helper_box()->isChecked());
  struct Expect {
    const char* key;
    const char* label;
    const char* value;
  };
  const Expect fields[] = {{"MY_COMPANY", "통화 안내 문구 - 내 회사명", "오르벤나"},
                           {"MY_NAME", "통화 안내 문구 - 담당자 이름", "김민지"},
                           {"CALL_PURPOSE", "통화 안내 문구 - 용건 한 문장", "신규 거래처 안내"}};
  int previous_y = -1;
  // The width is measured in the field's own font. With digits 8 pixels wide the field must be at
  // least 272 and under 408.
  const int thirty_four = QFontMetrics(field("MY_COMPANY")->font()).horizontalAdvance(QString(34, '0'));
  for (const auto& e : fields) {
    QLineEdit* edit = field(e.key);
    ASSERT_NE(edit, nullptr) << e.key;
    EXPECT_EQ(edit->text(), e.value);
    EXPECT_GE(edit->width(), thirty_four) << e.key;
    EXPECT_LT(edit->width(), thirty_four * 3 / 2) << e.key;
    EXPECT_GT(edit->y(), previous_y) << e.key;  // in this order, top to bottom
    previous_y = edit->y();
    // Ties the label to its field by buddy, so the right text beside the wrong field does not
    // pass.
    bool labelled = false;
    for (QLabel* label : settings->findChildren<QLabel*>())
      if (label->buddy() == edit) labelled = label->text() == e.label;
    EXPECT_TRUE(labelled) << e.key;
  }

  type("MY_COMPANY", "  오르벤나 상사 ");
  type("MY_NAME", "\t박서준");
  type("CALL_PURPOSE", QStringLiteral("　대표번호 확인 부탁드립니다　"));  // ideographic spaces
  // Switches the helper off in the same save. The call script is still on the window, so its texts
  // are stored all the same, trimmed at the ends with inner spaces kept.
  QTest::mouseClick(call_helper_box(), Qt::LeftButton);
  click("저장");
  ASSERT_TRUE(wait_closed());
  auto stored = file();
  EXPECT_EQ(stored["SHOW_CALL_HELPER"], "false");
  EXPECT_EQ(stored["MY_COMPANY"], "오르벤나 상사");
  EXPECT_EQ(stored["MY_NAME"], "박서준");
  EXPECT_EQ(stored["CALL_PURPOSE"], "대표번호 확인 부탁드립니다");
  EXPECT_FALSE(call_frame_shown());
  EXPECT_EQ(fx.window().config().my_company, "오르벤나 상사");
}

TEST_F(SettingsWindowTest, CancelAndTheCloseBoxStoreNothing) {
  fx.write_settings({"SHOW_CALL_HELPER=true", "MY_COMPANY=오르벤나"});
  const auto before = file();
  // The second pass reuses the main window, so it also shows that the first left nothing behind in
  // it.
  for (const bool by_cancel : {true, false}) {
    open();
    type("MY_COMPANY", "바뀐 회사");
    QTest::mouseClick(call_helper_box(), Qt::LeftButton);
    if (by_cancel)
      click("취소");
    else
      settings->close();
    ASSERT_TRUE(wait_closed()) << by_cancel;
    EXPECT_EQ(file(), before) << by_cancel;
    EXPECT_TRUE(call_frame_shown()) << by_cancel;
    EXPECT_EQ(fx.window().config().my_company, "오르벤나") << by_cancel;
  }
}

TEST_F(SettingsWindowTest, FolderRowMovesBothFoldersToTheParentOfAChosenResultFolder) {
  kit::ScopedRunner opener;
  open();
  auto* row = settings->findChild<QLineEdit*>("folder");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(str(row->text()), fx.window().config().output_dir.parent_path().string());

  const auto before = file();
  click("바꾸기…");  // cancelled
  EXPECT_EQ(file(), before);
  EXPECT_EQ(str(row->text()), fx.window().config().output_dir.parent_path().string());
  ASSERT_EQ(chooser_starts.size(), 1u);
  EXPECT_EQ(chooser_starts[0], str(row->text()));

  const fs::path office = fx.home / "영업팀";
  // Only the result folder is made here, so the list folder found later must have been made by the
  // window. Choosing 영업팀/결과 yields the parent 영업팀, and from it 영업팀/명단 and 영업팀/결과.
  fs::create_directories(office / "결과");
  folder_answer = QString::fromStdString((office / "결과").string());
  click("바꾸기…");
  EXPECT_EQ(file()["INPUT_DIR"], (office / "명단").string());
  EXPECT_EQ(file()["OUTPUT_DIR"], (office / "결과").string());
  EXPECT_EQ(str(row->text()), office.string());
  // The main window took the folders at once and made the list folder.
  EXPECT_EQ(fx.window().config().output_dir, office / "결과");
  EXPECT_EQ(str(fx.label("output_line")), "결과 폴더: " + (office / "결과").string());
  EXPECT_TRUE(fs::is_directory(office / "명단"));

  click("열기");
  ASSERT_EQ(opener->detached_calls().size(), 1u);
  EXPECT_EQ(opener->detached_calls()[0].argv.back(), (office / "결과").string());

  // The folder is stored by the row itself: cancelling the window afterwards keeps it.
  click("취소");
  ASSERT_TRUE(wait_closed());
  EXPECT_EQ(file()["OUTPUT_DIR"], (office / "결과").string());
}

TEST_F(SettingsWindowTest, AFailedSaveSaysSoInRedAndKeepsTheWindowOpen) {
  open();
  QTest::mouseClick(call_helper_box(), Qt::LeftButton);
  // The settings file cannot be replaced any more.
  fs::remove(fx.home / ".env");
  // A directory in the file's place makes the write fail even for root, whom a missing write
  // permission would not stop.
  fs::create_directory(fx.home / ".env");
  click("저장");
  EXPECT_TRUE(message().startsWith("설정을 저장하지 못했습니다: ")) << str(message());
  QLabel* line = settings->findChild<QLabel*>("message");
  // Colours from a style sheet reach the palette when the widget is polished, so this must come
  // before the palette is read.
  line->ensurePolished();
  EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor("#c01c28"));
  EXPECT_LE(line->maximumWidth(), 640);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a close would delete it now
  ASSERT_FALSE(settings.isNull());
  EXPECT_TRUE(settings->isVisible());
  EXPECT_FALSE(fx.window().config().show_call_helper);
  EXPECT_FALSE(call_frame_shown());
}

TEST_F(SettingsWindowTest, WizardButtonClosesTheWindowAndOpensTheWizardAtStepOne) {
  fx.write_settings({"SHOW_CALL_HELPER=false"});
  const auto before = file();
  open();
  QTest::mouseClick(call_helper_box(), Qt::LeftButton);  // not stored by leaving
  click("설정 마법사 다시 하기");
  ASSERT_TRUE(wait_closed());
  const auto opened = wizards();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0]->isVisible());
  EXPECT_EQ(opened[0]->step(), 1);
  EXPECT_EQ(opened[0]->windowTitle(), "Telvane - 설정 마법사");
  EXPECT_EQ(file(), before);
}

TEST_F(SettingsWindowTest, ProblemReportIsMadeWithTheSettingsWindowAsParentOfItsBox) {
  kit::ScopedRunner opener;  // the folder is opened through it, not by a real xdg-open
  // SetUp() pointed the report folder here. It starts out empty, so the single entry found
  // afterwards is the report.
  fs::create_directories(fx.home / "desktop");
  SettingsWindow& w = open();
  click("문제 보고 파일 만들기");
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(fx.home / "desktop")) reports.push_back(entry.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].extension(), ".zip");
  ASSERT_EQ(fx.dialogs->shown.size(), 1u);
  EXPECT_EQ(fx.dialogs->shown[0].kind, "info");
  EXPECT_NE(fx.dialogs->shown[0].text.find(reports[0].string()), std::string::npos);
  EXPECT_EQ(fx.dialogs->shown[0].parent, &w);
  EXPECT_TRUE(w.isVisible());  // the window stays open
  ASSERT_EQ(opener->detached_calls().size(), 1u);
  EXPECT_EQ(opener->detached_calls()[0].argv.back(), (fx.home / "desktop").string());
}

TEST_F(SettingsWindowTest, ThePanelSitsInItsFrameAndABadAddressIsRefusedInRedWithNothingStored) {
  fx.write_settings({"SHOW_CALL_HELPER=false"});
  const auto before = file();
  open();
  ASSERT_NE(panel(), nullptr);
  auto* frame = settings->findChild<QGroupBox*>("recheck");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->title(), "정기 재검색·알림");
  EXPECT_TRUE(frame->isAncestorOf(panel()));

  QTest::mouseClick(call_helper_box(), Qt::LeftButton);
  type("email1", "boss@office.kr");
  type("email2", "sales@office");
  click("저장");
  EXPECT_EQ(message(), "2차 메일 주소가 올바르지 않습니다: sales@office");
  QLabel* line = settings->findChild<QLabel*>("message");
  line->ensurePolished();
  EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor("#c01c28"));
  // The first address is good and the box was ticked, yet neither is stored: the addresses are
  // checked before anything is written.
  EXPECT_EQ(file(), before);
  EXPECT_FALSE(call_frame_shown());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a close would delete it now
  ASSERT_FALSE(settings.isNull());
  EXPECT_TRUE(settings->isVisible());
}

TEST_F(SettingsWindowTest, ARefusedTimeKeepsTheWindowOpenWithWhatCameBeforeItStored) {
  open();
  QTest::mouseClick(call_helper_box(), Qt::LeftButton);
  settings->findChild<QComboBox*>("period")->setCurrentText("3개월");
  QCheckBox* daily = settings->findChild<QCheckBox*>("daily");
  ASSERT_NE(daily, nullptr);
  // Clicks 8 pixels in from the left, on the indicator. A checkbox stretched wider than its text
  // ignores clicks on the blank part, where its centre may fall.
  QTest::mouseClick(daily, Qt::LeftButton, {}, QPoint(8, daily->height() / 2));
  ASSERT_TRUE(daily->isChecked());
  QComboBox* time = settings->findChild<QComboBox*>("time");
  time->setCurrentText("9:00");
  type("email1", " boss@office.kr ");
  click("저장");
  EXPECT_EQ(message(), "시각을 09:00처럼 입력하세요.");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a close would delete it now
  ASSERT_FALSE(settings.isNull());
  // Unlike a bad address, a bad time is refused after other settings were written: the ticked box,
  // three months as 90 days and the trimmed address are in the file, while no daily run is
  // registered.
  auto stored = file();
  EXPECT_EQ(stored["SHOW_CALL_HELPER"], "true");
  EXPECT_EQ(stored["RECHECK_PERIOD_DAYS"], "90");
  EXPECT_EQ(stored["NOTIFY_EMAIL"], "boss@office.kr");
  EXPECT_TRUE(ops::task_status().empty());

  // Mended, the save registers the daily run and the window closes on the reloaded main window.
  time->setCurrentText("08:30");
  click("저장");
  ASSERT_TRUE(wait_closed());
  EXPECT_FALSE(ops::task_status().empty());
  EXPECT_TRUE(call_frame_shown());
  EXPECT_EQ(fx.window().config().recheck_period_days, 90);
  ops::unregister_task();
}

TEST_F(SettingsWindowTest, TheSenderNoteFromTheJudgingServerStillFitsTheWindow) {
  fx.write_settings({"JUDGE_MODE=server", "JUDGE_SERVER_URL=" + server.base_url()});
  auto slow = kit::Reply::json(R"({"notify_channels":["email"],"notify_from":"notice@judge.example"})");
  slow.delay = 0.3;  // arrives once the window is up
  server.set_health(slow);
  SettingsWindow& w = open();
  const QRect area = work_area(&w);
  const int title = static_cast<int>(32 * ui_scale(&w));
  // Sitting low on the screen, so growing downwards alone would leave the work area.
  w.move(w.x(), area.top() + area.height() - w.height() - title - 10);
  // The text from before the delayed reply; the wait ends when it changes.
  const QString first = panel()->info_text();
  ASSERT_TRUE(fx.wait_for([&] { return panel()->info_text() != first; }, 60));
  EXPECT_TRUE(panel()->info_text().startsWith("알림은 notice@judge.example 에서 보냅니다."));
  // The window refits on a later turn of the event loop.
  fx.wait_for([&] { return fits(w, area, title); }, 60);
  // The result of the wait is not used: these lines test the conditions of fits() one by one, so a
  // wait that ran out shows which of them failed.
  EXPECT_GE(w.height(), std::min(w.sizeHint().height(), area.height() - title - 10));
  EXPECT_LE(w.y() + w.height() + title + 10, area.top() + area.height());
  EXPECT_GE(w.y(), area.top());
}

TEST_F(SettingsWindowTest, GrowsToFitWhenItsContentGrows) {
  SettingsWindow& w = open();
  const QRect area = work_area(&w);
  const int title = static_cast<int>(32 * ui_scale(&w));
  // Sitting low on the screen, so growing downwards alone would leave the work area.
  w.move(w.x(), area.top() + area.height() - w.height() - title - 10);
  // In an area 800 high with a title of 32, a window 400 high was just put at y 358, its lowest
  // place. Growing to 500 means moving up at least to 258, while x and the width stay.
  const QRect was(w.pos(), w.size());
  QStringList lines;
  for (int i = 0; i < 6; ++i) lines << QStringLiteral("긴 안내 문장 %1번째 줄입니다").arg(i + 1);
  w.findChild<QLabel*>("message")->setText(lines.join('\n'));
  ASSERT_TRUE(fx.wait_for([&] { return w.height() > was.height(); }, 60)) << w.height();
  fx.wait_for([&] { return fits(w, area, title); }, 60);
  EXPECT_GE(w.height(), std::min(w.sizeHint().height(), area.height() - title - 10));
  EXPECT_EQ(w.width(), was.width());
  EXPECT_EQ(w.x(), was.x());
  // Still whole inside the work area.
  EXPECT_LE(w.y() + w.height() + title + 10, area.top() + area.height());
  EXPECT_GE(w.y(), area.top());
}

}  // namespace
}  // namespace telvane::gui
