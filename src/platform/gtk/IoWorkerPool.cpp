/*
 * Runs posted jobs on a set of threads that grows on demand and shares one mutex-guarded queue;
 * idle_ counts threads waiting on cv_.
 */
#include "platform/gtk/IoWorkerPool.h"

#include <algorithm>

#include "platform/os/ThreadSignalStack.h"

namespace platform::gtk {

// A limit of zero is raised to one so posted jobs always get a thread.
IoWorkerPool::IoWorkerPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(1, max_threads)) {}

IoWorkerPool::~IoWorkerPool() { Stop(); }

bool IoWorkerPool::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // Example: limit 2, one busy thread, none idle: a second thread starts; a third job just waits
  // in the queue.
  if (idle_ == 0 && threads_.size() < max_threads_) {
    threads_.push_back(platform::ThreadSignalStack::StartThread([this] { Run(); }));
  } else {
    cv_.notify_one();
  }
  return true;
}

void IoWorkerPool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (std::thread& thread : threads) {
    // A thread cannot join itself, so a job that stops its own pool leaves its thread detached.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // a job stopping its own pool
    } else {
      thread.join();
    }
  }
}

bool IoWorkerPool::IsWorkerThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::thread& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) return true;
  }
  return false;
}

void IoWorkerPool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is released while the job runs so Post and other workers can proceed.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace platform::gtk
