#pragma once
// A thread that runs the tasks of its own SimTaskQueue in order: the sim
// engine's input-output thread and the render thread of each simulated
// render process. Thread rules: Post from any thread; Stop from any other
// thread than the worker (it joins).
#include <functional>
#include <string>
#include <thread>

#include "platform/sim/engine/SimTaskQueue.h"

namespace platform::sim {

class SimWorkerThread {
 public:
  SimWorkerThread(std::string name, SimWorkTracker& tracker);
  ~SimWorkerThread();
  void Start();
  bool Post(std::function<void()> task) { return queue_.Post(std::move(task)); }
  // Runs `last` on the worker after the queued tasks, then ends the thread
  // and joins it. Tasks posted afterwards are dropped.
  void Stop(std::function<void()> last = {});
  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  SimTaskQueue queue_;
  std::thread thread_;
  bool stopping_ = false;  // worker thread only
};

}  // namespace platform::sim
