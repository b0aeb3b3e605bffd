#pragma once
// Desktop notifications through the desktop's notification service (freedesktop
// notifications, shown with `notify-send`), started as a child with an argument vector.
#include <functional>
#include <string>
#include <vector>

namespace telvane::platform {

// How a child ended: whether it started, whether it was killed at its time limit, its code.
struct ChildOutcome {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 when it did not end by itself
};

// Runs argv[0] (looked up on PATH) with the arguments, no shell, standard streams to the null
// device (Windows: captured and dropped, no console window); killed after `timeout_seconds`.
using CommandRunner =
    std::function<ChildOutcome(const std::vector<std::string>& argv, double timeout_seconds)>;
ChildOutcome run_command(const std::vector<std::string>& argv, double timeout_seconds);

inline constexpr double kDesktopNotifyTimeout = 20;

struct DesktopNotifier {
#ifdef _WIN32
  std::string program = "powershell";  // shows the toast (see ops::send_toast)
#else
  std::string program = "notify-send";
#endif
  CommandRunner runner = run_command;
};

// Shows a notification with a plain-text title and a body (which notification servers may read
// as markup: escape it first). True exactly when the program ended with code 0.
bool show_desktop_notification(const std::string& title, const std::string& body,
                               const DesktopNotifier& notifier = {});

}  // namespace telvane::platform
