// The main window as the office uses it: real widgets offscreen, buttons clicked, labels and the
// log pane read; jobs run a stand-in console program for the exact progress and exit cases.
#include <filesystem>
#include <fstream>

#include <QGroupBox>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/last_chance.h"
#include "kit/recording_runner.h"
#include "kit/workbook_files.h"
#include "util/version.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;
using testing::StandIn;
using testing::WindowFixture;

// The text is built from three plain strings with no window open: the kind of error, its message,
// then the path of the record after a blank line.
TEST(FailureBox, NamesTheFailureAndWhereItsRecordIs) {
  EXPECT_EQ(failure_box_text("std::runtime_error", "설정 파일을 읽지 못했습니다",
                             "/home/a/.telvane/logs/crash.txt"),
            "프로그램을 시작하지 못했습니다.\nstd::runtime_error: 설정 파일을 읽지 못했습니다\n\n"
            "오류 기록: /home/a/.telvane/logs/crash.txt");
}

class Window : public ::testing::Test, public WindowFixture {
 protected:
  // Opens the window with a stand-in console program.
  App& open_with(const StandIn& script) {
    // The script has to be on disk before a job starts. It is run through /bin/sh, so it needs no
    // execute permission, and started_args later shows just the job's own arguments, such as run
    // and --no-notify.
    write_stand_in(home / "stand_in.sh", script);
    return open({"/bin/sh", (home / "stand_in.sh").string()});
  }
  // Sends a real mouse click instead of calling a slot, so a disabled button ignores it as it
  // would for a user. The fatal check needs a void function and returns from this helper alone.
  void click(const QString& text) {
    QPushButton* b = button(text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  bool log_has(const std::string& text) { return log_text().toStdString().find(text) != std::string::npos; }
  // Looked up by object name, not by title; renaming the frame object makes this return null.
  QGroupBox* call_frame() { return window().findChild<QGroupBox*>("call_frame"); }
};

TEST_F(Window, OpensWithTitleFramesAndIdleButtons) {
  open_with(testing::exits_with(0));
  EXPECT_EQ(window().windowTitle().toStdString(), "Telvane " + std::string(util::VERSION));
  EXPECT_GE(window().width(), 600);
  EXPECT_GE(window().height(), 480);
  for (const char* text : {"설정", "새로고침", "명단 넣기", "양식 받기", "명단 폴더 열기", "조회 실행",
                           "중지", "최근 결과 열기", "결과 폴더 열기", "결과 파일 반영", "내보내기"})
    EXPECT_NE(button(QString::fromUtf8(text)), nullptr) << text;
  EXPECT_TRUE(button("조회 실행")->isEnabled());
  EXPECT_FALSE(button("중지")->isEnabled());
  EXPECT_EQ(label("ledger_line").toStdString(), "장부: 장부 비어 있음");
  EXPECT_EQ(label("queue_line").toStdString(), "새로 넣은 명단 없음");
  EXPECT_EQ(label("output_line").toStdString(), "결과 폴더: " + (home / "output").string());
  EXPECT_FALSE(call_frame()->isVisible());
  EXPECT_TRUE(fs::is_directory(home / "input"));
}

// "~$" marks the lock file Office keeps beside an open workbook. The files are made in the order
// b, lock, a, text, yet the line reads a, b: it is sorted and limited to workbooks.
TEST_F(Window, ListQueueLineNamesWorkbooksButNotLockFiles) {
  open_with(testing::exits_with(0));
  for (const char* name : {"b명단.xlsx", "~$b명단.xlsx", "a명단.xls", "메모.txt"})
    std::ofstream(home / "input" / name) << "x";
  click("새로고침");
  EXPECT_EQ(label("queue_line").toStdString(), "다음 조회 때 등록할 명단: a명단.xls, b명단.xlsx");
}

// The setting changes on disk while the window is open, so the second check passes only if the
// reload reads the settings again.
TEST_F(Window, CallFrameFollowsTheSettingAtEachReload) {
  write_settings({"SHOW_CALL_HELPER=true"});
  open_with(testing::exits_with(0));
  EXPECT_TRUE(call_frame()->isVisible());
  write_settings({"SHOW_CALL_HELPER=false"});
  click("새로고침");
  EXPECT_FALSE(call_frame()->isVisible());
}

TEST_F(Window, ProgressLinesMoveTheBarAndTheLogKeepsEveryLineInOrder) {
  open_with(testing::hangs_after(
      {"07:31:20 [INFO] 1) 리스트 등록: 신규 3곳", "07:31:21 [INFO] 정밀 조회 대상: 120곳",
       "07:31:22 [INFO] 정밀 조회 진행: 40/120"},
      "끝 줄"));
  click("조회 실행");
  EXPECT_EQ(started_args, (std::vector<std::string>{"run", "--no-notify"}));
  EXPECT_FALSE(button("조회 실행")->isEnabled());
  EXPECT_TRUE(button("중지")->isEnabled());
  // Output reaches the labels through the event loop, so the test has to wait for it. The last
  // progress line, 40/120, then gives the bar its value and its maximum.
  ASSERT_TRUE(wait_for([&] { return label("progress_text") == "정밀 조회 40/120"; }));
  EXPECT_EQ(bar()->maximum(), 120);
  EXPECT_EQ(bar()->value(), 40);
  // The window answers while the child runs.
  std::ofstream(home / "input" / "새명단.xlsx") << "x";
  click("새로고침");
  EXPECT_EQ(label("queue_line").toStdString(), "다음 조회 때 등록할 명단: 새명단.xlsx");

  // The recorder answers at once when asked, so the answer must be queued before the click that
  // raises the question.
  dialogs->yes_no_answers = {true};
  click("중지");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(dialogs->texts("yes_no").back(),
            "조회를 멈출까요?\n(이미 저장된 결과는 남고, 남은 업체는 다음 실행에서 이어서 합니다)");
  const std::string log = log_text().toStdString();
  const auto at = [&](const char* t) { return log.find(t); };
  // npos is the largest value of its type, so a missing last line would pass the "less than" check
  // below; its presence is therefore settled first.
  ASSERT_NE(at("끝 줄"), std::string::npos) << log;  // the unterminated last line too
  EXPECT_LT(at("===== 조회 시작 ====="), at("1) 리스트 등록"));
  EXPECT_LT(at("1) 리스트 등록"), at("정밀 조회 대상"));
  EXPECT_LT(at("정밀 조회 진행: 40/120"), at("끝 줄"));
  EXPECT_TRUE(log_has("— 중지 요청 —"));
  // Stopping shares the text of a failed run. The code is negative, which sets it apart from the
  // exit codes 1 and 3 that a program returns itself.
  EXPECT_EQ(label("progress_text").toStdString(), "조회 중단·오류 (코드 -9)");
  EXPECT_TRUE(button("조회 실행")->isEnabled());
  EXPECT_FALSE(button("중지")->isEnabled());
}

TEST_F(Window, TargetOfNoCompaniesShowsZeroOfZero) {
  open_with(testing::hangs_after({"09:00:00 [INFO] 정밀 조회 대상: 0곳"}));
  click("조회 실행");
  ASSERT_TRUE(wait_for([&] { return label("progress_text") == "정밀 조회 0/0"; }));
  // A QProgressBar whose minimum and maximum are both 0 shows a moving busy sign. A target of 0
  // companies therefore gets maximum 1 and value 0, an empty bar, while the text still says 0/0.
  EXPECT_EQ(bar()->maximum(), 1);
  EXPECT_EQ(bar()->value(), 0);
  dialogs->yes_no_answers = {true};
  click("중지");
  ASSERT_TRUE(wait_idle());
}

// A "no" must leave no trace: the job goes on and the log has no stop line. The second click
// answers "yes", since the hanging child would otherwise outlive the test.
TEST_F(Window, DecliningTheStopQuestionLeavesTheChildRunning) {
  open_with(testing::hangs_after({}));
  click("조회 실행");
  dialogs->yes_no_answers = {false};
  click("중지");
  EXPECT_TRUE(window().job_running());
  EXPECT_FALSE(log_has("— 중지 요청 —"));
  dialogs->yes_no_answers = {true};
  click("중지");
  ASSERT_TRUE(wait_idle());
}

TEST_F(Window, ExitCodeDecidesTheProgressText) {
  struct Case {
    int code;
    std::string text;
  };
  for (const Case& c :
       {Case{0, "조회 끝"}, Case{1, "조회 중단·오류 (코드 1)"}, Case{3, "조회 중단·오류 (코드 3)"}}) {
    // The last progress line is the same for each code, so the differences below come from the
    // exit code alone.
    open_with(testing::exits_with(c.code, {"가벼운 확인 진행: 150/400"}));
    click("조회 실행");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(label("progress_text").toStdString(), c.text);
    EXPECT_EQ(bar()->maximum(), 400);
    // Success fills the bar even though the last line said 150/400; a failure leaves it at 150 to
    // show how far the run got.
    EXPECT_EQ(bar()->value(), c.code == 0 ? 400 : 150);
  }
}

// A program that cannot be started still has to pass through the normal end of a job. Otherwise
// the run button would stay disabled, with no child left to finish.
TEST_F(Window, ConsoleProgramThatCannotBeFoundEndsWithCodeMinusOne) {
  open({(home / "없는_telcon").string()});
  click("조회 실행");
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(log_has("실행하지 못했습니다: ")) << log_text().toStdString();
  EXPECT_EQ(label("progress_text").toStdString(), "조회 중단·오류 (코드 -1)");
  EXPECT_TRUE(button("조회 실행")->isEnabled());
}

TEST_F(Window, ExportWhileARunGoesStartsNothing) {
  open_with(testing::hangs_after({}));
  click("조회 실행");
  // The entry is one that would start a job, so the info box shows that the refusal comes from the
  // run in progress.
  dialogs->menu_entry = "전체 장부 (엑셀)";
  click("내보내기");
  EXPECT_EQ(dialogs->texts("info"),
            (std::vector<std::string>{"이미 실행 중입니다. 끝난 뒤 다시 눌러 주세요."}));
  // Still the arguments of the first job: the export did not replace them.
  EXPECT_EQ(started_args, (std::vector<std::string>{"run", "--no-notify"}));
  dialogs->yes_no_answers = {true};
  click("중지");
  ASSERT_TRUE(wait_idle());
}

TEST_F(Window, ExportMenuEntriesStartTheirJobs) {
  struct Case {
    const char* entry;
    std::vector<std::string> args;
    std::string done_text;
  };
  const std::vector<Case> cases = {
      {"전체 장부 (엑셀)", {"export"}, "장부 내보내기 끝"},
      {"CRM 가져오기용 (CSV, 연락 거부 제외)", {"export", "--crm"}, "CRM 내보내기 끝"},
      {"통화 기록 (CSV)", {"export", "--calls"}, "통화 기록 내보내기 끝"},
  };
  open_with(testing::exits_with(0));
  for (const auto& c : cases) {
    // Without this, a click that starts nothing could pass on the arguments of the case before.
    started_args.clear();
    dialogs->menu_entry = QString::fromUtf8(c.entry);
    click("내보내기");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(started_args, c.args);
    EXPECT_EQ(label("progress_text").toStdString(), c.done_text);
  }
  // The recorder writes a menu as its entries, each followed by a bar, which explains the bar at
  // the end.
  EXPECT_EQ(dialogs->texts("menu").front(),
            "전체 장부 (엑셀)|CRM 가져오기용 (CSV, 연락 거부 제외)|통화 기록 (CSV)|결과 폴더 열기|");
  // Put in place after the export jobs, so that opening the folder is recorded and no file manager
  // starts. It is a detached call and not a job, hence no wait_idle after the click.
  kit::ScopedRunner runner;
  dialogs->menu_entry = "결과 폴더 열기";
  click("내보내기");
  // The scheduled-run line's query goes through the runner too; only the opening counts here.
  ASSERT_EQ(runner->detached_calls().size(), 1u);
  // Only the last argument is compared, so the program that opens the folder may differ.
  EXPECT_EQ(runner->detached_calls()[0].argv.back(), (home / "output").string());
}

TEST_F(Window, SuccessfulRunAsksToOpenTheResultOnlyWhenOneExists) {
  kit::ScopedRunner runner;
  open_with(testing::exits_with(0));
  click("조회 실행");
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(dialogs->texts("yes_no").empty());

  const fs::path result = home / "output" / "2026-11-05_연락처조회결과.xlsx";
  std::ofstream(result) << "x";
  dialogs->yes_no_answers = {true};
  click("조회 실행");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(dialogs->texts("yes_no"), (std::vector<std::string>{"조회가 끝났습니다. 결과 파일을 열까요?"}));
  // The first run must not have opened anything either: the count covers both runs.
  ASSERT_EQ(runner->detached_calls().size(), 1u);
  EXPECT_EQ(runner->detached_calls()[0].argv, (std::vector<std::string>{"xdg-open", result.string()}));
}

TEST_F(Window, OpenResultWithoutAnyTellsSo) {
  open_with(testing::exits_with(0));
  click("최근 결과 열기");
  EXPECT_EQ(dialogs->texts("info"), (std::vector<std::string>{"아직 결과 파일이 없습니다."}));
}

TEST_F(Window, MissingKeysOfferTheSetupInsteadOfRunning) {
  // Replaces the whole settings file before the window opens, leaving an input folder and no
  // search keys.
  std::ofstream(home / ".env", std::ios::trunc) << "INPUT_DIR=input\n";
  open_with(testing::exits_with(0));
  // Declining keeps the setup from opening; the click must still not fall through to a run.
  dialogs->yes_no_answers = {false};
  click("조회 실행");
  EXPECT_FALSE(window().job_running());
  EXPECT_TRUE(started_args.empty());
  ASSERT_FALSE(dialogs->texts("yes_no").empty());
  EXPECT_NE(dialogs->texts("yes_no").back().find("검색 키"), std::string::npos);
}

TEST_F(Window, ApplyReviewRunsTheCommandOnTheChosenFile) {
  open_with(testing::exits_with(0, {"반영: 확보 2곳, 제외 1곳"}));
  dialogs->file_to_open = QString::fromStdString((home / "output" / "결과.xlsx").string());
  click("결과 파일 반영");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(dialogs->choosers.back().title.toStdString(), "사람확인·통화 결과를 적은 결과 파일 선택");
  EXPECT_EQ(dialogs->choosers.back().folder.toStdString(), (home / "output").string());
  EXPECT_EQ(started_args,
            (std::vector<std::string>{"apply-review", (home / "output" / "결과.xlsx").string()}));
  EXPECT_EQ(label("progress_text").toStdString(), "결과 파일 반영 끝");
  EXPECT_TRUE(log_has("반영: 확보 2곳, 제외 1곳"));
  // An empty choice is how a cancelled file dialog looks to the window; the old arguments are
  // cleared so that a started job would show.
  dialogs->file_to_open.clear();
  started_args.clear();
  click("결과 파일 반영");
  EXPECT_TRUE(started_args.empty());
}

// Adds lists picked from a folder of their own, apart from the program's home, so a file found in
// input can only have been copied there.
class AddList : public Window {
 protected:
  fs::path list(const std::string& name, std::vector<std::vector<std::string>> rows) {
    const fs::path path = picked / name;
    kit::write_text_workbook(path, {{"Sheet1", rows}});
    return path;
  }
  // Replaces the earlier selection; the files are then handled in the order given here.
  void choose(const std::vector<fs::path>& files) {
    dialogs->files_to_open.clear();
    for (const auto& f : files) dialogs->files_to_open << QString::fromStdString(f.string());
  }
  kit::TempDir picked;
  // A heading and three companies, of which one carries the (주) mark and none a registration
  // number. That gives the "2 of 3 unknown" in the question.
  const std::vector<std::vector<std::string>> mixed = {
      {"상호"}, {"(주)가나상사"}, {"다라식당"}, {"마바테크"}};
};

TEST_F(AddList, UnknownKindsAskAndTheAnswerNamesTheCopy) {
  open_with(testing::exits_with(0));
  choose({list("명단1.xlsx", mixed), list("명단2.xlsx", mixed), list("명단3.xlsx", mixed)});
  // One answer per file, in order: yes copies 명단1 with the prefix 법인_, no copies 명단2 under its own
  // name, and cancel leaves 명단3 out of both the folder and the returned paths.
  dialogs->three_way_answers = {Answer::yes, Answer::no, Answer::cancel};
  const auto copied = window().add_list();
  EXPECT_EQ(copied,
            (std::vector<fs::path>{home / "input" / "법인_명단1.xlsx", home / "input" / "명단2.xlsx"}));
  EXPECT_FALSE(fs::exists(home / "input" / "명단3.xlsx"));
  EXPECT_EQ(dialogs->texts("yes_no_cancel").front(),
            "명단1.xlsx\n\n3곳 중 2곳은 사업자등록번호나 (주) 표기가 없어 법인인지 알 수 없습니다.\n"
            "이 명단이 모두 법인(신설법인 명단 등)입니까?\n\n예: 모두 법인으로 조회\n"
            "아니오: 법인인지 모르는 업체는 '법인확인' 목록으로 (조회 안 함)");
  EXPECT_TRUE(log_has("명단 추가: 법인_명단1.xlsx (3곳)"));
  EXPECT_TRUE(log_has("명단 추가: 명단2.xlsx (3곳)"));
  // The line is up to date without a click on reload, and sorted by the names of the copies, so
  // the prefixed 명단1 now comes second.
  EXPECT_EQ(label("queue_line").toStdString(), "다음 조회 때 등록할 명단: 명단2.xlsx, 법인_명단1.xlsx");
  // The copy keeps the modification time of the picked file.
  EXPECT_EQ(fs::last_write_time(home / "input" / "명단2.xlsx"), fs::last_write_time(picked / "명단2.xlsx"));
}

// The rows are the same ones that raise the question in the test above. Here the file name already
// says they are corporations, so nothing is asked and no prefix is added.
TEST_F(AddList, CorporationListIsCopiedWithoutTheQuestion) {
  open_with(testing::exits_with(0));
  choose({list("신설법인_11월.xlsx", mixed)});
  EXPECT_EQ(window().add_list().size(), 1u);
  EXPECT_TRUE(dialogs->texts("yes_no_cancel").empty());
  EXPECT_TRUE(fs::exists(home / "input" / "신설법인_11월.xlsx"));
}

TEST_F(AddList, UnreadableAndEmptyListsAreReportedAndSkipped) {
  open_with(testing::exits_with(0));
  std::ofstream(picked / "깨진.xlsx") << "not a workbook";
  // The two bad files come first, which shows that neither stops the good one after them. 빈.xlsx
  // does hold a row, but under a heading that is not 상호, so no company is found in it.
  choose({picked / "깨진.xlsx", list("빈.xlsx", {{"메모"}, {"가나다"}}),
          list("좋은.xlsx", {{"상호"}, {"(주)가나"}})});
  click("명단 넣기");
  ASSERT_EQ(dialogs->texts("error").size(), 1u);
  EXPECT_EQ(dialogs->texts("error")[0].rfind("깨진.xlsx을(를) 읽지 못했습니다: ", 0), 0u);
  EXPECT_EQ(dialogs->texts("warning"),
            (std::vector<std::string>{"빈.xlsx에서 업체를 찾지 못했습니다. '상호' 열이 있는지 확인하세요."}));
  EXPECT_FALSE(fs::exists(home / "input" / "깨진.xlsx"));
  EXPECT_FALSE(fs::exists(home / "input" / "빈.xlsx"));
  EXPECT_TRUE(fs::exists(home / "input" / "좋은.xlsx"));
  EXPECT_EQ(dialogs->choosers.back().title.toStdString(), "업체 명단 엑셀 선택");
  EXPECT_EQ(dialogs->choosers.back().filter.toStdString(), "엑셀 (*.xlsx *.xlsm)");
}

TEST_F(Window, TemplateIsSavedWhereTheUserChooses) {
  open_with(testing::exits_with(0));
  dialogs->save_target = QString::fromStdString((home / "내 양식.xlsx").string());
  click("양식 받기");
  // For a save dialog the recorder's folder field holds the suggested file name, which differs
  // from the name of the shipped template.
  EXPECT_EQ(dialogs->choosers.back().folder.toStdString(), "법인명단_양식.xlsx");
  EXPECT_EQ(kit::read_file(home / "내 양식.xlsx"),
            kit::read_file(fs::path(TELVANE_SOURCE_DIR) / "data" / "업체리스트_양식.xlsx"));
  EXPECT_TRUE(log_has("양식을 저장했습니다: " + (home / "내 양식.xlsx").string()));
  // An empty target stands for a cancelled dialog. The first copy is removed so that a file found
  // afterwards could only come from the second click.
  dialogs->save_target.clear();
  fs::remove(home / "내 양식.xlsx");
  click("양식 받기");
  EXPECT_FALSE(fs::exists(home / "내 양식.xlsx"));
}

}  // namespace
}  // namespace telvane::gui
