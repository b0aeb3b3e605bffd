#pragma once
// A small fixed pool of worker threads: tasks go in, finished results come back to the calling
// thread one at a time in the order they finish. The calling thread alone applies results, so
// anything it touches (the ledger, counters) needs no lock. Destroying the pool drops the tasks
// that have not started and joins every worker, also while an exception unwinds the caller.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/throw_trace.h"

namespace telvane::util {

// Starts one worker thread running the given loop; throws std::system_error when the system
// cannot make one. Tests put in a starter that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The untyped part: threads, the waiting queue and the finished queue.
class TaskQueue {
 public:
  // Uses up to max(1, workers) threads, started as tasks arrive: never more threads than tasks.
  // When a thread cannot be made the queue goes on with those it has; when not even one can be
  // made, submit() throws util::OrderlyStop with what to do.
  explicit TaskQueue(int workers, ThreadStarter start = {});
  ~TaskQueue();  // cancel_pending() then join()
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues a task and returns its number (0, 1, 2 ... in submission order). The task must not
  // throw; WorkerPool wraps every task so that it does not.
  std::size_t submit(std::function<void()> task);
  // Blocks until some task has finished and returns its number; nullopt once nothing is waiting
  // or running any more.
  std::optional<std::size_t> wait_next();
  // Drops every task no worker has started yet; returns how many were dropped.
  std::size_t cancel_pending();
  // Cancels nothing: lets queued tasks run, then ends and joins the threads (idempotent).
  void join();
  // The most threads this queue uses.
  int workers() const { return max_workers_; }
  // Threads started so far.
  int started() const;

 private:
  void work();
  // Under mutex_: starts a thread when a waiting task has none free for it.
  void grow();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable done_ready_;
  std::deque<std::pair<std::size_t, std::function<void()>>> waiting_;
  std::deque<std::size_t> finished_;
  std::size_t next_number_ = 0;
  std::size_t running_ = 0;
  std::size_t idle_ = 0;  // started threads not running a task
  bool closing_ = false;
  int max_workers_ = 1;
  ThreadStarter start_;
  std::vector<std::thread> threads_;
};

// One finished task: its submission number and either its value or the exception it threw.
template <class R>
struct Finished {
  std::size_t index = 0;
  std::optional<R> value;
  std::exception_ptr error;
  // Where `error` was thrown when it is one of our exceptions (empty otherwise); printable with
  // util::format_stack.
  std::vector<void*> trace;

  bool failed() const { return static_cast<bool>(error); }
  // The value, or the task's own exception rethrown on the calling thread.
  R& get() {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

// Typed pool. submit() and next() belong to the one calling thread.
template <class R>
class WorkerPool {
 public:
  explicit WorkerPool(int workers, ThreadStarter start = {}) : queue_(workers, std::move(start)) {}

  std::size_t submit(std::function<R()> task) {
    auto slot = std::make_shared<Finished<R>>();
    std::size_t number = queue_.submit([slot, task = std::move(task)]() {
      try {
        slot->value.emplace(task());
      } catch (...) {
        slot->error = std::current_exception();
        slot->trace = current_throw_stack();  // addresses only; named when printed
      }
    });
    slot->index = number;
    slots_.emplace(number, std::move(slot));
    return number;
  }

  // The next finished task in completion order; nullopt when every submitted task is accounted
  // for (finished and handed out, or cancelled).
  std::optional<Finished<R>> next() {
    std::optional<std::size_t> number = queue_.wait_next();
    if (!number) return std::nullopt;
    auto found = slots_.find(*number);
    Finished<R> out = std::move(*found->second);
    slots_.erase(found);
    return out;
  }

  std::size_t cancel_pending() { return queue_.cancel_pending(); }
  int workers() const { return queue_.workers(); }
  int started() const { return queue_.started(); }

 private:
  // Declared first so it is destroyed last: workers still running may write their slots.
  std::unordered_map<std::size_t, std::shared_ptr<Finished<R>>> slots_;
  TaskQueue queue_;
};

// Runs fn over every input on a pool of max(1, workers) threads and hands each finished result
// to on_done on the calling thread, in completion order. If on_done throws, the tasks not yet
// started are dropped, the running ones are waited for, and the exception goes on.
template <class In, class Fn, class OnDone>
void run_pool(int workers, const std::vector<In>& inputs, Fn fn, OnDone on_done) {
  using R = decltype(fn(inputs.front()));
  WorkerPool<R> pool(workers);
  for (const In& in : inputs) pool.submit([&fn, &in]() { return fn(in); });
  while (auto finished = pool.next()) on_done(*finished);
}

}  // namespace telvane::util
