// Renders the main window in its main states, the setup wizard's five steps and the settings
// window to PNG files, offscreen, for a look without a desktop: telvane-shots DIR [SUFFIX]. Each
// state gets its own per-user folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/recheck_panel.h"
#include "gui/settings_window.h"
#include "gui/setup_wizard.h"
#include "gui/update_banner.h"
#include "kit/fake_judge_server.h"
#include "kit/ledger_rows.h"
#include "kit/release_signer.h"
#include "kit/temp_dir.h"
#include "store/db.h"

namespace fs = std::filesystem;
using namespace telvane;

namespace {

// Nobody answers: every question is declined and nothing is chosen.
class SilentDialogs final : public gui::Dialogs {
 public:
  // A modal question would wait for a click that never comes offscreen, so each method returns at
  // once with the refusing value: false, cancel, an empty list or path, or null for a menu.
  void info(QWidget*, const QString&) override {}
  void warning(QWidget*, const QString&) override {}
  void error(QWidget*, const QString&) override {}
  bool ask_yes_no(QWidget*, const QString&, gui::Answer) override { return false; }
  gui::Answer ask_yes_no_cancel(QWidget*, const QString&) override { return gui::Answer::cancel; }
  QStringList open_files(QWidget*, const gui::FileChoice&) override { return {}; }
  QString open_file(QWidget*, const gui::FileChoice&) override { return {}; }
  QString save_file(QWidget*, const gui::FileChoice&) override { return {}; }
  QAction* pop_up(QMenu&, const QPoint&) override { return nullptr; }
  void open_url(const QUrl&) override {}
};

// Lines for the .env file. The last one ends in a newline too, so a scene can append further
// settings straight after it.
const char* kKeys = "NAVER_CLIENT_ID=id\nNAVER_CLIENT_SECRET=secret\nANTHROPIC_API_KEY=key\n";

// One scene's per-user folder. The constructor points TELVANE_HOME at it for the whole process, so
// an Office must exist before its window opens, and the next Office redirects everything created
// later. Each block declares its window after its Office, so the window is destroyed first.
struct Office {
  kit::TempDir home;
  explicit Office(const std::string& settings) {
    // The unnamed stream is closed at the end of the statement, so the settings are fully written
    // before a window can read them.
    std::ofstream(home / ".env") << "INPUT_DIR=input\nOUTPUT_DIR=output\n" << settings;
    ::setenv("TELVANE_HOME", home.path().c_str(), 1);
  }
  // A ledger of a few thousand companies, some found with call-backs, and two finished runs.
  void fill_ledger(int companies) {
    // The rows go in under one transaction, which spares a commit for each of the thousands of
    // inserts. If an insert throws, the transaction's destructor rolls everything back; only the
    // commit at the end keeps the rows.
    auto db = store::connect(home / "data" / "companies.db");
    SQLite::Transaction tx(db);
    // The list repeats every seven companies and holds 미확보 twice. With 3500 companies each entry
    // is used 500 times, so 1000 rows are 미확보.
    const char* statuses[] = {"확보완료", "미확보",       "미확보", "사람확인필요",
                              "일부확보", "법인확인필요", "제외"};
    for (int i = 0; i < companies; ++i) {
      // The row depends only on i, so the pictures show the same ledger on each run. For i = 0 the
      // status is 확보완료, needs_detail is 1, the phone is 02-555-1000 and a call-back is set; for i
      // = 1 the status is 미확보, with no phone, detail flag or call-back.
      const std::string status = statuses[i % 7];
      kit::Fields f = {{"status", status}, {"needs_detail", i % 11 == 0 ? "1" : "0"}};
      // Entries 0 and 4 of the list get a number, so i = 4 gives 02-555-1004. The remainder keeps
      // the last part between 1000 and 9999, four digits however large the ledger is.
      if (status == "확보완료" || status == "일부확보")
        f["phone"] = "02-555-" + std::to_string(1000 + i % 9000);
      // 13 shares no factor with 7, so the call-backs fall on every status instead of sticking to
      // one. Of 3500 companies, 270 get one.
      if (i % 13 == 0) f["next_call"] = "2026-01-01";
      kit::add_company(db, "(주)샘플" + std::to_string(i), f);
    }
    kit::insert_row(
        db, "runs",
        {{"run_date", "2026-11-04"}, {"finished_at", "2026-11-04 07:12:40"}, {"detail_checked", "180"}});
    kit::insert_row(db, "runs",
                    {{"run_date", "2026-11-05"},
                     {"finished_at", "2026-11-05 07:31:22"},
                     {"detail_checked", "200"},
                     {"found", "87"},
                     {"review", "14"},
                     {"note", "자동"},
                     {"num_removed", "3"},
                     {"notified", "텔레그램"}});
    tx.commit();
  }
  // The file holds a single byte under the given name, so it shows that a list is waiting but
  // offers no rows to read.
  void drop_list(const std::string& name) { std::ofstream(home / "input" / name) << "x"; }
  // A stand-in console program printing progress lines.
  std::vector<std::string> stand_in(const std::vector<std::string>& lines, bool hang) {
    // The lines are passed to printf as arguments and not as its format, so a percent sign in them
    // prints as it stands. They sit in single quotes, so a line must not contain an apostrophe.
    // With hang set, exec replaces the shell by sleep, so ending that one process ends everything.
    // The script is handed to /bin/sh and needs no execute permission.
    const fs::path script = home / "stand_in.sh";
    std::ofstream out(script);
    out << "#!/bin/sh\n";
    for (const auto& l : lines) out << "printf '%s\\n' '" << l << "'\n";
    if (hang) out << "exec sleep 600\n";
    return {"/bin/sh", script.string()};
  }
};

// No update check unless a state asks for one: the default judging server is outside.
gui::ServiceOptions no_update_check() {
  gui::ServiceOptions services;
  services.update_check_delay_ms = -1;
  return services;
}

// Opens a shown main window on the current TELVANE_HOME. Settings, ledger and lists should be in
// place before the call, so that they are there from the window's first load.
std::unique_ptr<gui::App> open_window(std::vector<std::string> console = {},
                                      gui::ServiceOptions services = no_update_check()) {
  gui::AppOptions options;
  options.dialogs = std::make_shared<SilentDialogs>();
  options.services = std::move(services);
  // With an empty vector the option stays unset and the window keeps its own default command. The
  // lambda copies the vector because the window calls it after this function has returned; the
  // window's arguments follow the script path, and the script ignores them.
  if (!console.empty())
    options.console_command = [console](const std::vector<std::string>& args) {
      auto line = console;
      line.insert(line.end(), args.begin(), args.end());
      return line;
    };
  auto window = std::make_unique<gui::App>(std::move(options));
  window->show();
  // Runs the event loop for a moment, so that timers and first paints queued by show() are handled
  // before a scene goes on.
  QTest::qWait(50);
  return window;
}

// Writes DIR/NAME+SUFFIX.png, so "1_fresh_setup" with "_b" becomes 1_fresh_setup_b.png. A failed
// write is reported and returned as false, and the caller goes on to the next picture.
bool save(QWidget& window, const fs::path& dir, const std::string& name, const std::string& suffix) {
  const fs::path file = dir / (name + suffix + ".png");
  QApplication::processEvents();  // pending relayouts first
  const bool ok = window.grab().save(QString::fromStdString(file.string()), "PNG");
  std::cout << (ok ? "" : "실패: ") << file.string() << " (" << window.width() << "x" << window.height()
            << ")\n";
  return ok;
}

// False when the state was not reached in time; the picture is then still taken.
bool run_until(const std::function<bool()>& done) {
  // qWaitFor keeps the event loop running between checks, so output from a child process and
  // results of background jobs can arrive while it waits. The limit is 20 seconds.
  if (QTest::qWaitFor(done, 20000)) return true;
  std::cerr << "상태에 이르지 못했습니다\n";
  return false;
}

// Compares the whole visible text and takes the first match. The result is null when no button has
// it, so the labels in the scenes below must follow those of the window.
QPushButton* button(gui::App& window, const QString& text) {
  for (auto* b : window.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "쓰는 법: telvane-shots 폴더 [파일 이름 끝]\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string suffix = argc > 2 ? argv[2] : "";
  // Saving a picture does not create folders, so the target folder is made first.
  fs::create_directories(dir);
  // Qt picks its platform plugin while QApplication is constructed, so this has to come before it.
  // A value already set by the caller wins, which allows a look on a real screen.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // Scenes combine their results with &=, which evaluates its right side even when ok is already
  // false. One failure therefore doesn't stop the later pictures but still ends in exit status 1.
  bool ok = true;

  {  // A fresh install: no keys, nothing in the ledger.
    Office office("");
    auto window = open_window();
    ok &= save(*window, dir, "1_fresh_setup", suffix);
  }
  {  // An office's ordinary morning.
    Office office(kKeys);
    office.fill_ledger(3500);
    office.drop_list("11월_신설법인.xlsx");
    office.drop_list("거래처_추가.xlsx");
    auto window = open_window();
    ok &= save(*window, dir, "2_idle_ledger", suffix);
  }
  {  // A run going on.
    Office office(kKeys);
    office.fill_ledger(3500);
    // The last line carries the 60/141 that the wait below looks for, and the long sleep keeps the
    // job unfinished while the picture is taken.
    auto console =
        office.stand_in({"07:30:01 [INFO] ===== 작업 시작 2026-11-06 =====",
                         "07:30:02 [INFO] 1) 리스트 등록: 신규 120곳, 기존 4곳",
                         "07:30:40 [INFO] 3) 가벼운 확인 400곳 → 변화 감지 21곳 (오류 0)",
                         "07:30:41 [INFO] 정밀 조회 대상: 141곳", "07:31:22 [INFO] 정밀 조회 진행: 60/141"},
                        true);
    auto window = open_window(console);
    QTest::mouseClick(button(*window, QStringLiteral("조회 실행")), Qt::LeftButton);
    ok &= run_until([&] { return window->findChild<QLabel*>("progress_text")->text().contains("60/141"); });
    ok &= save(*window, dir, "3_during_run", suffix);
    window.reset();
  }
  {  // After the run.
    Office office(kKeys);
    office.fill_ledger(3500);
    auto console = office.stand_in(
        {"07:30:41 [INFO] 정밀 조회 대상: 141곳", "07:40:10 [INFO] 정밀 조회 진행: 141/141",
         "07:40:12 [INFO] 7) 결과 저장: /home/office/Telvane/output/2026-11-06_연락처조회결과.xlsx",
         "07:40:12 [INFO] ===== 작업 종료 ====="},
        false);
    auto window = open_window(console);
    QTest::mouseClick(button(*window, QStringLiteral("조회 실행")), Qt::LeftButton);
    // This script ends by itself, so the wait is for the job to finish and not for a certain text.
    ok &= run_until([&] { return !window->job_running(); });
    ok &= save(*window, dir, "4_after_run", suffix);
  }
  {  // With the call helper switched on.
    Office office(std::string(kKeys) + "SHOW_CALL_HELPER=true\n");
    office.fill_ledger(3500);
    auto window = open_window();
    ok &= save(*window, dir, "5_call_frame", suffix);
  }
  {  // A mandatory update offered by the judging server, on a program that is not the installed one.
    Office office(kKeys);
    office.fill_ledger(3500);
    // The manifest is signed with this signer's key, and its public half goes to the window as
    // release_keys below, so the two must come from the same object.
    kit::ReleaseSigner signer;
    kit::FakeJudgeServer feed;
    // min_version equals the offered version, so any program older than 0.12.0 has to update.
    feed.set_update_latest(
        signer.signed_manifest({{"version", "0.12.0"},
                                {"file", "Telvane-0.12.0-setup.exe"},
                                {"size", 1000},
                                {"sha256", std::string(64, '0')},
                                {"notes", "판단 서버 규칙 갱신과 결과 파일 정리\n기타 수정"},
                                {"min_version", "0.12.0"},
                                {"authenticode", false},
                                {"released", "2026-12-01"}}));
    // Append mode keeps the folders and keys that Office wrote; a plain open would empty the file.
    // The address comes from the running server object and must be in .env before the window
    // opens.
    std::ofstream(office.home / ".env", std::ios::app) << "JUDGE_SERVER_URL=" << feed.base_url() << "\n";
    gui::ServiceOptions services;
    // Zero makes the check start without a delay, unlike the -1 of the other scenes. The server is
    // declared before the window and so outlives it.
    services.update_check_delay_ms = 0;
    services.release_keys = std::vector<std::string>{signer.public_key()};
    services.installed = false;
    auto window = open_window({}, services);
    ok &= run_until([&] { return window->update_banner()->isVisible(); });
    ok &= save(*window, dir, "6_update_banner", suffix);
  }
  {  // The setup wizard, step by step; step 4's re-check panel with its sender note filled in.
    Office office(std::string(kKeys) + "RECHECK_PERIOD_DAYS=90\nNOTIFY_EMAIL=sales@office.example\n");
    auto window = open_window();
    // The wizard holds on to the window passed to it, so it is deleted below before the window
    // goes.
    auto* wizard = new gui::Wizard(*window);
    wizard->show();
    // Indexed by step - 1: step 4 uses names[3], the re-check panel, whose file name has no step
    // number.
    const char* names[] = {"7_wizard_1_naver", "7_wizard_2_google", "7_wizard_3_nts", "7_wizard_recheck",
                           "7_wizard_5_folder"};
    for (int step = 1; step <= 5; ++step) {
      if (step == 4) {
        auto* panel = wizard->findChild<gui::RecheckPanel*>();
        // The text is read before the event loop runs again, so that the background job's later
        // change can be seen as a difference. A missing panel counts as a failure without the
        // 20-second wait.
        const QString first = panel ? panel->info_text() : QString();
        ok &= panel && run_until([&] { return panel->info_text() != first; });
        QTest::qWait(200);
      }
      // The picture comes before the click on "next", so each file shows the step it is named for.
      // After step 5 nothing is clicked.
      ok &= save(*wizard, dir, names[step - 1], suffix);
      if (step < 5) QTest::mouseClick(wizard->findChild<QPushButton*>("next"), Qt::LeftButton);
    }
    delete wizard;
  }
  // The settings window over the main window, with the call helper off and on.
  for (const bool helper : {false, true}) {
    // Each pass gets a new folder and window, so the second doesn't inherit the first one's
    // settings.
    Office office(std::string(kKeys) + (helper
                                            ? "SHOW_CALL_HELPER=true\nMY_COMPANY=오르벤나\nMY_NAME=김민지\n"
                                              "CALL_PURPOSE=대표번호 확인차 연락드렸습니다\n"
                                            : "SHOW_CALL_HELPER=false\n"));
    auto window = open_window();
    auto* settings = new gui::SettingsWindow(*window);
    settings->show();
    // The panel's sender note comes from a background job; the picture shows it in place.
    auto* panel = settings->findChild<gui::RecheckPanel*>();
    // Remembers the text before the job's result arrives; the wait ends at the first change, and
    // the short pause after it lets the layout settle.
    const QString first = panel ? panel->info_text() : QString();
    ok &= panel && run_until([&] { return panel->info_text() != first; });
    QTest::qWait(200);
    ok &= save(*settings, dir, helper ? "9_settings_call_helper" : "8_settings", suffix);
  }
  return ok ? 0 : 1;
}
