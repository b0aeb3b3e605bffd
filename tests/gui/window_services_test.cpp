// The main window's services, offscreen: the update banner against the fake update feed with a
// manifest signed by a test release key, the problem report, the question after a failure in a
// UI handler, the takeover of an old install and of old work files, and the scheduled-run line
// read from the user's real crontab.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/daemon_job.h"
#include "gui/service_texts.h"
#include "gui/update_banner.h"
#include "kit/fake_judge_server.h"
#include "kit/recording_runner.h"
#include "kit/release_signer.h"
#include "kit/temp_dir.h"
#include "kit/user_crontab.h"
#include "ops/scheduler.h"
#include "platform/command_runner.h"
#include "store/migrate.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::WindowFixture;

// Opens a real offscreen window per test and judges it by what a user would meet: banner and label
// texts, boxes shown, files left behind. A test first arranges settings, the service options and
// the feed, then opens the window, because the window is built from them. Dialog answers are
// queued before the click that needs them, and results that arrive in the background are awaited
// through the event loop before anything is checked. The takeover and schedule fixtures build on
// the same service fixture and add an old install or a borrowed crontab. The first few tests need
// no window and check plain functions.
const std::string kInstaller = "Telvane-99.0.0-setup.exe";

// Binary mode keeps the bytes as they are on disk, so an installer can be compared with what was
// served. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing or unreadable folder gives an empty list, because the error code form does not throw.
// The order is whatever the file system yields, so callers index the result only after checking
// that it holds one entry.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path());
  return out;
}

// The parts come in a fixed order: version, mandatory remark, note, installer line. Only the first
// non-blank line of the notes is used, trimmed: "  \n 판단 속도 개선\n목록 정리\n" adds " - 판단 속도 개선". Notes
// of nothing but white space add no dash at all. The installer line appears only when the program
// is not an installed one.
TEST(UpdateBannerText, NamesVersionMandatoryNoteFirstLineAndTheInstalledProgram) {
  struct Case {
    bool mandatory;
    std::string notes;
    bool installed;
    std::string text;
  };
  const std::string note_line =
      "\n※ 설치형 프로그램으로 설치됩니다. 지금 설정·장부는 첫 실행 때 가져올 수 있습니다.";
  const std::vector<Case> cases = {
      {false, "", true, "새 버전 0.12.0이 나왔습니다"},
      {true, "", true,
       "새 버전 0.12.0이 나왔습니다 (꼭 필요한 업데이트 - 업데이트 전에는 판단 서버를 쓸 수 없습니다)"},
      {false, "  \n 판단 속도 개선\n목록 정리\n", true, "새 버전 0.12.0이 나왔습니다 - 판단 속도 개선"},
      {false, " \n\t", true, "새 버전 0.12.0이 나왔습니다"},
      {true, "보안 수정", false,
       "새 버전 0.12.0이 나왔습니다 (꼭 필요한 업데이트 - 업데이트 전에는 판단 서버를 쓸 수 없습니다) - 보안 "
       "수정" +
           note_line},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_banner_text("0.12.0", c.mandatory, c.notes, c.installed).toStdString(), c.text)
        << c.notes;
}

// 299 of 300 bytes is 99.67 percent and must read 99%, so 100% appears only when everything has
// arrived. A total of 0 means the size is unknown and gives no text.
TEST(UpdateBannerText, ProgressIsRoundedDownAndOnlyWithAKnownSize) {
  EXPECT_EQ(download_progress_text(0, 300).toStdString(), "내려받는 중… 0%");
  EXPECT_EQ(download_progress_text(299, 300).toStdString(), "내려받는 중… 99%");
  EXPECT_EQ(download_progress_text(300, 300).toStdString(), "내려받는 중… 100%");
  // Both sizes exceed what 32 bits can hold, so a narrower type anywhere in the calculation would
  // spoil the 50%.
  EXPECT_EQ(download_progress_text(5'000'000'000ULL, 10'000'000'000ULL).toStdString(), "내려받는 중… 50%");
  EXPECT_TRUE(download_progress_text(1000, 0).isEmpty());
}

