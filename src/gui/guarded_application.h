#pragma once
// The windowed program's application: a failure thrown out of any UI event handler (a slot, a
// timer, a paint) is caught where Qt delivers the event and handed to the main window, so the
// window stays open instead of the program ending.
#include <functional>
#include <string>

#include <QApplication>

namespace telvane::gui {

// kind: the failure's type name; message: its text; trace: the failure with its stack, as a
// crash record holds it.
using UiFailureHandler =
    std::function<void(const std::string& kind, const std::string& message, const std::string& trace)>;

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // The handler for failures in event handlers; without one they go on to the last-chance handler.
  static void set_failure_handler(UiFailureHandler handler);
};

}  // namespace telvane::gui
