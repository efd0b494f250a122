#pragma once
// A queue of short jobs run by a few threads of their own, started on
// demand up to a limit and kept for later jobs. The photo downloader posts
// a job per new address here: a meeting with hundreds of members starts a
// few threads, not hundreds.
// Thread rules: Post from any thread. Lifetime: the process-wide queues
// are never destroyed (their threads serve until the process ends), so a
// job may outlive whoever posted it; it must hold what it uses.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace transfer {

class BackgroundQueue {
 public:
  static constexpr std::size_t kPhotoThreads = 2;
  // The queue of the photo downloader's cache checks and hand-overs.
  static BackgroundQueue& Photos();

  explicit BackgroundQueue(std::size_t max_threads);
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  void Post(std::function<void()> job);
  // Threads started so far (never more than the limit).
  std::size_t ThreadCount() const;

 private:
  void Serve();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace transfer