TEST(DaemonJob, CountsWhileItRunsAndDropsAFailure) {
  // Holds the job open until the test has seen it counted; without it the job could end before the
  // first check. The job reads this local by reference, which is why the test goes on to wait for
  // the job's end.
  std::atomic<bool> release{false};
  start_daemon([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The exception must stay inside the job and the count must still drop; otherwise the wait
    // below would run through its 5000 rounds and the last check would fail.
    throw std::runtime_error("dropped");
  });
  EXPECT_TRUE(daemons_running());
  release = true;
  for (int i = 0; i < 5000 && daemons_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(daemons_running());
}

class Services : public ::testing::Test, public WindowFixture {
 protected:
  // Reports and downloads go below the temporary home, so no test touches the user's own desktop.
  // The installed layout is the default here; tests of the other layout switch it off before
  // opening the window.
  Services() {
    services.report_dir = home / "desktop";
    services.download_dir = home / "downloads";
    services.installed = true;
    fs::create_directories(home / "desktop");
    fs::create_directories(home / "downloads");
  }

  App& open_idle() {
    write_stand_in(home / "stand_in.sh", testing::exits_with(0));
    return open({"/bin/sh", (home / "stand_in.sh").string()});
  }

  // A feed offering version 99.0.0 signed by the test's release key.
  nlohmann::json offer(const std::string& installer_bytes, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json manifest = {{"version", "99.0.0"},
                               {"file", kInstaller},
                               {"size", installer_bytes.size()},
                               {"sha256", kit::sha256_hex(installer_bytes)},
                               {"notes", "판단 속도 개선\n목록 정리"},
                               {"min_version", "0.1.0"},
                               {"authenticode", false},
                               {"released", "2026-12-01"}};
    // The extra fields replace defaults of the same name and must go in before signing, or the
    // signature would not cover them. For example, {"min_version", "99.0.0"} replaces "0.1.0" and
    // makes the update mandatory for the running 0.11.1.
    manifest.update(extra);
    manifest = signer.signed_manifest(manifest);
    feed.set_update_latest(manifest);
    return manifest;
  }
  // Opens the window against the feed with the check right away, and records the banner texts.
  App& open_with_feed(const testing::StandIn& console = testing::exits_with(0)) {
    write_settings({"JUDGE_SERVER_URL=" + feed.base_url()});
    services.update_check_delay_ms = 0;
    // The window accepts only this signer's key, so a manifest signed by any other signer counts
    // as foreign.
    services.release_keys = std::vector<std::string>{signer.public_key()};
    write_stand_in(home / "stand_in.sh", console);
    App& app = open({"/bin/sh", (home / "stand_in.sh").string()});
    QObject::connect(app.update_banner(), &UpdateBanner::text_changed,
                     [this](const QString& text) { banner_texts.push_back(text.toStdString()); });
    return app;
  }
  UpdateBanner* banner() { return window().update_banner(); }
  QPushButton* update_button() { return banner()->button(); }
  // Compares the whole text, not a part, and gives false after 30 seconds. It suits texts that
  // stay on the banner; passing ones such as download progress are gathered in banner_texts
  // instead.
  bool banner_says(const std::string& text) {
    return wait_for([&] { return banner()->text().toStdString() == text; }, 30);
  }

  kit::ReleaseSigner signer;
  kit::FakeJudgeServer feed;
  std::vector<std::string> banner_texts;
};

TEST_F(Services, BannerOffersTheSignedUpdateUnderTheTitleRow) {
  // Together with the raised min_version below, this brings out each optional part of the banner
  // text: the mandatory remark, the note and the installer line.
  services.installed = false;
  offer("installer", {{"min_version", "99.0.0"}});
  open_with_feed();
  ASSERT_TRUE(wait_for([&] { return banner()->isVisible(); }, 30));
  EXPECT_EQ(
      banner()->text().toStdString(),
      "새 버전 99.0.0이 나왔습니다 (꼭 필요한 업데이트 - 업데이트 전에는 판단 서버를 쓸 수 없습니다) - "
      "판단 속도 개선\n※ 설치형 프로그램으로 설치됩니다. 지금 설정·장부는 첫 실행 때 가져올 수 있습니다.");
  ASSERT_EQ(feed.count("/v1/update"), 1u);
  EXPECT_EQ(feed.requests("/v1/update")[0].param("v"), "0.11.1");
  EXPECT_EQ(update_button()->text().toStdString(), "지금 업데이트");
  EXPECT_TRUE(update_button()->isEnabled());
  // Directly under the title row, above the status lines.
  auto* title = window().findChild<QLabel*>("title");
  auto* ledger = window().findChild<QLabel*>("ledger_line");
  // The widgets may have different parents, so their positions are compared in window coordinates.
  // With a title at y 10 and height 20, its last row is 29 and the banner must start at 30 or
  // lower; its end may touch the ledger line but not overlap it.
  const int banner_y = banner()->mapTo(&window(), QPoint(0, 0)).y();
  EXPECT_GT(banner_y, title->mapTo(&window(), QPoint(0, 0)).y() + title->height() - 1);
  EXPECT_LT(banner_y + banner()->height(), ledger->mapTo(&window(), QPoint(0, 0)).y() + 1);
  EXPECT_LE(window().findChild<QLabel*>("update_text")->maximumWidth(), 420);
}

TEST_F(Services, NoBannerWhenTheFeedOffersNothingOrFails) {
  struct Case {
    const char* what;
    std::function<void(kit::FakeJudgeServer&, const kit::ReleaseSigner&)> arrange;
  };
  const std::vector<Case> cases = {
      {"nothing released", [](kit::FakeJudgeServer&, const kit::ReleaseSigner&) {}},
      {"the current version",
       [](kit::FakeJudgeServer& f, const kit::ReleaseSigner& s) {
         // Signed with the accepted key, so the only reason to show nothing is that 0.11.1 is
         // already running.
         f.set_update_latest(s.signed_manifest({{"version", "0.11.1"}, {"file", kInstaller}}));
       }},
      {"server error", [](kit::FakeJudgeServer& f,
                          const kit::ReleaseSigner&) { f.set_update_reply(kit::Reply::status_only(500)); }},
      {"signed by another key",
       [](kit::FakeJudgeServer& f, const kit::ReleaseSigner&) {
         // A fresh signer has its own key, which is not among the release keys handed to the
         // window. The offered version is newer, so the signature alone decides.
         kit::ReleaseSigner other;
         f.set_update_latest(other.signed_manifest({{"version", "99.0.0"}, {"file", kInstaller}}));
       }},
  };
  // Each round opens a window anew and clears the request log, so exactly one request is expected
  // per case. banner_texts is not cleared between rounds; a text from an earlier case would still
  // fail a later one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed.clear_log();
    c.arrange(feed, signer);
    open_with_feed();
    // The answer goes through the window queue: wait until the banner has handled it.
    ASSERT_TRUE(wait_for([&] { return banner()->checks_done() >= 1; }, 30));
    EXPECT_EQ(feed.count("/v1/update"), 1u);
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_TRUE(banner_texts.empty());
  }
}

