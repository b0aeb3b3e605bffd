#include "gui/guarded_application.h"

#include <exception>
#include <utility>

#include "app/crash_record.h"

namespace telvane::gui {
namespace {

UiFailureHandler& failure_handler() {
  static UiFailureHandler handler;  // UI thread only
  return handler;
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void GuardedApplication::set_failure_handler(UiFailureHandler handler) {
  failure_handler() = std::move(handler);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // A copy: the handler may replace itself (a window closed while its question is open).
    const UiFailureHandler handler = failure_handler();
    if (!handler) throw;
    const app::CurrentFailure failure = app::current_failure();
    const std::string trace = app::describe_current_exception();
    try {
      handler(failure.kind, failure.message, trace);
    } catch (...) {
      // The handler's own failure must not end the program either.
    }
    return false;
  }
}

}  // namespace telvane::gui
