/*
 * Starts a child program from an argument vector, waits for it up to a time limit and reports how
 * it ended; the notification call builds on this through a replaceable runner. On Windows the work
 * is passed to run_hidden, elsewhere the child is spawned and polled here.
 */
#include "platform/desktop_notify.h"

#ifdef _WIN32
#include "platform/windows_spawn.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;
#endif

namespace telvane::platform {

#ifdef _WIN32
ChildOutcome run_command(const std::vector<std::string>& argv, double timeout_seconds) {
  ChildOutcome outcome;
  if (argv.empty()) return outcome;
  const win::HiddenRun r = win::run_hidden(argv, {}, timeout_seconds);
  outcome.started = r.started;
  outcome.timed_out = r.timed_out;
  outcome.exit_code = r.timed_out ? -1 : r.exit_code;
  return outcome;
}
#else

ChildOutcome run_command(const std::vector<std::string>& argv, double timeout_seconds) {
  ChildOutcome outcome;
  if (argv.empty()) return outcome;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The vector must end in a null pointer. The other pointers borrow the text of argv, which
  // outlives the spawn.
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return outcome;
  outcome.started = true;

  // A notification program ends within moments; poll briefly rather than block forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  int status = 0;
  while (true) {
    // Zero means still running. The child is asked before the clock, so one that has already ended
    // is not counted as timed out, even with a limit of 0.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return outcome;
    // The blocking wait after the kill collects the child, which would otherwise stay behind as a
    // zombie.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome.timed_out = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // posix_spawnp reports a missing program through the child's exit code 127.
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

#endif

bool show_desktop_notification(const std::string& title, const std::string& body,
                               const DesktopNotifier& notifier) {
  if (!notifier.runner) return false;
  // The "--" ends the options, so a title such as "-5 degrees" is read as text.
  const ChildOutcome out =
      notifier.runner({notifier.program, "--app-name=Telvane", "--", title, body}, kDesktopNotifyTimeout);
  return out.started && !out.timed_out && out.exit_code == 0;
}

}  // namespace telvane::platform
