/*
 * Starts a program with posix_spawn, waits for it under a time limit, and returns its exit code,
 * output and times. run_child prepares the environment, arguments and redirections, then leaves
 * the waiting to wait_child, which either collects the ended child or reports that time ran out.
 * On a timeout run_child kills the child and collects it itself. The output passes through a file,
 * read back only once the child has been collected.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace telvane::sim {

namespace {

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// Waits for the child up to `timeout` seconds; true when it ended (status and usage filled).
bool wait_child(pid_t pid, double timeout, int& status, rusage& usage) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // A pidfd becomes readable when its process ends, so poll can sleep until then. A negative value
  // selects the short sleeps below.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // WNOHANG gives 0 while the child runs. Checking before the deadline means a child that has
    // already ended is collected even with a timeout of 0.
    const pid_t got = wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    if (got < 0 && errno != EINTR) {
      if (pidfd >= 0) close(pidfd);
      throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    } else {
      // Kernels without pidfd: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 20)));
    }
  }
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, const std::filesystem::path& output_file,
                      double timeout_seconds) {
  if (argv.empty()) throw std::invalid_argument("run_child: empty argument vector");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Inherited entries that env overrides are dropped, so the child never sees a name from env
    // twice.
    if (eq != std::string::npos && env.count(entry.substr(0, eq))) continue;
    env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // These pointers reach into the strings, so neither vector of strings may change until the spawn
  // is done.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order. Standard error is duplicated from the opened standard output,
  // so both share one file position and don't overwrite each other. The folder changes last, so a
  // relative output path is resolved in the caller's folder, as when it is read below.
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  ChildResult result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // There is no PATH search. The error number is the return value and not errno.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));

  int status = 0;
  rusage usage{};
  if (!wait_child(pid, timeout_seconds, status, usage)) {
    // The killed child must still be waited for, or it stays a zombie and its times are unknown.
    // SIGKILL is 9, so exit_code becomes 137, unless the child ended by itself just before.
    result.timed_out = true;
    kill(pid, SIGKILL);
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);

  std::ifstream in(output_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.output = text.str();
  return result;
}

}  // namespace telvane::sim
