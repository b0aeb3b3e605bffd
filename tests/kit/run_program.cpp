/*
 * Starts a child with posix_spawn, waits for it with or without a time limit, and collects its
 * exit code, times and output. start_program() returns a record of the pid, start time, files and
 * limit, which finish_program() uses to reap the child and read the files. Reaping releases the
 * pid, so finish_program() belongs once at the end, with kill_program() and program_ended() only
 * before it. Output goes to files, so a child that writes a lot never blocks on a full pipe. The
 * run_program() overloads at the end are built on both platforms.
 */
#include "kit/run_program.h"

// The POSIX side; kit/run_program_windows.cpp is the Windows one.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "kit/temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace telvane::kit {

#ifndef _WIN32
namespace {

// Names set in p.env count as removed, otherwise the child would get the inherited entry and the
// new one side by side.
bool removed(const Program& p, const std::string& name) {
  if (p.env.count(name)) return true;  // replaced
  if (std::find(p.unset.begin(), p.unset.end(), name) != p.unset.end()) return true;
  for (const auto& prefix : p.unset_prefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> environment_of(const Program& p) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq == std::string::npos || !removed(p, entry.substr(0, eq))) out.push_back(entry);
  }
  for (const auto& [k, v] : p.env) out.push_back(k + "=" + v);
  return out;
}

// The result points into the given strings, so they must outlive it and stay unchanged. The null
// at the end marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A signal handler can interrupt the wait, so EINTR means trying again.
void reap(pid_t pid, int& status, rusage& usage) {
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
}

// Waits up to `timeout` seconds; true when the child ended (status filled).
bool wait_until(pid_t pid, double timeout, int& status, rusage& usage) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // A pidfd becomes readable when its process ends, which lets poll() below wake at once.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    // Asked before the deadline is checked, so a child that ended during the last sleep counts as
    // ended, not as timed out.
    const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) {
      ended = true;
      break;
    }
    if (got < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    // One poll lasts a minute at most, which also keeps the value within int; longer limits just
    // take more rounds.
    if (pidfd >= 0) {
      pollfd pfd{pidfd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60000)));
    } else {
      // Kernels without pidfd: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

}  // namespace

StartedProgram start_program(const Program& p, const std::vector<std::string>& args,
                             const OutputFiles& files) {
  // Everything is built before the spawn: the child only runs the file actions and exec.
  std::vector<std::string> env = environment_of(p);
  std::vector<std::string> argv = {p.executable};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> envp = pointers(env), argp = pointers(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so descriptor 1 is already the output file here.
  // Duplicating it gives both streams one file position; opening the file twice would let them
  // overwrite each other.
  if (files.err.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!p.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, p.cwd.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code and need not set errno, so the message is made from rc.
  if (rc != 0) throw std::runtime_error("cannot start " + p.executable + ": " + std::strerror(rc));
  return {pid, std::chrono::steady_clock::now(), files, p.timeout_seconds};
}

bool kill_program(const StartedProgram& child) { return ::kill(child.pid, SIGKILL) == 0; }

bool program_ended(const StartedProgram& child) {
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped by finish_program(). With WNOHANG a child still running
  // also yields 0, so the pid, zeroed beforehand, tells the two apart.
  return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid;
}

long dead_pid() {
  const pid_t pid = ::fork();
  // _exit skips exit handlers and stdio flushing, which would otherwise repeat the parent's
  // buffered output.
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

ProgramResult finish_program(const StartedProgram& child) {
  ProgramResult r;
  int status = 0;
  rusage usage{};
  if (child.timeout_seconds <= 0) {
    reap(child.pid, status, usage);
  } else if (!wait_until(child.pid, child.timeout_seconds, status, usage)) {
    r.timed_out = true;
    ::kill(child.pid, SIGKILL);
    // Waiting again after the kill fills status and usage and leaves no zombie behind.
    reap(child.pid, status, usage);
  }
  r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - child.started).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  r.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Exit 3 gives 3; a child ended by SIGKILL has no exit code of its own and gives -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(child.files.out);
  if (!child.files.err.empty()) r.err = read_file(child.files.err);
  return r;
}

#endif

ProgramResult run_program(const Program& p, const std::vector<std::string>& args, const OutputFiles& files) {
  return finish_program(start_program(p, args, files));
}

ProgramResult run_program(const Program& p, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch) {
  return run_program(p, args, {scratch / "stdout.txt", scratch / "stderr.txt"});
}

}  // namespace telvane::kit
