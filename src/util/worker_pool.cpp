#include "util/worker_pool.h"

#include <algorithm>

namespace telvane::util {

TaskQueue::TaskQueue(int workers) {
  int count = std::max(1, workers);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this]() { work(); });
}

TaskQueue::~TaskQueue() {
  cancel_pending();
  join();
}

std::size_t TaskQueue::submit(std::function<void()> task) {
  std::size_t number;
  {
    std::lock_guard lock(mutex_);
    number = next_number_++;
    waiting_.emplace_back(number, std::move(task));
  }
  work_ready_.notify_one();
  return number;
}

std::optional<std::size_t> TaskQueue::wait_next() {
  std::unique_lock lock(mutex_);
  done_ready_.wait(lock, [this]() {
    return !finished_.empty() || (waiting_.empty() && running_ == 0);
  });
  if (finished_.empty()) return std::nullopt;
  std::size_t number = finished_.front();
  finished_.pop_front();
  return number;
}

std::size_t TaskQueue::cancel_pending() {
  std::size_t dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = waiting_.size();
    waiting_.clear();
  }
  done_ready_.notify_all();
  return dropped;
}

void TaskQueue::join() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void TaskQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this]() { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // closing and nothing left
    auto [number, task] = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
    --running_;
    finished_.push_back(number);
    done_ready_.notify_all();
  }
}

}  // namespace telvane::util
