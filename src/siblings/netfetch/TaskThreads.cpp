/*
 * Starts one thread per task and joins finished ones on the next Start, or all of them in the
 * destructor. Each thread sets its shared done flag after its work, and Start reads that flag to
 * pick the threads that can be joined.
 */
#include "siblings/netfetch/TaskThreads.h"

#include <atomic>

TaskThreads::~TaskThreads() {
  std::list<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries.swap(entries_);
  }
  for (Entry& entry : entries) entry.thread.join();
}

void TaskThreads::Start(std::function<void()> work) {
  std::list<Entry> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), entries_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    entries_.push_back(Entry{std::thread([work = std::move(work), done] {
                               work();
                               done->store(true);
                             }),
                             done});
  }
  // Joined after the lock is released, so another Start is not held up while these threads finish
  // exiting.
  for (Entry& entry : finished) entry.thread.join();
}
