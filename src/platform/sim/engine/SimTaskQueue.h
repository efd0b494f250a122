#pragma once
// A first-in first-out queue of tasks, each counted in a SimWorkTracker
// from Post until it has run (or been dropped). Used for the sim engine's
// user-interface queue and inside SimWorkerThread. Thread rules: Post from
// any thread; the Run calls from the queue's one consumer thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/sim/engine/SimWorkTracker.h"

namespace platform::sim {

class SimTaskQueue {
 public:
  explicit SimTaskQueue(SimWorkTracker& tracker) : tracker_(tracker) {}
  ~SimTaskQueue();
  // False (and the task dropped) once the queue is closed.
  bool Post(std::function<void()> task);
  // Runs the next task if there is one.
  bool RunOne();
  // Waits for a task until the deadline, then runs it; false when none came
  // or the queue is closed and empty.
  bool WaitAndRunOne(std::chrono::steady_clock::time_point deadline);
  // Tasks waiting now (a snapshot: other threads may post meanwhile).
  std::size_t Size() const;
  // Stops accepting tasks and drops those still queued.
  void Close();
  bool closed() const;

 private:
  SimWorkTracker& tracker_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace platform::sim
