#pragma once
// Runs a built program as a real child process: an argument vector (no shell), the inherited
// environment with additions and removals, a working folder, output into files, a time limit.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace telvane::kit {

struct Program {
  std::string executable{};
  std::map<std::string, std::string> env{};   // added to (or replacing in) the inherited environment
  std::vector<std::string> unset{};           // names removed from the inherited environment
  std::vector<std::string> unset_prefixes{};  // inherited names with one of these beginnings removed
  std::filesystem::path cwd{};                // empty: this process's working folder
  double timeout_seconds = 0;                 // killed after this long; 0: no limit
};

struct ProgramResult {
  int exit_code = -1;       // -1 when killed by a signal
  bool timed_out = false;   // killed at the time limit
  std::string out;          // standard output, and standard error too when merged
  std::string err;          // standard error when it has a file of its own
  double wall_seconds = 0;  // from the start to the end of the child
  double cpu_seconds = 0;   // user + system time of the child
};

// Where a child's output goes. Without an error file standard error joins standard output.
struct OutputFiles {
  std::filesystem::path out{};
  std::filesystem::path err{};
};

// A started child, to be finished with finish_program.
struct StartedProgram {
  pid_t pid = -1;
#ifdef _WIN32
  void* process = nullptr;  // the child's process handle, closed by finish_program
#endif
  std::chrono::steady_clock::time_point started{};
  OutputFiles files;
  double timeout_seconds = 0;
};

// Starts the program without waiting (standard input from /dev/null, NUL on Windows); throws when it cannot
// start.
StartedProgram start_program(const Program& p, const std::vector<std::string>& args,
                             const OutputFiles& files);
// Waits for a started child (killing it at its time limit) and reads its output files.
ProgramResult finish_program(const StartedProgram& child);
// Ends a started child at once (SIGKILL; TerminateProcess on Windows): finish_program then reports
// exit code -1. False when it could not be reached.
bool kill_program(const StartedProgram& child);
// Whether a started child has ended (it is still to be finished with finish_program).
bool program_ended(const StartedProgram& child);
// The id of a process that has certainly ended.
long dead_pid();
ProgramResult run_program(const Program& p, const std::vector<std::string>& args, const OutputFiles& files);
// Output into "stdout.txt" and "stderr.txt" in `scratch`.
ProgramResult run_program(const Program& p, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch);

}  // namespace telvane::kit
