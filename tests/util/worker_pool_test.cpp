#include "util/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/errors.h"

namespace telvane::util {

// Named throw sites of tasks; outside the anonymous namespace so their exported symbols name them.
namespace pool_trace {
// A failure of one of our own exception types, which note where they were made.
class Broken : public std::runtime_error, public ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};
[[gnu::noinline]] int task_throws() { throw Broken("망가짐"); }
[[gnu::noinline]] int task_throws_a_number() { throw 3; }
[[gnu::noinline]] void handled_inside() {
  try {
    throw std::logic_error("곧 잡힘");
  } catch (const std::logic_error&) {
  }
}
}  // namespace pool_trace

namespace {

// A gate the test opens; tasks wait on it so the test decides when they finish.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(WorkerPool, ResultsComeBackInCompletionOrderOnTheCallingThread) {
  Gate first_may_finish;
  WorkerPool<int> pool(2);
  const auto caller = std::this_thread::get_id();
  pool.submit([&] {
    first_may_finish.wait();
    return 1;
  });
  pool.submit([] { return 2; });

  auto a = pool.next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->index, 1u);  // the second task finished first
  EXPECT_EQ(a->get(), 2);
  EXPECT_EQ(std::this_thread::get_id(), caller);
  first_may_finish.open();
  auto b = pool.next();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->index, 0u);
  EXPECT_EQ(b->get(), 1);
  EXPECT_FALSE(pool.next());
}

TEST(WorkerPool, ZeroOrNegativeWorkersStillRunOne) {
  for (int n : {0, -3}) {
    WorkerPool<int> pool(n);
    EXPECT_EQ(pool.workers(), 1);
    pool.submit([] { return 7; });
    auto done = pool.next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->get(), 7);
  }
}

TEST(WorkerPool, UsesAtMostTheGivenNumberOfThreadsAtOnce) {
  std::atomic<int> running{0}, peak{0};
  std::mutex m;
  std::set<std::thread::id> threads;
  WorkerPool<int> pool(3);
  for (int i = 0; i < 30; ++i) {
    pool.submit([&, i] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
      }
      std::this_thread::yield();
      --running;
      return i;
    });
  }
  std::set<int> got;
  while (auto f = pool.next()) got.insert(f->get());
  EXPECT_EQ(got.size(), 30u);
  EXPECT_LE(peak.load(), 3);
  EXPECT_LE(threads.size(), 3u);
}

TEST(WorkerPool, ATaskExceptionArrivesWithItsResultAndOthersGoOn) {
  WorkerPool<int> pool(2);
  pool.submit([]() -> int { throw std::runtime_error("망가짐"); });
  pool.submit([] { return 5; });
  int failures = 0, values = 0;
  while (auto f = pool.next()) {
    if (f->failed()) {
      ++failures;
      EXPECT_THROW(f->get(), std::runtime_error);
    } else {
      values += f->get();
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(values, 5);
}

// A task's failure of our own type comes back with the stack of its throw on the worker.
TEST(WorkerPool, AFailedTaskComesBackWithWhereItWasThrown) {
  struct Case {
    std::function<int()> task;
    bool fails;
    const char* thrower;  // null: no stack is known
  };
  const std::vector<Case> cases = {
      {pool_trace::task_throws, true, "telvane::util::pool_trace::task_throws()"},
      // A thrown number notes nothing: it comes back failed, without a stack.
      {pool_trace::task_throws_a_number, true, nullptr},
      // An exception caught inside the task does not stand in for the one that left it.
      {[] {
         pool_trace::handled_inside();
         return pool_trace::task_throws();
       },
       true, "telvane::util::pool_trace::task_throws()"},
      {[] {
         pool_trace::handled_inside();
         return 1;
       },
       false, nullptr},
  };
  WorkerPool<int> pool(2);
  for (const Case& c : cases) pool.submit(c.task);
  std::size_t seen = 0;
  while (auto f = pool.next()) {
    ++seen;
    const Case& c = cases[f->index];
    EXPECT_EQ(f->failed(), c.fails);
    if (!c.thrower) {
      EXPECT_TRUE(f->trace.empty()) << format_stack(f->trace, "Thrown at");
      continue;
    }
    const std::string text = format_stack(f->trace, "Thrown at");
    EXPECT_FALSE(f->trace.empty()) << text;
#ifndef _WIN32  // Windows frames are module+offset, without function names
    EXPECT_NE(text.find(c.thrower), std::string::npos) << text;
    EXPECT_EQ(text.find("handled_inside"), std::string::npos) << text;
    EXPECT_NE(text.find("telvane::util::TaskQueue::work()"), std::string::npos) << text;
#endif
  }
  EXPECT_EQ(seen, cases.size());
}

// An exception that reaches a task already thrown elsewhere comes back with the stack of its
// own throw, never with the worker's.
TEST(WorkerPool, AnExceptionThrownElsewhereComesBackWithItsOwnStack) {
  std::exception_ptr earlier;
  try {
    pool_trace::task_throws();
  } catch (...) {
    earlier = std::current_exception();
  }
  WorkerPool<int> pool(1);
  pool.submit([earlier]() -> int {
    pool_trace::handled_inside();
    std::rethrow_exception(earlier);
  });
  auto f = pool.next();
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->failed());
  const std::string text = format_stack(f->trace, "Thrown at");
  EXPECT_FALSE(f->trace.empty()) << text;
#ifndef _WIN32  // Windows frames are module+offset, without function names
  EXPECT_NE(text.find("telvane::util::pool_trace::task_throws()"), std::string::npos) << text;
  EXPECT_EQ(text.find("handled_inside"), std::string::npos) << text;
  EXPECT_EQ(text.find("telvane::util::TaskQueue::work()"), std::string::npos) << text;
#endif
}

TEST(WorkerPool, CancelDropsOnlyTasksNotYetStarted) {
  Gate release;
  std::atomic<int> started{0};
  WorkerPool<int> pool(1);
  pool.submit([&] {
    ++started;
    release.wait();
    return 0;
  });
  for (int i = 1; i <= 4; ++i)
    pool.submit([&, i] {
      ++started;
      return i;
    });
  // Wait until the one worker holds the first task.
  while (started.load() == 0) std::this_thread::yield();
  EXPECT_EQ(pool.cancel_pending(), 4u);
  release.open();
  auto f = pool.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 0u);
  EXPECT_FALSE(pool.next());
  EXPECT_EQ(started.load(), 1);
}