TEST_F(Services, NoCheckWithoutAJudgingServer) {
  offer("installer");
  write_settings({"JUDGE_SERVER_URL="});
  services.update_check_delay_ms = 0;
  services.release_keys = std::vector<std::string>{signer.public_key()};
  open_idle();
  // The check counts as done even though it sends no request, which gives the test something
  // definite to wait for.
  ASSERT_TRUE(wait_for([&] { return banner()->checks_done() >= 1; }, 30));
  window().drain_queue();  // a check that went out anyway would be handled by now
  EXPECT_FALSE(banner()->isVisible());
  EXPECT_EQ(feed.count(), 0u);
}

TEST_F(Services, UpdateWaitsForTheRunningJobAndAsksFirst) {
  offer("installer");
  // A console that never exits by itself keeps the job running until the test presses stop, so the
  // click on update surely meets a running job.
  open_with_feed(testing::hangs_after({"07:30:01 [INFO] ===== 작업 시작 ====="}));
  ASSERT_TRUE(wait_for([&] { return banner()->isVisible(); }, 30));
  QTest::mouseClick(button("조회 실행"), Qt::LeftButton);
  ASSERT_TRUE(window().job_running());
  QTest::mouseClick(update_button(), Qt::LeftButton);
  EXPECT_EQ(dialogs->texts("info"), (std::vector<std::string>{"조회가 끝난 뒤에 업데이트해 주세요."}));
  EXPECT_TRUE(dialogs->texts("yes_no").empty());

  // Without a job the question comes; "no" leaves everything as it was.
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(button("중지"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  // Drops the earlier notice and whatever stopping the job showed, so that the list below holds
  // the update question alone.
  dialogs->shown.clear();
  dialogs->yes_no_answers = {false};
  QTest::mouseClick(update_button(), Qt::LeftButton);
  EXPECT_EQ(
      dialogs->texts("yes_no"),
      (std::vector<std::string>{"새 버전 99.0.0으로 업데이트할까요?\n\n판단 속도 개선\n목록 정리\n\n"
                                "설치 파일을 내려받아 서명을 확인한 뒤 설치하고, 프로그램을 다시 켭니다.\n"
                                "설정·장부는 그대로입니다."}));
  // A download started anyway would run as background work; wait until none is left.
  ASSERT_TRUE(wait_for([] { return !daemons_running(); }, 30));
  window().drain_queue();
  EXPECT_TRUE(update_button()->isEnabled());
  // Checked only after background work has ended and the queue is drained; a download begun in
  // spite of the "no" would have left its request in the log by then.
  EXPECT_EQ(feed.count("/download/" + kInstaller), 0u);
}

TEST_F(Services, DownloadShowsProgressAndTheInstallRefusalOffWindowsReenablesTheButton) {
  const std::string installer(300 * 1024, 'i');
  offer(installer);
  feed.serve_download(kInstaller, installer);
  open_with_feed();
  ASSERT_TRUE(wait_for([&] { return banner()->isVisible(); }, 30));
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(update_button(), Qt::LeftButton);
  EXPECT_FALSE(update_button()->isEnabled());
  ASSERT_TRUE(banner_says("업데이트하지 못했습니다: Windows에서만 설치할 수 있습니다"))
      << banner()->text().toStdString();
  EXPECT_TRUE(update_button()->isEnabled());
  EXPECT_TRUE(window().isVisible());

  // Progress in whole percents, rising, up to 100 before the refusal.
  std::vector<int> percents;
  // Keeps only the progress texts, found by their prefix. The number is read from what follows it,
  // and std::stoi stops at the percent sign: "내려받는 중… 42%" gives 42.
  for (const auto& text : banner_texts)
    if (text.rfind("내려받는 중… ", 0) == 0)
      percents.push_back(std::stoi(text.substr(std::string("내려받는 중… ").size())));
  // Must stop the test when it fails, because front() and back() below are undefined on an empty
  // vector. Two entries are the least that can show a rise from below 100 up to 100.
  ASSERT_GE(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.front(), 100);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(read_file(home / "downloads" / kInstaller), installer);  // verified, then refused
}

TEST_F(Services, AFailingDownloadSaysWhyAndLetsTheUserTryAgain) {
  const std::string installer(100 * 1024, 'i');
  offer(installer);
  // The manifest promises 100 KiB but the server hands out 50 KiB, so neither size nor hash can
  // match.
  feed.serve_download(kInstaller, installer.substr(0, 50 * 1024));  // cut short
  open_with_feed();
  ASSERT_TRUE(wait_for([&] { return banner()->isVisible(); }, 30));
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(update_button(), Qt::LeftButton);
  ASSERT_TRUE(
      banner_says("업데이트하지 못했습니다: 받은 설치 파일이 배포 정보와 다릅니다 (크기·SHA-256 불일치) - "
                  "설치하지 않았습니다"))
      << banner()->text().toStdString();
  EXPECT_TRUE(update_button()->isEnabled());
  // The rejected file must not stay under the installer's name, where it could be taken for a good
  // one.
  EXPECT_FALSE(fs::exists(home / "downloads" / kInstaller));

  // Served whole now, the second try gets past the download.
  feed.serve_download(kInstaller, installer);
  // An empty answer queue means "no", so the second try is given its own "yes".
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(update_button(), Qt::LeftButton);
  ASSERT_TRUE(banner_says("업데이트하지 못했습니다: Windows에서만 설치할 수 있습니다"));
}

TEST_F(Services, AStartedInstallerClosesTheWindowSoItCanReplaceTheProgram) {
  const std::string installer(10 * 1024, 'i');
  offer(installer);
  feed.serve_download(kInstaller, installer);
  fs::path started;
  services.close_delay_ms = 50;
  // Stands in for starting the installer and only notes the path. As it returns normally, the
  // banner goes on to the success text and the window closes after the short delay set above.
  services.install = [&](const fs::path& path) { started = path; };
  open_with_feed();
  ASSERT_TRUE(wait_for([&] { return banner()->isVisible(); }, 30));
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(update_button(), Qt::LeftButton);
  ASSERT_TRUE(banner_says("설치 중입니다. 잠시 뒤 프로그램이 다시 켜집니다."));
  EXPECT_EQ(started, home / "downloads" / kInstaller);
  EXPECT_FALSE(update_button()->isEnabled());
  EXPECT_TRUE(wait_for([&] { return !window().isVisible(); }, 10));
}

TEST_F(Services, ProblemReportIsMadeShownAndItsFolderOpened) {
  // Collects detached commands, so opening the folder can be checked by its arguments.
  kit::ScopedRunner opener;
  open_idle();
  QWidget settings_window;  // the settings window asks for reports too; its boxes are its own
  window().make_report(&settings_window);
  const auto reports = files_in(home / "desktop");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0].filename().string(), StartsWith("Telvane_문제보고_"));
  EXPECT_EQ(
      dialogs->texts("info"),
      (std::vector<std::string>{"문제 보고 파일을 만들었습니다.\n" + reports[0].string() +
                                "\n\n이 파일을 운영자에게 보내 주세요.\n(키·비밀번호 값과 장부 파일은 들어 "
                                "있지 않습니다. 진행 기록의 010·050 번호는 가렸습니다)"}));
  ASSERT_EQ(opener->detached_calls().size(), 1u);
  EXPECT_EQ(opener->detached_calls()[0].argv,
            (std::vector<std::string>{"xdg-open", (home / "desktop").string()}));
}

