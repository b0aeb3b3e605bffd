/*
 * Logs each requested command and answers it from a list of prefix rules, so no process is
 * started. The answer() overloads and missing() feed one rule list, and run() and start_detached()
 * log the call and look up its answer under one lock. The readers return copies, which later calls
 * do not change. ScopedRunner hands such a runner to the platform layer for its own lifetime.
 */
#include "recording_runner.h"

#include <algorithm>

namespace telvane::kit {

void RecordingRunner::answer(std::vector<std::string> prefix, platform::CommandResult result) {
  std::lock_guard lock(mutex_);
  rules_.push_back({std::move(prefix), std::move(result)});
}

void RecordingRunner::answer(std::vector<std::string> prefix, int exit_code, std::string out,
                             std::string err) {
  platform::CommandResult r;
  r.started = true;
  r.exit_code = exit_code;
  r.out = std::move(out);
  r.err = std::move(err);
  // The lock is taken by the overload called here; taking it in this one too would deadlock, since
  // std::mutex is not recursive.
  answer(std::move(prefix), std::move(r));
}

void RecordingRunner::missing(std::vector<std::string> prefix) {
  platform::CommandResult r;
  r.started = false;
  r.error = "No such file or directory";
  answer(std::move(prefix), std::move(r));
}

void RecordingRunner::set_default(platform::CommandResult result) {
  std::lock_guard lock(mutex_);
  default_ = std::move(result);
}

// Needs mutex_ held by the caller. With a rule for "git" and a later one for "git push", a push
// gets the second and a pull the first; added the other way round, "git" would win both.
platform::CommandResult RecordingRunner::answer_for(const std::vector<std::string>& argv) const {
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    const auto& p = it->prefix;
    if (p.size() <= argv.size() && std::equal(p.begin(), p.end(), argv.begin())) return it->result;
  }
  return default_;
}

platform::CommandResult RecordingRunner::run(const platform::CommandRequest& request) {
  std::lock_guard lock(mutex_);
  calls_.push_back({request.argv, request.input, false});
  return answer_for(request.argv);
}

bool RecordingRunner::start_detached(const std::vector<std::string>& argv) {
  std::lock_guard lock(mutex_);
  calls_.push_back({argv, {}, true});
  // Only the started flag of the answer counts; a scripted exit code or output has no effect on
  // detached calls.
  return answer_for(argv).started;
}

std::vector<RecordingRunner::Call> RecordingRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordingRunner::Call> RecordingRunner::detached_calls() const {
  std::lock_guard lock(mutex_);
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.detached) out.push_back(c);
  return out;
}

std::vector<std::vector<std::string>> RecordingRunner::argvs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<std::string>> out;
  for (const auto& c : calls_) out.push_back(c.argv);
  return out;
}

// Forgets the calls only; the rules and the default answer stay in force.
void RecordingRunner::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

ScopedRunner::ScopedRunner() : runner_(std::make_shared<RecordingRunner>()) {
  platform::set_command_runner(runner_);
}

ScopedRunner::~ScopedRunner() { platform::set_command_runner(nullptr); }

}  // namespace telvane::kit
