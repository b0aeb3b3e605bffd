/*
 * Writes a crash record for the exception in flight, then shows the same failure in a message box
 * if the environment names a display or a Qt platform. The record comes first, so it remains on
 * disk even when the box cannot be shown.
 */
#include "gui/last_chance.h"

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/crash_record.h"
#include "store/config.h"
#include "store/paths.h"

namespace telvane::gui {
namespace {

// A message box needs a display; without one the record on disk must do.
bool can_show_window() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

std::string failure_box_text(const std::string& failure_class, const std::string& message,
                             const std::string& crash_path) {
  return "프로그램을 시작하지 못했습니다.\n" + failure_class + ": " + message +
         "\n\n오류 기록: " + crash_path;
}

void report_unhandled_failure() noexcept {
  try {
    const app::CurrentFailure failure = app::current_failure();
    const auto path = app::write_crash(store::load_config().log_dir, app::describe_current_exception());
    if (!can_show_window()) return;
    std::unique_ptr<QApplication> own;
    // A message box needs an application object, and the failure may have struck while none
    // existed. QApplication keeps references to argc and argv for its whole life, hence the
    // statics.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "Telvane";
      static char* argv[] = {name, nullptr};
      own = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("Telvane"),
        QString::fromStdString(failure_box_text(failure.kind, failure.message, store::path_text(path))),
        QMessageBox::Ok);
    box.exec();
  } catch (...) {
    // Nothing more can be done.
  }
}

}  // namespace telvane::gui
