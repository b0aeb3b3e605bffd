// The list template handed out by the main window when it cannot be: a template missing from
// the program's files, or a target that cannot be written. The user is told in a box and nothing
// else happens.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "window_kit.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;
using testing::WindowFixture;

class Template : public ::testing::Test, public WindowFixture {
 protected:
  App& open_with_template(const fs::path& path) {
    adjust_options = [path](AppOptions& o) { o.template_path = path; };
    testing::write_stand_in(home / "stand_in.sh", testing::exits_with(0));
    return open({"/bin/sh", (home / "stand_in.sh").string()});
  }
  void click_template() {
    QPushButton* b = button(QStringLiteral("양식 받기"));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  const fs::path shipped = fs::path(TELVANE_SOURCE_DIR) / "data" / "업체리스트_양식.xlsx";
};

TEST_F(Template, AMissingTemplateIsToldAndNoFileIsAskedForOrWritten) {
  struct Case {
    const char* what;
    fs::path template_path;
  };
  // A folder with a workbook's name does exist, so a bare existence check would let it through.
  fs::create_directories(home / "양식폴더.xlsx");
  const std::vector<Case> cases = {
      {"no such file", home / "app" / "업체리스트_양식.xlsx"},
      {"a folder in its place", home / "양식폴더.xlsx"},
  };
  for (const auto& c : cases) {
    open_with_template(c.template_path);
    // The same recorder serves both cases; left uncleared, the second would also see the first
    // one's error.
    dialogs->shown.clear();
    dialogs->choosers.clear();
    // Read after opening, so that lines logged at start-up do not count as a change.
    const std::string log_before = log_text().toStdString();
    // A usable target is set on purpose: if the save dialog were reached, a file could appear and
    // the checks below would catch it.
    dialogs->save_target = QString::fromStdString((home / "받은 양식.xlsx").string());
    click_template();
    EXPECT_EQ(dialogs->texts("error"),
              (std::vector<std::string>{"양식 파일이 없습니다: " + c.template_path.string()}))
        << c.what;
    EXPECT_TRUE(dialogs->choosers.empty()) << c.what << ": no save dialog without a template";
    EXPECT_FALSE(fs::exists(home / "받은 양식.xlsx")) << c.what;
    EXPECT_EQ(log_text().toStdString(), log_before) << c.what;
  }
}

TEST_F(Template, ATargetThatCannotBeWrittenIsToldAndNotReportedAsSaved) {
  open_with_template(shipped);
  dialogs->shown.clear();
  // The parent folder is not created, so the write fails whatever rights the user running the test
  // has.
  const fs::path target = home / "없는 폴더" / "양식.xlsx";
  dialogs->save_target = QString::fromStdString(target.string());
  click_template();
  ASSERT_EQ(dialogs->texts("error").size(), 1u);
  // rfind at position 0 tests for a prefix; the reason that follows it is left open.
  EXPECT_EQ(dialogs->texts("error")[0].rfind("양식을 저장하지 못했습니다: ", 0), 0u)
      << dialogs->texts("error")[0];
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(log_text().toStdString().find("양식을 저장했습니다"), std::string::npos);
}

}  // namespace
}  // namespace telvane::gui
