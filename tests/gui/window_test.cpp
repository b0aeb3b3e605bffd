// The window's library, linked the way the window's own tests link it.
#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include "gui/last_chance.h"
#include "gui/main_window.h"
#include "util/version.h"

namespace telvane::gui {
namespace {

TEST(FailureBox, NamesTheFailureAndWhereItsRecordIs) {
  EXPECT_EQ(failure_box_text("std::runtime_error", "설정 파일을 읽지 못했습니다",
                             "/home/a/.telvane/logs/crash.txt"),
            "프로그램을 시작하지 못했습니다.\nstd::runtime_error: 설정 파일을 읽지 못했습니다\n\n"
            "오류 기록: /home/a/.telvane/logs/crash.txt");
}

TEST(MainWindow, TitleCarriesTheVersion) {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  int argc = 1;
  char name[] = "test_gui";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  App window;
  EXPECT_EQ(window.windowTitle().toStdString(), "Telvane " + std::string(util::VERSION));
}

}  // namespace
}  // namespace telvane::gui
