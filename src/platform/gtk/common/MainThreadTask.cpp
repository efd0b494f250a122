#include "platform/gtk/common/MainThreadTask.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::gtk {

namespace {

// One queue per process, drained by one idle source on the default
// context: GLib gives no order among separate sources of equal priority
// once some were dispatched and others not, a single queue does.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool drain_scheduled = false;             // guarded by mutex
  std::atomic<bool> main_thread_marked{false};
  std::thread::id main_thread;  // set once, before main_thread_marked
};

// Never destroyed: a worker may still post while the process exits.
TaskQueue& Queue() {
  static TaskQueue* queue = new TaskQueue;
  return *queue;
}

gboolean DrainQueue(gpointer) {
  TaskQueue& queue = Queue();
  // Only as many tasks as were queued when this dispatch began: tasks that
  // post more work leave room for input and drawing in between. Each task
  // stays in the queue until its turn, so a post from the main thread meanwhile
  // sees it and queues behind it.
  std::size_t budget = 0;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    budget = queue.tasks.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.tasks.empty()) break;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    task();
  }
  std::lock_guard<std::mutex> lock(queue.mutex);
  if (!queue.tasks.empty()) return G_SOURCE_CONTINUE;
  queue.drain_scheduled = false;
  return G_SOURCE_REMOVE;
}

// Under the queue's lock.
void ScheduleDrain(TaskQueue& queue) {
  if (queue.drain_scheduled) return;
  queue.drain_scheduled = true;
  // Attached to the default context (not the calling thread's default):
  // only the thread that iterates it dispatches the source. Attaching
  // wakes that thread when it is waiting in poll.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &DrainQueue, nullptr, nullptr);
  g_source_set_static_name(source, "veltrion main-thread tasks");
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

void MarkMainThread() {
  TaskQueue& queue = Queue();
  if (queue.main_thread_marked.load(std::memory_order_acquire)) return;
  queue.main_thread = std::this_thread::get_id();
  queue.main_thread_marked.store(true, std::memory_order_release);
}

bool IsMainThread() {
  TaskQueue& queue = Queue();
  if (queue.main_thread_marked.load(std::memory_order_acquire)) {
    return queue.main_thread == std::this_thread::get_id();
  }
  return g_main_context_is_owner(g_main_context_default());
}

namespace {

void Enqueue(std::function<void()> task, bool run_now_on_main_thread) {
  if (!task) return;
  TaskQueue& queue = Queue();
  const bool on_main_thread = run_now_on_main_thread && IsMainThread();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (!on_main_thread || !queue.tasks.empty()) {
      queue.tasks.push_back(std::move(task));
      ScheduleDrain(queue);
      return;
    }
  }
  task();
}

}  // namespace

void PostToMainThread(std::function<void()> task) { Enqueue(std::move(task), true); }
void QueueOnMainThread(std::function<void()> task) { Enqueue(std::move(task), false); }

}  // namespace platform::gtk