TEST_F(Services, AProblemReportThatCannotBeWrittenSaysWhy) {
  kit::ScopedRunner opener;
  // A plain file where the folder should be makes writing fail whatever rights the user has; a
  // read-only folder would not stop root.
  std::ofstream(home / "not_a_folder") << "x";
  services.report_dir = home / "not_a_folder";
  open_idle();
  window().make_report(&window());
  ASSERT_EQ(dialogs->texts("error").size(), 1u);
  EXPECT_THAT(dialogs->texts("error")[0], StartsWith("문제 보고 파일을 만들지 못했습니다: "));
  EXPECT_EQ(dialogs->shown.back().parent, &window());
  EXPECT_TRUE(dialogs->texts("info").empty());
  EXPECT_TRUE(opener->detached_calls().empty());
}

TEST_F(Services, AFailureInAButtonHandlerIsRecordedAndOffersAReport) {
  kit::ScopedRunner opener;
  open_idle();
  auto* faulty = new QPushButton(QStringLiteral("고장"), &window());
  // The exception leaves the handler during the mouse click below, so it has to be caught on the
  // way through event delivery for the test to go on at all.
  QObject::connect(faulty, &QPushButton::clicked, [] { throw std::runtime_error("장부가 잠겼습니다"); });
  faulty->show();
  dialogs->yes_no_answers = {true};
  QTest::mouseClick(faulty, Qt::LeftButton);

  const auto records = files_in(home / "logs");
  fs::path crash;
  for (const auto& f : records)
    if (f.filename().string().rfind("crash_", 0) == 0) crash = f;
  // The log folder may hold other files too, so the record is picked by its prefix. An empty path
  // here means none was written, and the reads below would have nothing to show.
  ASSERT_FALSE(crash.empty());
  EXPECT_THAT(read_file(crash), HasSubstr("std::runtime_error: 장부가 잠겼습니다"));
  EXPECT_THAT(read_file(crash), HasSubstr(" 프로그램 0.11.1 ====="));
  EXPECT_EQ(dialogs->texts("yes_no"),
            (std::vector<std::string>{
                "예상하지 못한 오류가 났습니다.\nstd::runtime_error: 장부가 잠겼습니다\n\n오류 기록: " +
                crash.string() + "\n\n문제 보고 파일을 만들까요? (바탕화면에 저장)"}));
  // "Yes" made the report; the window is still there.
  EXPECT_EQ(files_in(home / "desktop").size(), 1u);
  EXPECT_EQ(dialogs->texts("info").size(), 1u);
  EXPECT_TRUE(window().isVisible());
}

