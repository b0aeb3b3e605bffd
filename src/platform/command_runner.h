#pragma once
// Outside programs (crontab, systemctl, the installer) started with an argument vector, never
// through a shell string. The process-wide runner can be replaced so tests see what would run.
#include <memory>
#include <string>
#include <vector>

namespace telvane::platform {

struct CommandRequest {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
  std::string input;              // written to the child's standard input, which is then closed
  double timeout_seconds = 60;    // the child is killed after this long
};

struct CommandResult {
  bool started = false;  // false: the program could not be started (see `error`)
  int exit_code = -1;    // -1 when it ended by a signal or did not start
  bool timed_out = false;
  std::string out;
  std::string err;
  std::string error;  // why it did not start, in short English (e.g. "No such file or directory")
  bool ok() const { return started && exit_code == 0; }
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the program to its end, capturing both output streams.
  virtual CommandResult run(const CommandRequest& request) = 0;
  // Starts the program without waiting for it (it outlives this process); false when it cannot start.
  virtual bool start_detached(const std::vector<std::string>& argv) = 0;
};

// Child processes of this system for real.
class SystemRunner final : public CommandRunner {
 public:
  CommandResult run(const CommandRequest& request) override;
  bool start_detached(const std::vector<std::string>& argv) override;
};

#ifdef _WIN32
// A console tool's captured output (written in the OEM code page when it has no console of its
// own) as UTF-8.
std::string tool_output_text(const std::string& bytes);
#endif

// The process-wide runner: the system's unless a test installs another. Each call goes to the
// runner installed when it starts, which is kept until that call returns.
CommandRunner& command_runner();
void set_command_runner(std::shared_ptr<CommandRunner> runner);  // nullptr restores the default

}  // namespace telvane::platform
