/*
 * Keeps a mutex-guarded deque of tasks and mirrors it in the shared SimWorkTracker: each
 * successful Post calls Add, and each queued task calls Done once, either after RunOne has run it
 * or when Close drops it.
 */
#include "platform/sim/engine/SimTaskQueue.h"

namespace platform::sim {

SimTaskQueue::~SimTaskQueue() { Close(); }

bool SimTaskQueue::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    tracker_.Add();
  }
  ready_.notify_one();
  return true;
}

bool SimTaskQueue::RunOne() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // The task runs outside the lock, so it may Post to this same queue without deadlocking on
  // mutex_.
  task();
  task = nullptr;  // destroy captures before counting the task as done
  tracker_.Done();
  return true;
}

bool SimTaskQueue::WaitAndRunOne(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return closed_ || !tasks_.empty(); });
    if (tasks_.empty()) return false;
  }
  return RunOne();
}

void SimTaskQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Dropped tasks are destroyed only after the lock is released, so a capture whose destructor
    // calls Post or Size cannot deadlock on mutex_.
    dropped.swap(tasks_);
  }
  ready_.notify_all();
  for (auto& task : dropped) {
    task = nullptr;
    tracker_.Done();
  }
}

std::size_t SimTaskQueue::Size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool SimTaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace platform::sim
