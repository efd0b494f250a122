/*
 * Runs posted jobs on worker threads started on demand. Post queues a job and starts a new
 * detached thread only when no thread is waiting and the limit is not reached; otherwise it wakes
 * one waiting thread. Each worker loops for the life of the process, counting itself idle while it
 * waits and running each job with the lock released.
 */
#include "transfer/BackgroundQueue.h"

#include <thread>

#include "platform/os/ThreadSignalStack.h"

namespace transfer {

BackgroundQueue& BackgroundQueue::Photos() {
  static BackgroundQueue* queue = new BackgroundQueue(kPhotoThreads);  // lives until the process ends
  return *queue;
}

// A limit of zero becomes one, so posted jobs always get a thread.
BackgroundQueue::BackgroundQueue(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

void BackgroundQueue::Post(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Example with a limit of 2: three jobs posted while both threads are busy start no third
    // thread; the busy threads take the queued jobs when they come back to the wait.
    if (idle_ == 0 && threads_ < max_threads_) {
      ++threads_;
      start_thread = true;
    }
  }
  if (start_thread) {
    // The new thread finds the job itself, so no notify is needed on this path.
    platform::ThreadSignalStack::StartThread([this] { Serve(); }).detach();
  } else {
    wake_.notify_one();
  }
}

std::size_t BackgroundQueue::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BackgroundQueue::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // The predicate also covers jobs queued while every thread was busy, so a notify with no
    // waiter loses nothing.
    wake_.wait(lock, [this] { return !jobs_.empty(); });
    --idle_;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the next wait
    lock.lock();
  }
}

}  // namespace transfer
