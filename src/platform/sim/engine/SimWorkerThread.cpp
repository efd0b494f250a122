/*
 * Runs its SimTaskQueue on its own named thread until the task that Stop posts sets stopping_;
 * Stop then joins the thread and closes the queue, so anything posted later is refused.
 */
#include "platform/sim/engine/SimWorkerThread.h"

#include <pthread.h>

#include "platform/os/ThreadSignalStack.h"

namespace platform::sim {

SimWorkerThread::SimWorkerThread(std::string name, SimWorkTracker& tracker) : name_(std::move(name)), queue_(tracker) {}

SimWorkerThread::~SimWorkerThread() { Stop(); }

void SimWorkerThread::Start() {
  if (thread_.joinable()) return;
  thread_ = platform::ThreadSignalStack::StartThread([this] {
    // Linux allows at most 15 characters in a thread name, so longer names are cut to fit.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    while (!stopping_) {
      queue_.WaitAndRunOne(std::chrono::steady_clock::now() + std::chrono::hours(1));
      if (queue_.closed() && !stopping_) break;
    }
  });
}

void SimWorkerThread::Stop(std::function<void()> last) {
  if (!thread_.joinable()) return;
  if (IsCurrent()) return;  // cannot join itself; the owner stops it later
  queue_.Post([this, last = std::move(last)] {
    if (last) last();
    stopping_ = true;
  });
  thread_.join();
  queue_.Close();
}

}  // namespace platform::sim
