// Telvane: the windowed program. With a command it runs the dispatcher without a window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>

#include "app/dispatcher.h"
#include "gui/call_helper_opening.h"
#include "gui/daemon_job.h"
#include "gui/guarded_application.h"
#include "gui/last_chance.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/setup_wizard.h"

namespace {

// A windowed process may have no standard streams; printing must never fail.
void ensure_standard_streams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) continue;
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

int run_window(int argc, char** argv) {
  telvane::gui::GuardedApplication application(argc, argv);
  telvane::gui::AppOptions options;
  options.open_settings = telvane::gui::open_settings_window;
  options.open_setup_wizard = telvane::gui::open_setup_wizard;
  options.open_call_helper = telvane::gui::open_call_helper;
  telvane::gui::App window(std::move(options));
  window.show();
  // Smoke check of the window path: once the window is up, name it and close again.
  if (const char* v = std::getenv("TELVANE_CLOSE_WINDOW_AFTER_SHOW"); v && *v) {
    QTimer::singleShot(0, &application, [&] {
      if (window.isVisible()) std::cout << window.windowTitle().toStdString() << std::endl;
      application.quit();
    });
  }
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  ensure_standard_streams();
  // Failures that escape everything else (a worker thread, a Qt slot) still leave a record and a box.
  std::set_terminate([] {
    telvane::gui::report_unhandled_failure();
    std::abort();
  });
  try {
    if (argc > 1 && argv[1][0] != '-') {
      std::vector<std::string> args(argv + 1, argv + argc);
      return telvane::app::main_shell(args, "Telvane");
    }
    const int code = run_window(argc, argv);
    // Background work still going (a slow update server) is not waited for, and must not meet
    // the libraries' teardown at a normal exit.
    if (telvane::gui::daemons_running()) {
      std::cout.flush();
      std::fflush(nullptr);
      std::_Exit(code);
    }
    return code;
  } catch (...) {
    telvane::gui::report_unhandled_failure();
    return 1;
  }
}