TEST_F(Services, AFailingQueueMessageDoesNotSwallowTheOnesBehindIt) {
  open_idle();
  bool later_ran = false;
  // Both messages are posted before the event loop runs again, so the good one is already waiting
  // when the first one throws.
  window().queue().post(CallMessage{[] { throw std::logic_error("깨진 메시지"); }});
  window().queue().post(CallMessage{[&] { later_ran = true; }});
  ASSERT_TRUE(wait_for([&] { return later_ran; }, 10));
  ASSERT_TRUE(wait_for([&] { return !dialogs->texts("yes_no").empty(); }, 10));
  EXPECT_EQ(dialogs->texts("yes_no").size(), 1u);
  EXPECT_THAT(dialogs->texts("yes_no")[0], HasSubstr("\nstd::logic_error: 깨진 메시지\n"));
}

TEST_F(Services, AnUnwritableCrashRecordStillAsksAndNoMeansNoReport) {
  open_idle();
  // Putting a file in the folder's place makes it impossible to create a crash record inside it.
  // The question must then leave out the line naming the record.
  fs::remove_all(home / "logs");
  std::ofstream(home / "logs") << "a file where the log folder belongs";
  auto* faulty = new QPushButton(QStringLiteral("고장"), &window());
  // An int is no std::exception and has no message, so the question shows the type name followed
  // by nothing: "int: ".
  QObject::connect(faulty, &QPushButton::clicked, [] { throw 42; });
  faulty->show();
  dialogs->yes_no_answers = {false};
  QTest::mouseClick(faulty, Qt::LeftButton);
  EXPECT_EQ(dialogs->texts("yes_no"),
            (std::vector<std::string>{
                "예상하지 못한 오류가 났습니다.\nint: \n\n문제 보고 파일을 만들까요? (바탕화면에 저장)"}));
  EXPECT_TRUE(files_in(home / "desktop").empty());
}

