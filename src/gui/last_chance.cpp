#include "gui/last_chance.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/crash_record.h"
#include "store/config.h"
#include "store/paths.h"

namespace telvane::gui {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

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
    std::string kind = "unknown";
    if (const std::type_info* t = abi::__cxa_current_exception_type()) kind = demangle(t->name());
    std::string message;
    try {
      if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    const auto path = app::write_crash(store::load_config().log_dir, app::describe_current_exception());
    if (!can_show_window()) return;
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "Telvane";
      static char* argv[] = {name, nullptr};
      own = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Telvane"),
                    QString::fromStdString(failure_box_text(kind, message, store::path_text(path))),
                    QMessageBox::Ok);
    box.exec();
  } catch (...) {
    // Nothing more can be done.
  }
}

}  // namespace telvane::gui
