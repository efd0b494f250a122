#pragma once
// The engine's input-output threads: custom-scheme requests (resource
// handlers) and the synchronous data requests run here, never on the
// user-interface thread. Threads are started on demand up to a limit and
// stay for later work; a handler that blocks holds only its own thread.
//
// Thread rules: Post from any thread. The destructor (or Stop) waits for
// running jobs and drops queued ones; callers must make running jobs end
// (cancel what they wait for) before that.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::gtk {

class IoWorkerPool {
 public:
  explicit IoWorkerPool(std::size_t max_threads = 8);
  ~IoWorkerPool();
  IoWorkerPool(const IoWorkerPool&) = delete;
  IoWorkerPool& operator=(const IoWorkerPool&) = delete;

  // False after Stop.
  bool Post(std::function<void()> job);
  void Stop();
  // True on one of this pool's threads.
  bool IsWorkerThread() const;

 private:
  void Run();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::gtk