class Migration : public Services {
 protected:
  // Removing the fixture's own .env makes the home look like a first start, which is when the
  // takeover is offered. The old install has settings and one waiting list but no ledger, so the
  // success message names just those two.
  Migration() {
    fs::remove(home / ".env");
    fs::create_directories(old_dir / "input");
    std::ofstream(old_dir / ".env") << "NAVER_CLIENT_ID=old-id\nNAVER_CLIENT_SECRET=old-secret\n"
                                    << "ANTHROPIC_API_KEY=old-key\nINPUT_DIR=input\nOUTPUT_DIR=output\n";
    std::ofstream(old_dir / "input" / "남은명단.xlsx") << "x";
    env.set("TELVANE_LEGACY_DIR", old_dir.string());
  }
  // Must stay declared before old_dir, whose initializer uses it; members are built in order of
  // declaration.
  kit::TempDir old;
  fs::path old_dir = old / "client";
};

TEST_F(Migration, YesTakesTheOldSettingsAndListsOver) {
  dialogs->yes_no_answers = {true};
  open_idle();
  EXPECT_EQ(dialogs->texts("yes_no"),
            (std::vector<std::string>{"예전에 쓰던 프로그램의 설정과 장부가 있습니다.\n" + old_dir.string() +
                                      "\n\n새 프로그램으로 가져올까요? (원래 폴더는 그대로 남습니다)\n→ " +
                                      home.path().string()}));
  EXPECT_EQ(
      dialogs->texts("info"),
      (std::vector<std::string>{"가져왔습니다: 설정(.env), 넣어 둔 명단(input)\n\n예전 '결과(output)' 폴더의 "
                                "파일은 원래 자리에 그대로 있습니다."}));
  EXPECT_THAT(read_file(home / ".env"), HasSubstr("NAVER_CLIENT_ID=old-id"));
  // The window is built on the settings it took over.
  EXPECT_EQ(window().config().naver_client_id, "old-id");
  EXPECT_EQ(label("queue_line").toStdString(), "다음 조회 때 등록할 명단: 남은명단.xlsx");
  EXPECT_TRUE(fs::exists(old_dir / ".env"));
}

