/*
 * Runs child processes on POSIX systems and, on every platform, keeps the replaceable runner that
 * callers reach through one fixed front object. A run connects three pipes, spawns the child, then
 * moves data in a single poll loop until both outputs end or the deadline passes, and reaps the
 * child last. A detached start has no pipes and leaves the reaping to a background thread. The
 * installed runner is shared state behind a mutex, which is held only while the pointer is fetched
 * or replaced, not while a program runs.
 */
#include "platform/command_runner.h"

#ifndef _WIN32
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#else
#include <mutex>
#endif

namespace telvane::platform {
namespace {

#ifndef _WIN32

// Owns both ends of a pipe: fd[0] reads, fd[1] writes. An end set to -1 is closed or was never
// opened, so the destructor does not close it twice and early returns leak nothing.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Close-on-exec keeps these descriptors out of children; the copies dup2 makes on 0, 1 and 2 do
  // not carry the flag and stay open.
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// The pointers borrow from the strings, so argv must outlive the result and stay unchanged. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// A wait interrupted by a signal is repeated. A child ended by a signal has no exit code and gives
// -1.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that closes its input early must not end this process with SIGPIPE.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // Blocks the signal for this thread only, so the process's own SIGPIPE handling is untouched.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const ssize_t w = ::write(fd, data, size);
  const int saved = errno;
  if (w < 0 && saved == EPIPE) {
    // The blocked signal is still pending after EPIPE and would be delivered once the old mask
    // returns, so it is consumed here with a zero wait.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // The caller tells a full pipe from a closed one by errno, so the value from write has to
  // survive the calls in between.
  errno = saved;
  return w;
}

#endif

// The installed runner, never destroyed: the window's background jobs may still ask for it while
// the program ends, after the destructors of ordinary globals have run.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<CommandRunner> runner;
};
Installed& installed() {
  static auto* state = new Installed;
  return *state;
}

}  // namespace

#ifndef _WIN32
CommandResult SystemRunner::run(const CommandRequest& request) {
  CommandResult result;
  if (request.argv.empty() || request.argv.front().empty()) {
    result.error = "empty command";
    return result;
  }
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    result.error = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  auto args = argv_pointers(request.argv);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error code itself, so errno is not consulted.
  if (rc != 0) {
    result.error = std::strerror(rc);
    return result;
  }
  result.started = true;
  // The parent must drop its copies of the child's ends: while it held a write end, reading that
  // output would never reach the end.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  // Feed standard input and drain both outputs together, so a chatty child never blocks.
  std::size_t written = 0;
  if (request.input.empty()) in.close_end(1);
  // Non-blocking, so a large input writes only what fits. A blocking write could wait on a child
  // that is itself waiting for its output to be read.
  if (in.fd[1] >= 0) ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(request.timeout_seconds * 1000));
  char buf[16384];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_in = -1, idx_out = -1, idx_err = -1;
    // A closed pipe gets no slot and its index stays -1, which the handlers below take as nothing
    // to do.
    if (in.fd[1] >= 0) fds[idx_in = n++] = {in.fd[1], POLLOUT, 0};
    if (out.fd[0] >= 0) fds[idx_out = n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[idx_err = n++] = {err.fd[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (request.timeout_seconds > 0 && left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, n, request.timeout_seconds > 0 ? static_cast<int>(left.count()) : -1);
    if (ready < 0) {
      // The deadline is a fixed point in time, so starting over after a signal does not extend the
      // timeout.
      if (errno == EINTR) continue;
      ::kill(pid, SIGKILL);
      break;
    }
    // Any event counts, errors included: if the child closed its input, the write fails and the
    // end is closed, where otherwise poll would keep returning at once.
    if (idx_in >= 0 && fds[idx_in].revents) {
      const ssize_t w =
          write_no_sigpipe(in.fd[1], request.input.data() + written, request.input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = request.input.size();  // child closed it
      if (written >= request.input.size()) in.close_end(1);
    }
    // One read per wake-up, at most 16384 bytes, so neither stream can starve the other. A result
    // of 0 is the end of the stream and closes our side, which is what lets the loop finish.
    auto drain = [&](int idx, Pipe& p, std::string& into) {
      if (idx < 0 || !fds[idx].revents) return;
      const ssize_t r = ::read(p.fd[0], buf, sizeof buf);
      if (r > 0)
        into.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        p.close_end(0);
    };
    drain(idx_out, out, result.out);
    drain(idx_err, err, result.err);
  }
  // Also needed after a kill, since a killed child stays a zombie until it is waited for.
  result.exit_code = wait_child(pid);
  if (result.timed_out) result.exit_code = -1;
  return result;
}

bool SystemRunner::start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return false;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own separates the child from the caller's terminal, so closing that terminal
  // does not hang it up.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = argv_pointers(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // Reaped in the background, so a long-lived caller leaves no zombie behind.
  std::thread([pid] { wait_child(pid); }).detach();
  return true;
}

#endif

namespace {

// Creates the system runner on first use and again after a null was installed. Returning a shared
// pointer lets the lock go before the command starts.
std::shared_ptr<CommandRunner> current_runner() {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  if (!state.runner) state.runner = std::make_shared<SystemRunner>();
  return state.runner;
}

// What command_runner() hands out: each call holds the runner installed when it began, so a
// runner replaced meanwhile (a test's, while a background job still asks it) stays alive until
// the calls it serves are over.
class InstalledRunner final : public CommandRunner {
 public:
  // The temporary shared pointer lives until the whole expression ends, so it covers the full
  // call.
  CommandResult run(const CommandRequest& request) override { return current_runner()->run(request); }
  bool start_detached(const std::vector<std::string>& argv) override {
    return current_runner()->start_detached(argv);
  }
};

}  // namespace

CommandRunner& command_runner() {
  static auto* runner = new InstalledRunner;  // never destroyed, as installed()
  return *runner;
}

void set_command_runner(std::shared_ptr<CommandRunner> runner) {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  state.runner = std::move(runner);
}

}  // namespace telvane::platform
