#pragma once
// A command runner for tests: records every argument vector (and standard input) it is asked to
// run and answers from a script, so a test asserts exactly what would have been started.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace telvane::kit {

class RecordingRunner final : public platform::CommandRunner {
 public:
  struct Call {
    std::vector<std::string> argv;
    std::string input;
    bool detached = false;
  };

  // Answers every later call whose argv begins with `prefix` (the latest matching rule wins).
  void answer(std::vector<std::string> prefix, platform::CommandResult result);
  // Answers with exit code, standard output and standard error.
  void answer(std::vector<std::string> prefix, int exit_code, std::string out = {}, std::string err = {});
  // Calls matching `prefix` fail to start, as a program that is not installed.
  void missing(std::vector<std::string> prefix);
  // The answer to calls no rule matches (default: exit 0, no output).
  void set_default(platform::CommandResult result);

  platform::CommandResult run(const platform::CommandRequest& request) override;
  bool start_detached(const std::vector<std::string>& argv) override;

  std::vector<Call> calls() const;
  // Only what was started without waiting (files and folders opened, installers started).
  std::vector<Call> detached_calls() const;
  std::vector<std::vector<std::string>> argvs() const;
  void clear();

 private:
  struct Rule {
    std::vector<std::string> prefix;
    platform::CommandResult result;
  };
  platform::CommandResult answer_for(const std::vector<std::string>& argv) const;

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  platform::CommandResult default_ = succeeded();
  static platform::CommandResult succeeded() {
    platform::CommandResult r;
    r.started = true;
    r.exit_code = 0;
    return r;
  }
  std::vector<Call> calls_;
};

// Installs a RecordingRunner as the process-wide runner for the life of this object.
class ScopedRunner {
 public:
  ScopedRunner();
  ~ScopedRunner();
  RecordingRunner& operator*() { return *runner_; }
  RecordingRunner* operator->() { return runner_.get(); }

 private:
  std::shared_ptr<RecordingRunner> runner_;
};

}  // namespace telvane::kit