TEST_F(Migration, NoLeavesTheOldInstallAndTheDevelopmentLayoutIsNotAsked) {
  dialogs->yes_no_answers = {false};
  open_idle();
  EXPECT_EQ(dialogs->texts("yes_no").size(), 1u);
  EXPECT_TRUE(dialogs->texts("info").empty());
  EXPECT_FALSE(fs::exists(home / ".env"));
  window().close();

  // The home still has no .env and the old install is still in place, so the takeover would again
  // have something to offer; the layout is what changes.
  dialogs->shown.clear();
  services.installed = false;
  open_idle();
  EXPECT_TRUE(dialogs->texts("yes_no").empty());
}

TEST_F(Migration, AFailedTakeoverSaysWhy) {
  // Names a data folder in the old settings so that its ledger becomes part of the takeover. The
  // ledger is plain text, which makes the takeover fail after the user has said yes.
  std::ofstream(old_dir / ".env", std::ios::app) << "DATA_DIR=data\n";
  fs::create_directories(old_dir / "data");
  std::ofstream(old_dir / "data" / "companies.db") << "not a ledger at all, only text";
  dialogs->yes_no_answers = {true};
  open_idle();
  ASSERT_EQ(dialogs->texts("error").size(), 1u);
  EXPECT_THAT(dialogs->texts("error")[0], StartsWith("가져오지 못했습니다: "));
  EXPECT_TRUE(dialogs->texts("info").empty());
}

TEST_F(Services, OldWorkFilesAreCopiedOnceAndLogged) {
  const fs::path work = home / "work";
  // Moves the output folder away from home/output, where the old files lie. One of them sits in a
  // subfolder, so the copy has to keep the folder structure, and the logged count of 2 has to
  // include it.
  write_settings({"OUTPUT_DIR=" + (work / "결과").string()});
  fs::create_directories(home / "output" / "2026-10");
  std::ofstream(home / "output" / "2026-10-01_연락처조회결과.xlsx") << "old";
  std::ofstream(home / "output" / "2026-10" / "내보내기.xlsx") << "old";
  open_idle();
  EXPECT_EQ(read_file(work / "결과" / "2026-10-01_연락처조회결과.xlsx"), "old");
  EXPECT_EQ(read_file(work / "결과" / "2026-10" / "내보내기.xlsx"), "old");
  const std::string line = "예전 명단·결과 파일 2개를 새 폴더로 복사했습니다: " + work.string();
  EXPECT_THAT(log_text().toStdString(), HasSubstr(line));
  QTest::mouseClick(button("새로고침"), Qt::LeftButton);
  const std::string log = log_text().toStdString();
  // First and last occurrence at the same position means the line is there exactly once. The check
  // before the refresh already proved it present, so two failed searches cannot pass as equal.
  EXPECT_EQ(log.find(line), log.rfind(line));  // once

  // The development layout leaves them alone.
  window().close();
  fs::remove_all(work);
  // Without removing the marker, the earlier copy alone would explain why nothing is copied now,
  // and the layout would go untested.
  fs::remove(home / "data" / std::string(store::WORK_MOVED_MARKER));
  services.installed = false;
  open_idle();
  EXPECT_FALSE(fs::exists(work / "결과" / "2026-10-01_연락처조회결과.xlsx"));
}

