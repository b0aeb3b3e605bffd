/*
 * Starts a program as a child process with a changed environment, sends its two output streams to
 * files, and later collects the exit code and both texts. Starting and finishing are separate so
 * that a caller can act while the child runs; run_program joins them for the plain case. The two
 * halves share only the process id and the file paths, so the caller must hand the same paths to
 * both.
 */
#include "program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace telvane::testing {

pid_t start_program(const Program& p, const std::vector<std::string>& args,
                    const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
  // Build the environment before fork: the child only calls async-signal-safe functions.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Removal comes before the additions, so a name that is in both lists ends up set.
  for (const auto& u : p.unset) env.erase(u);
  for (const auto& [k, v] : p.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // These hold pointers into the strings built above. Those vectors must not grow or go away
  // before execve has read them.
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{p.executable};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string out_path = out_file.string(), err_path = err_file.string();

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit, which skips the parent's exit handlers and does not write out
  // its copied stream buffers a second time. Code 127 stands for a program that could not be
  // started, as in a shell.
  if (pid == 0) {
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) ::_exit(127);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

ProgramResult finish_program(pid_t pid, const std::filesystem::path& out_file,
                             const std::filesystem::path& err_file) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  ProgramResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out_file);
  r.err = read_file(err_file);
  return r;
}

ProgramResult run_program(const Program& p, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch) {
  // The file names are fixed, so a second run in the same folder replaces the output of the first.
  auto out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  return finish_program(start_program(p, args, out, err), out, err);
}

}  // namespace telvane::testing