// When the consumer throws, run_pool drops what has not started and waits for the running
// tasks before the exception leaves: no task touches the caller's state afterwards.
TEST(WorkerPool, RunPoolJoinsEveryWorkerWhenTheConsumerThrows) {
  std::atomic<int> started{0}, finished{0};
  std::vector<int> inputs(50);
  for (int i = 0; i < 50; ++i) inputs[i] = i;
  EXPECT_THROW(run_pool(
                   4, inputs,
                   [&](int i) {
                     ++started;
                     std::this_thread::yield();
                     ++finished;
                     return i;
                   },
                   [](Finished<int>&) { throw std::logic_error("stop"); }),
               std::logic_error);
  EXPECT_EQ(started.load(), finished.load());
}

TEST(WorkerPool, RunPoolHandsEveryResultOnce) {
  std::vector<int> inputs{1, 2, 3, 4, 5, 6, 7};
  std::multiset<int> got;
  run_pool(
      3, inputs, [](int i) { return i * 10; }, [&](Finished<int>& f) { got.insert(f.get()); });
  EXPECT_EQ(got, (std::multiset<int>{10, 20, 30, 40, 50, 60, 70}));
}

TEST(WorkerPool, EmptyInputRunsNothing) {
  std::vector<int> none;
  int calls = 0;
  run_pool(
      2, none, [](int i) { return i; }, [&](Finished<int>&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace telvane::util

namespace telvane::util {
namespace {

TEST(WorkerPoolThreads, NeverMoreThreadsThanTasks) {
  struct Case {
    int workers;
    int tasks;
    int at_most;
  } cases[] = {{100000, 3, 3}, {4, 1, 1}, {2, 10, 2}, {100000, 0, 0}};
  for (const auto& c : cases) {
    WorkerPool<int> pool(c.workers);
    for (int i = 0; i < c.tasks; ++i) pool.submit([i] { return i; });
    int got = 0;
    while (auto f = pool.next()) got += f->get() >= 0 ? 1 : 0;
    EXPECT_EQ(got, c.tasks) << c.workers << "/" << c.tasks;
    EXPECT_LE(pool.started(), c.at_most) << c.workers << "/" << c.tasks;
  }
}

// A starter that makes `allowed` threads, then fails as a system out of threads does.
ThreadStarter failing_after(int allowed) {
  auto made = std::make_shared<std::atomic<int>>(0);
  return [made, allowed](std::function<void()> loop) {
    if ((*made)++ >= allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(loop));
  };
}

TEST(WorkerPoolThreads, AThreadThatCannotBeMadeLeavesTheOthersToWork) {
  Gate go;
  WorkerPool<int> pool(8, failing_after(2));
  for (int i = 0; i < 20; ++i)
    pool.submit([&go, i] {
      go.wait();
      return i;
    });
  go.open();
  int sum = 0;
  while (auto f = pool.next()) sum += f->get();
  EXPECT_EQ(sum, 190);
  EXPECT_EQ(pool.started(), 2);
}

TEST(WorkerPoolThreads, NoThreadAtAllIsAnOrderlyStopNotAnAbort) {
  WorkerPool<int> pool(4, failing_after(0));
  try {
    pool.submit([] { return 1; });
    FAIL() << "no stop";
  } catch (const OrderlyStop& e) {
    EXPECT_NE(std::string(e.what()).find("[실행 오류] 작업 스레드를 만들 수 없습니다"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(pool.next());  // nothing is left waiting
}

}  // namespace
}  // namespace telvane::util