// The scheduled-run line from the user's real crontab (borrowed and put back), systemd kept out.
class ScheduleLine : public Services {
 protected:
  // Answers systemctl with an empty default result and never runs it; every other command, crontab
  // included, really runs. Detached starts are refused.
  class CrontabOnly final : public platform::CommandRunner {
   public:
    platform::CommandResult run(const platform::CommandRequest& request) override {
      if (!request.argv.empty() && request.argv[0] == "systemctl") return {};
      return real.run(request);
    }
    bool start_detached(const std::vector<std::string>&) override { return false; }
    platform::SystemRunner real;
  };
  // Throws on every command, which imitates a system where the query itself cannot be carried out,
  // as opposed to one that answers with no task.
  class Broken final : public platform::CommandRunner {
   public:
    platform::CommandResult run(const platform::CommandRequest&) override {
      throw std::runtime_error("명령을 실행할 수 없음");
    }
    bool start_detached(const std::vector<std::string>&) override { return false; }
  };

  // The crontab is borrowed before anything can change it. If it is unusable the test body is
  // skipped, but googletest still calls TearDown, which therefore has to work after a half-done
  // setup.
  void SetUp() override {
    crontab = std::make_unique<kit::BorrowedCrontab>();
    if (!crontab->unusable().empty()) GTEST_SKIP() << crontab->unusable();
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    platform::set_command_runner(std::make_shared<CrontabOnly>());
  }
  void TearDown() override {
    // The status jobs end before the runner they use goes.
    wait_for([] { return !daemons_running(); }, 10);
    // The runner goes before the crontab is given back, and both only after the wait above, so
    // that no status job is left using either.
    platform::set_command_runner(nullptr);
    crontab.reset();
  }
  QLabel* line() { return window().findChild<QLabel*>("schedule_line"); }

  std::unique_ptr<kit::BorrowedCrontab> crontab;
};

TEST_F(ScheduleLine, ShowsTheNextRunAndGoesWhenTheTaskIsRemoved) {
  // The hour is given without a leading zero, while the line shows it as "06:45".
  ASSERT_TRUE(ops::register_task(home / "program", "6:45").ok);
  open_idle();
  ASSERT_TRUE(wait_for([&] { return line()->isVisible(); }, 10));
  EXPECT_THAT(line()->text().toStdString(), StartsWith("다음 자동 조회: "));
  EXPECT_THAT(line()->text().toStdString(), HasSubstr("06:45"));

  ASSERT_TRUE(ops::unregister_task().ok);
  QTest::mouseClick(button("새로고침"), Qt::LeftButton);
  EXPECT_TRUE(wait_for([&] { return !line()->isVisible(); }, 10));
  EXPECT_EQ(line()->text().toStdString(), "");
}

TEST_F(ScheduleLine, AQueryThatFailsGivesNoLine) {
  ASSERT_TRUE(ops::register_task(home / "program", "6:45").ok);
  open_idle();
  ASSERT_TRUE(wait_for([&] { return line()->isVisible(); }, 10));
  // Swapped in only once the line is visible, so its disappearance is due to the failing query.
  // The task itself is still registered.
  platform::set_command_runner(std::make_shared<Broken>());
  QTest::mouseClick(button("새로고침"), Qt::LeftButton);
  EXPECT_TRUE(wait_for([&] { return !line()->isVisible(); }, 10));
  // Removing the task needs working commands again, so the runner is put back first; with the
  // throwing one the entry could not be taken out.
  platform::set_command_runner(std::make_shared<CrontabOnly>());
  ASSERT_TRUE(ops::unregister_task().ok);
}

}  // namespace
}  // namespace telvane::gui
