// The office's day from the window: the real telcon against the sample world, started by the
// buttons, with the list put in through the chooser and the result question answered.
#include <filesystem>
#include <fstream>

#include <QTest>

#include <gtest/gtest.h>

#include "kit/recording_runner.h"
#include "window_kit.h"
#include "world.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;

class WindowDay : public ::testing::Test, public testing::WindowFixture {
 protected:
  void SetUp() override {
    std::ofstream(home / ".env", std::ios::trunc);
    write_settings(world.env_lines());
    write_settings({"INPUT_DIR=input", "OUTPUT_DIR=output", "NAVER_RPS=40", "DETAIL_WORKERS=6"});
    world.write_company_list(picked / "예시_업체명단.xlsx");
    open({TELCON_PATH});
  }
  void click(const char* text) {
    QPushButton* b = button(QString::fromUtf8(text));
    ASSERT_NE(b, nullptr) << text;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  sim::World world;
  kit::TempDir picked;
};

TEST_F(WindowDay, ListInRunWithLiveProgressThenTheResultAndTheLedgerLine) {
  EXPECT_EQ(label("ledger_line").toStdString(), "장부: 장부 비어 있음");
  dialogs->files_to_open = {QString::fromStdString((picked / "예시_업체명단.xlsx").string())};
  dialogs->three_way_answers = {Answer::no};
  click("명단 넣기");
  EXPECT_EQ(label("queue_line").toStdString(), "다음 조회 때 등록할 명단: 예시_업체명단.xlsx");

  kit::ScopedRunner opener;
  dialogs->yes_no_answers = {true};
  click("조회 실행");
  EXPECT_FALSE(button("조회 실행")->isEnabled());
  // The bar moves while the run goes, and the window still answers a click.
  ASSERT_TRUE(
      wait_for([&] { return label("progress_text").startsWith("정밀 조회 ") && bar()->maximum() > 1; }, 120))
      << log_text().toStdString();
  click("새로고침");
  ASSERT_TRUE(wait_idle(240)) << log_text().toStdString();

  const std::string log = log_text().toStdString();
  EXPECT_NE(log.find("===== 조회 시작 ====="), std::string::npos);
  EXPECT_NE(log.find("정밀 조회 대상: 12곳"), std::string::npos) << log;
  EXPECT_EQ(label("progress_text").toStdString(), "조회 끝") << log;
  EXPECT_EQ(bar()->value(), bar()->maximum());
  EXPECT_EQ(dialogs->texts("yes_no"), (std::vector<std::string>{"조회가 끝났습니다. 결과 파일을 열까요?"}));
  ASSERT_EQ(opener->detached_calls().size(), 1u);
  EXPECT_NE(opener->detached_calls()[0].argv.back().find("_연락처조회결과.xlsx"), std::string::npos);
  EXPECT_EQ(label("ledger_line").toStdString().rfind("장부: 전체 13곳 · 확보 7 · ", 0), 0u)
      << label("ledger_line").toStdString();
  EXPECT_EQ(label("last_run_line").toStdString().rfind("지난 조회(화면): ", 0), 0u)
      << label("last_run_line").toStdString();
  EXPECT_EQ(label("queue_line").toStdString(), "새로 넣은 명단 없음");

  // An export through the menu, by the same console program.
  dialogs->menu_entry = "전체 장부 (엑셀)";
  click("내보내기");
  ASSERT_TRUE(wait_idle(120));
  EXPECT_EQ(label("progress_text").toStdString(), "장부 내보내기 끝") << log_text().toStdString();
}

}  // namespace
}  // namespace telvane::gui
