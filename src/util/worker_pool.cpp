/*
 * Runs tasks on threads started on demand and reports their numbers in finishing order. submit
 * queues a task and lets grow add a thread, work takes tasks from the front and lists their
 * numbers in finished_, and wait_next hands those out. One mutex guards the queues and counters
 * and is released while a task runs.
 */
#include "util/worker_pool.h"

#include <algorithm>
#include <system_error>

#include "util/errors.h"
#include "util/log.h"

namespace telvane::util {

TaskQueue::TaskQueue(int workers, ThreadStarter start)
    : max_workers_(std::max(1, workers)), start_(std::move(start)) {
  if (!start_) start_ = [](std::function<void()> loop) { return std::thread(std::move(loop)); };
}

int TaskQueue::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

void TaskQueue::grow() {
  // A woken thread that has not yet taken its task still counts as idle, and the task as waiting,
  // so the comparison stays balanced.
  if (waiting_.size() <= idle_ || threads_.size() >= static_cast<std::size_t>(max_workers_)) return;
  threads_.reserve(threads_.size() + 1);  // a started thread must never be dropped unjoined
  try {
    threads_.push_back(start_([this]() { work(); }));
    // Counted before the thread runs; it cannot take a task until submit releases the mutex.
    ++idle_;
  } catch (const std::system_error& e) {
    if (threads_.empty()) {
      throw OrderlyStop(
          "[실행 오류] 작업 스레드를 만들 수 없습니다(시스템 자원 부족: " + std::string(e.what()) +
          "). 다른 프로그램을 닫거나 LIGHT_WORKERS·DETAIL_WORKERS를 줄인 뒤 다시 실행하세요. 확인하지 못한 "
          "업체는 "
          "다음 실행 때 이어서 확인합니다.");
    }
    // Go on with the threads there are.
    log_warning("작업 스레드를 더 만들 수 없어 {}개로 진행합니다: {}", threads_.size(), e.what());
    max_workers_ = static_cast<int>(threads_.size());
  }
}

TaskQueue::~TaskQueue() {
  cancel_pending();
  join();
}

std::size_t TaskQueue::submit(std::function<void()> task) {
  std::size_t number;
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(next_number_, std::move(task));
    try {
      grow();
    } catch (...) {
      waiting_.pop_back();  // nobody could ever run it
      throw;
    }
    // Advanced only after grow succeeds, so a failed submit uses up no number.
    number = next_number_++;
  }
  work_ready_.notify_one();
  return number;
}

std::optional<std::size_t> TaskQueue::wait_next() {
  std::unique_lock lock(mutex_);
  done_ready_.wait(lock, [this]() { return !finished_.empty() || (waiting_.empty() && running_ == 0); });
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
  // A caller blocked in wait_next may now have nothing left to wait for.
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
    // While tasks remain, closing does not end the loop, so join drains the queue.
    if (waiting_.empty()) return;  // closing and nothing left
    auto [number, task] = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    --idle_;
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
    // Changed under the same lock as finished_, or wait_next could see nothing running and miss
    // this result.
    --running_;
    ++idle_;
    finished_.push_back(number);
    done_ready_.notify_all();
  }
}

}  // namespace telvane::util
