// Outside programs started for real: arguments reach the child verbatim (no shell), input and
// both outputs are carried whole, and failures to start or to finish are told apart.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/command_runner.h"

namespace telvane::testing {
namespace {

using platform::CommandRequest;
using platform::SystemRunner;

// Fills in a request with no input and a 30-second limit, so a child that hangs ends in a failed
// test and does not block the run.
CommandRequest request(std::vector<std::string> argv, std::string input = {}, double timeout = 30) {
  CommandRequest r;
  r.argv = std::move(argv);
  r.input = std::move(input);
  r.timeout_seconds = timeout;
  return r;
}

TEST(CommandRunner, ArgumentsArriveVerbatimWithoutAShell) {
  SystemRunner runner;
  const std::vector<std::string> tricky = {"a b",       "'q'", "$(touch /tmp/x)", "; rm -rf /", "*",
                                           "자동 조회", ""};
  // printf reuses its format for as long as arguments remain, so each one comes out in brackets on
  // its own line. The empty argument shows as "[]", and one split at a space would give two lines.
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  const auto r = runner.run(request(argv));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  std::string expected;
  for (const auto& t : tricky) expected += "[" + t + "]\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(r.ok());
}

TEST(CommandRunner, LargeInputAndOutputDoNotDeadlock) {
  SystemRunner runner;
  std::string big;
  for (int i = 0; i < 200000; ++i)
    big += "줄 " + std::to_string(i) + "\n";  // a few MB, beyond any pipe buffer
  // cat writes while it is still being fed. If the runner sent all the input before reading, the
  // output pipe would fill, cat would stop reading, and both sides would wait for good.
  const auto r = runner.run(request({"cat"}, big));
  ASSERT_TRUE(r.ok()) << r.error << r.err;
  EXPECT_EQ(r.out, big);
}

TEST(CommandRunner, ExitCodesAndErrorOutputAreKeptApart) {
  SystemRunner runner;
  // The shell here is the program under test itself, started by name; the runner adds none of its
  // own.
  const auto r = runner.run(request({"sh", "-c", "echo out; echo err >&2; exit 3"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(CommandRunner, AChildThatIgnoresItsInputDoesNotEndThisProcess) {
  SystemRunner runner;
  // The 4 MiB cannot fit into the pipe, so the runner is still writing when the child exits. On
  // POSIX such a write raises SIGPIPE, which ends the writing process unless that is prevented.
  const auto r = runner.run(request({"true"}, std::string(4 << 20, 'x')));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CommandRunner, AMissingProgramIsNotStarted) {
  SystemRunner runner;
  // A bare name looked up on the path, an absolute path that does not exist, and an empty argument
  // list. Each must come back as a result with an error text, not as an exception.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"telvane-no-such-program-xyz"},
        std::vector<std::string>{"/nonexistent/bin/tool"}, std::vector<std::string>{}}) {
    const auto r = runner.run(request(argv));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(CommandRunner, AChildPastItsTimeLimitIsKilled) {
  SystemRunner runner;
  // The child would run for 60 seconds against a limit of 0.2. It did start, so `started` stays
  // true and timed_out is what separates this from a missing program.
  const auto r = runner.run(request({"sleep", "60"}, {}, 0.2));
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
}

TEST(CommandRunner, DetachedStartReportsWhetherTheProgramStarted) {
  SystemRunner runner;
  EXPECT_TRUE(runner.start_detached({"true"}));
  EXPECT_FALSE(runner.start_detached({"telvane-no-such-program-xyz"}));
  EXPECT_FALSE(runner.start_detached({}));
}

// A runner that holds each call until it is let go.
class HeldRunner final : public platform::CommandRunner {
 public:
  // Announces that the call is inside, then blocks. The wait gives up the mutex so release() can
  // take it, and the flag makes a release that came first count too.
  platform::CommandResult run(const CommandRequest&) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    platform::CommandResult r;
    r.started = true;
    r.out = "held";
    return r;
  }
  bool start_detached(const std::vector<std::string>&) override { return true; }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  // Notifies with the mutex still held: run() cannot return, and let the runner be destroyed,
  // before notify_all is done with the condition variable.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

TEST(CommandRunner, AReplacedRunnerLivesUntilTheCallsItServesReturn) {
  auto held = std::make_shared<HeldRunner>();
  std::weak_ptr<HeldRunner> watch = held;
  platform::set_command_runner(held);
  platform::CommandResult answer;
  std::thread caller([&] { answer = platform::command_runner().run(request({"anything"})); });
  // The runner may be swapped only once the call is inside it; otherwise the thread could pick up
  // the default runner and try to start "anything".
  held->wait_entered();
  // A background job still asks the runner a test installed while the test puts the default back.
  platform::set_command_runner(nullptr);
  // Kept as a plain pointer because the shared one is dropped next. From then on only the running
  // call keeps the object alive, so the pointer is valid just until release() lets that call
  // finish.
  HeldRunner* raw = held.get();
  held.reset();
  EXPECT_FALSE(watch.expired());
  raw->release();
  // `answer` is written by the other thread, so it may be read only after the join. By then the
  // call has also given up its hold on the runner, and the weak pointer must have expired.
  caller.join();
  EXPECT_EQ(answer.out, "held");
  EXPECT_TRUE(watch.expired());
  // Later calls go to the runner installed now.
  EXPECT_EQ(platform::command_runner().run(request({"echo", "real"})).out, "real\n");
}

}  // namespace
}  // namespace telvane::testing
