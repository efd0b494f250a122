/*
 * Emulates a Win32-style window manager on top of a Backend. It keeps a table of windows keyed by
 * handles that are never reused, a z-order of top-level windows, the active, focus and capture
 * windows, timers and one queue per thread, all guarded by mutex_. Each window belongs to the
 * thread that created it. Work for it from other threads, including backend reports, becomes a
 * Call on that thread's incoming queue or a posted MSG, and runs when that thread next takes a
 * message. Procedures run through callProc with mutex_ released. Top-level windows are mirrored to
 * the backend after the table changes.
 */
#include "platform/desktop/Desktop.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// The instance returned by current(). The destructor clears it only while it still names the
// desktop being destroyed.
std::atomic<Desktop*> g_current{nullptr};

// A window's size state, kept apart from visibility, so a hidden window keeps its minimised or
// maximised state.
enum class SizeState { Normal, Minimized, Maximized };

ShowState toShowState(SizeState state) {
  switch (state) {
    case SizeState::Minimized: return ShowState::Minimized;
    case SizeState::Maximized: return ShowState::Maximized;
    default: return ShowState::Normal;
  }
}

// Half-open test: the right and bottom edges lie outside, so a rect from 0 to 100 holds x from 0
// to 99.
bool contains(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// The four pseudo-handles that name a place in the z-order rather than a window to insert after.
bool isSpecialInsertAfter(HWND hwnd) {
  return hwnd == HWND_TOP || hwnd == HWND_BOTTOM || hwnd == HWND_TOPMOST || hwnd == HWND_NOTOPMOST;
}

}  // namespace

// One entry of windows_, read and written only under mutex_. The owning thread is fixed at
// creation and decides which calls findOwn accepts.
struct Desktop::Window {
  HWND hwnd = nullptr;
  std::thread::id thread;
  std::string class_name;
  std::string title;
  DWORD style = 0;  // without WS_VISIBLE / WS_DISABLED: those live in the flags
  DWORD ex_style = 0;
  RECT rect;
  RECT normal_rect;  // where a restore puts a maximised window
  HWND owner = nullptr;
  bool message_only = false;
  bool top_level = false;  // realised by the backend and part of the z-order
  bool visible = false;
  bool enabled = true;
  // Set on entry to destroyWindow, so a second destroy, activate and findWindow all skip the
  // window while its teardown messages run.
  bool destroying = false;
  bool taskbar_button = false;
  SizeState state = SizeState::Normal;
  // Whether SW_RESTORE of a minimised window goes back to Maximized. It is recorded at the moment
  // of minimising.
  bool restore_to_maximized = false;
  // Shared, so callProc can hold its own copy while the procedure runs even after the entry has
  // been erased.
  std::shared_ptr<WindowProc> proc;
};

// A sent message or an internal task waiting for its thread.
struct Desktop::Call {
  // Queued until the target thread takes the call, Running while it executes unlocked, then Done
  // with a result or Failed when its window is gone. The sender reads this under mutex_.
  enum class State { Queued, Running, Done, Failed };
  HWND hwnd = nullptr;  // skipped when this window is gone; null: a thread task
  std::function<LRESULT()> run;
  State state = State::Queued;
  LRESULT result = 0;
  ThreadQueue* sender = nullptr;  // null: nobody waits for the result
};

// Per-thread queue. Incoming calls run before any posted message is returned, and cv wakes a
// thread that is blocked in Clock::wait on this queue.
struct Desktop::ThreadQueue {
  std::deque<std::shared_ptr<Call>> incoming;
  std::deque<MSG> posted;
  // Set by postQuitMessage. takeMessage reports it as WM_QUIT only when no posted message matches,
  // and clears it when the message is removed.
  bool quit = false;
  int quit_code = 0;
  std::condition_variable cv;
};

// ---------------------------------------------------------------------------
// set-up

Desktop::Desktop(Backend& backend, Clock& clock) : backend_(backend), clock_(clock) {
  backend_.attach(*this);
  // The listener wakes every queue, so that waiters recompute timer deadlines when a virtual clock
  // jumps. It captures this, so the destructor removes it first.
  clock_.setAdvanceListener([this] { wakeAll(); });
}

Desktop::~Desktop() {
  clock_.setAdvanceListener({});
  backend_.detach();
  Desktop* self = this;
  // Only clears the global if it still names this desktop; another installed desktop stays in
  // place.
  g_current.compare_exchange_strong(self, nullptr);
}

Desktop* Desktop::current() { return g_current.load(); }
void Desktop::install(Desktop* desktop) { g_current.store(desktop); }

// ---------------------------------------------------------------------------
// internal helpers (the ones named *Locked or taking a Lock expect mutex_)

Desktop::Window* Desktop::find(HWND hwnd) const {
  // Yields null for unknown handles. Callers hold mutex_ and look the window up again after
  // relocking, because destroyWindow may erase the entry in between.
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

Desktop::Window* Desktop::findOwn(HWND hwnd) const {
  // Limited to windows of the calling thread. The calls that change a window use this, so a window
  // is changed only from its own thread.
  Window* window = find(hwnd);
  return window && window->thread == std::this_thread::get_id() ? window : nullptr;
}

Desktop::ThreadQueue& Desktop::queueOf(std::thread::id thread) {
  // Creates the queue on first use. The unique_ptr keeps each ThreadQueue at a fixed address as
  // queues_ grows, which Call::sender depends on.
  auto& slot = queues_[thread];
  if (!slot) slot = std::make_unique<ThreadQueue>();
  return *slot;
}

void Desktop::wake(std::thread::id thread, ThreadQueue& queue) {
  // Covers both places where a thread may sleep: on its queue's cv, or inside the backend's event
  // wait (see waitForWork).
  queue.cv.notify_all();
  backend_.wakeThread(thread);
}

// Runs from the clock's advance listener, so every sleeping thread recomputes its nearest timer
// deadline.
void Desktop::wakeAll() {
  Lock lock(mutex_);
  for (auto& [thread, queue] : queues_) wake(thread, *queue);
}

LRESULT Desktop::callProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowProc> proc;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    // A window that no longer exists answers 0, and nothing is called.
    if (!window) return 0;
    proc = window->proc;  // keeps the procedure alive even if it destroys its window
  }
  // An empty procedure falls back to default handling.
  if (!proc || !*proc) return defWindowProc(hwnd, msg, wparam, lparam);
  return (*proc)(hwnd, msg, wparam, lparam);
}

// Queues a task on the given thread with no sender, so nobody waits for it. A non-null hwnd makes
// runIncoming drop the task if that window is gone before it runs.
void Desktop::runOn(std::thread::id thread, HWND hwnd, std::function<LRESULT()> task) {
  Lock lock(mutex_);
  auto call = std::make_shared<Call>();
  call->hwnd = hwnd;
  call->run = std::move(task);
  ThreadQueue& queue = queueOf(thread);
  queue.incoming.push_back(std::move(call));
  wake(thread, queue);
}

// Delivers at once on the window's own thread. Otherwise it queues the message and returns, so the
// caller never blocks on another thread's procedure.
void Desktop::notify(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::thread::id thread;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window) return;
    thread = window->thread;
  }
  if (thread == std::this_thread::get_id()) {
    callProc(hwnd, msg, wparam, lparam);
  } else {
    runOn(thread, hwnd, [this, hwnd, msg, wparam, lparam] { return callProc(hwnd, msg, wparam, lparam); });
  }
}

// Drains incoming while holding the lock, but releases it around each call so the procedure can
// call back into the Desktop. Returns whether at least one call ran.
bool Desktop::runIncoming(Lock& lock, ThreadQueue& queue) {
  bool ran = false;
  while (!queue.incoming.empty()) {
    std::shared_ptr<Call> call = queue.incoming.front();
    queue.incoming.pop_front();
    // The window died after the call was queued: the call fails and its sender is woken, and it is
    // not run.
    if (call->hwnd && !find(call->hwnd)) {
      call->state = Call::State::Failed;
      if (call->sender) call->sender->cv.notify_all();
      continue;
    }
    call->state = Call::State::Running;
    // The call is popped before unlocking, so a nested runIncoming started from inside run cannot
    // run it again.
    lock.unlock();
    LRESULT result = call->run();
    lock.lock();
    call->result = result;
    call->state = Call::State::Done;
    if (call->sender) call->sender->cv.notify_all();
    ran = true;
  }
  return ran;
}

// Queues a synchronous send on the target's thread and waits for Done or Failed, holding lock
// between checks. A deadline below 0 waits without limit. The result is copied out only on Done.
bool Desktop::sendAcross(Lock& lock, Window& target, UINT msg, WPARAM wparam, LPARAM lparam, std::int64_t deadline_ms,
                         LRESULT* result) {
  const HWND hwnd = target.hwnd;
  const std::thread::id to = target.thread;
  ThreadQueue& mine = queueOf(std::this_thread::get_id());
  ThreadQueue& theirs = queueOf(to);
  auto call = std::make_shared<Call>();
  call->hwnd = hwnd;
  // Captures values only, not target, because the Window entry may be erased before the call runs.
  call->run = [this, hwnd, msg, wparam, lparam] { return callProc(hwnd, msg, wparam, lparam); };
  // The target notifies mine.cv on completion. The same cv also wakes for sends addressed to this
  // thread, which the loop then serves.
  call->sender = &mine;
  theirs.incoming.push_back(call);
  wake(to, theirs);
  for (;;) {
    if (call->state == Call::State::Done) {
      if (result) *result = call->result;
      return true;
    }
    if (call->state == Call::State::Failed) return false;
    // Messages sent to this thread meanwhile are handled, so that two
    // threads sending to each other do not lock up.
    if (runIncoming(lock, mine)) continue;
    // The deadline applies only while the call is Queued. Once it is Running it is waited for
    // without limit, because its arguments are in use.
    const bool waiting_to_start = call->state == Call::State::Queued;
    // Example: a timeout of 50 at time 1000 gives a deadline of 1050. At nowMs 1050, if the call
    // is still Queued, it is withdrawn and false is returned.
    if (waiting_to_start && deadline_ms >= 0 && clock_.nowMs() >= deadline_ms) {
      // Withdrawn: it will never run, so the caller's arguments may go.
      auto it = std::find(theirs.incoming.begin(), theirs.incoming.end(), call);
      if (it != theirs.incoming.end()) theirs.incoming.erase(it);
      return false;
    }
    // Returns on a notify, at the deadline or spuriously; the loop checks the state again each
    // time.
    clock_.wait(mine.cv, lock, waiting_to_start ? deadline_ms : -1);
  }
}

// Returns the earliest due time among the thread's timers, or nullopt when it has none. The value
// lies in the past when a timer is overdue.
std::optional<std::int64_t> Desktop::nextTimerDueLocked(std::thread::id thread) const {
  std::optional<std::int64_t> due;
  for (const Timer& timer : timers_) {
    if (timer.thread == thread && (!due || timer.due_ms < *due)) due = timer.due_ms;
  }
  return due;
}

// Picks the next message for the calling thread in a fixed order: pending incoming calls run
// first, then the oldest matching posted message, then WM_QUIT, then a due timer. With remove
// false nothing is consumed, though incoming calls still run.
bool Desktop::takeMessage(Lock& lock, ThreadQueue& queue, MSG* msg, HWND filter, bool remove) {
  runIncoming(lock, queue);
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    // A filter matches only messages addressed to that exact window, so thread messages with a
    // null hwnd are passed over while filtering.
    if (filter && it->hwnd != filter) continue;
    *msg = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  if (queue.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, static_cast<DWORD>(clock_.nowMs()), cursor_};
    if (remove) queue.quit = false;
    return true;
  }
  // Timers are generated when nothing else waits, earliest due first.
  const std::int64_t now = clock_.nowMs();
  const std::thread::id me = std::this_thread::get_id();
  Timer* next = nullptr;
  for (Timer& timer : timers_) {
    // Only this thread's timers that are already due count; a filter limits them to one window.
    if (timer.thread != me || timer.due_ms > now || (filter && timer.hwnd != filter)) continue;
    // Among timers due at the same time, the one set earlier, by its order counter, goes first.
    if (!next || timer.due_ms < next->due_ms || (timer.due_ms == next->due_ms && timer.order < next->order)) {
      next = &timer;
    }
  }
  if (!next) return false;
  *msg = MSG{next->hwnd, WM_TIMER, next->id, 0, static_cast<DWORD>(now), cursor_};
  // The timer is rescheduled from now, not from its old due time, so a late timer fires once and
  // does not catch up. Example: period 100, due 1000, taken at 1250, next due 1350.
  if (remove) next->due_ms = now + next->period_ms;
  return true;
}

// Sleeps until woken or until the next timer is due (-1 when there is none). A thread running the
// backend's event loop waits there with mutex_ released, so backend reports can take the mutex.
// Any other thread waits on its queue's cv.
void Desktop::waitForWork(Lock& lock, ThreadQueue& queue) {
  const std::thread::id me = std::this_thread::get_id();
  const std::int64_t deadline = nextTimerDueLocked(me).value_or(-1);
  if (backend_.runsEventLoopOn(me)) {
    lock.unlock();
    backend_.waitForEvents(deadline);
    lock.lock();
  } else {
    clock_.wait(queue.cv, lock, deadline);
  }
}

// ---------------------------------------------------------------------------
// windows

HWND Desktop::createWindow(const CreateParams& params) {
  HWND hwnd = nullptr;
  WindowSnapshot snapshot;
  bool top_level = false;
  {
    Lock lock(mutex_);
    // HWND_MESSAGE as owner makes a message-only window: it has no owner, is not top-level, and is
    // never shown.
    const bool message_only = params.owner == HWND_MESSAGE;
    const HWND owner = message_only ? nullptr : params.owner;
    // A named owner must already exist; otherwise creation fails and returns null.
    if (owner && !find(owner)) return nullptr;
    hwnd = reinterpret_cast<HWND>(next_handle_);
    next_handle_ += 4;  // handles are never reused: a stale one stays invalid
    auto window = std::make_unique<Window>();
    window->hwnd = hwnd;
    window->thread = std::this_thread::get_id();
    window->class_name = params.class_name;
    window->title = params.title;
    // The window starts hidden, and the flags hold visibility and enabling. WS_VISIBLE is applied
    // at the end through showWindow, after the creation messages.
    window->style = params.style & ~(WS_VISIBLE | WS_DISABLED);
    window->ex_style = params.ex_style;
    window->rect = params.rect;
    window->normal_rect = params.rect;
    window->owner = owner;
    window->message_only = message_only;
    window->top_level = !message_only && !(params.style & WS_CHILD);
    window->enabled = !(params.style & WS_DISABLED);
    // Example: an unowned top-level window gets a button; an owned one only with WS_EX_APPWINDOW;
    // WS_EX_TOOLWINDOW rules it out in either case.
    window->taskbar_button =
        window->top_level && !(params.ex_style & WS_EX_TOOLWINDOW) && (!owner || (params.ex_style & WS_EX_APPWINDOW));
    window->proc = std::make_shared<WindowProc>(params.proc);
    top_level = window->top_level;
    // Copied under the lock so that the backend can be told outside it.
    snapshot = WindowSnapshot{hwnd,  params.class_name, params.title, window->style, window->ex_style, params.rect,
                              owner, window->enabled};
    // Gives the creating thread a queue, so postThreadMessage to that thread succeeds from now on.
    queueOf(window->thread);
    windows_[hwnd] = std::move(window);
    // Goes to the top of the topmost band when WS_EX_TOPMOST is set, otherwise to the top of the
    // normal band.
    if (top_level) placeInZOrder(hwnd, (params.ex_style & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_TOP);
  }
  // The backend is told outside mutex_, before any creation message reaches the procedure.
  if (top_level) backend_.createWindow(snapshot);
  const LPARAM create_params = reinterpret_cast<LPARAM>(&params);
  // Both messages receive the address of params. WM_NCCREATE returning 0 or WM_CREATE returning -1
  // destroys the window, which still sends WM_DESTROY and WM_NCDESTROY, and null is returned.
  if (callProc(hwnd, WM_NCCREATE, 0, create_params) == 0 || callProc(hwnd, WM_CREATE, 0, create_params) == -1) {
    destroyWindow(hwnd);
    return nullptr;
  }
  if (!isWindow(hwnd)) return nullptr;  // it destroyed itself while being created
  const RECT& rect = params.rect;
  // The starting size and position are announced once, before the window is shown.
  callProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.width(), rect.height()));
  callProc(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if ((params.style & WS_VISIBLE) && !(params.owner == HWND_MESSAGE)) showWindow(hwnd, SW_SHOW);
  // Showing runs procedures that may destroy the window, so its existence is checked again.
  return isWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy a window, and only once. destroying is set first, so later
// calls return false. Owned windows on the same thread are destroyed first, depth first. Owned
// windows on other threads only lose their owner.
bool Desktop::destroyWindow(HWND hwnd) {
  std::vector<HWND> owned_here;
  std::vector<std::pair<HWND, HWND>> orphaned;  // other threads' windows losing their owner
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || window->destroying) return false;
    window->destroying = true;
    for (auto& [other_hwnd, other] : windows_) {
      if (other->owner != hwnd) continue;
      if (other->thread == window->thread) {
        owned_here.push_back(other_hwnd);
      } else {
        other->owner = nullptr;
      }
    }
  }
  // Each recursive call takes mutex_ and calls procedures itself, so it runs outside the lock.
  for (HWND owned : owned_here) destroyWindow(owned);

  bool top_level = false, was_visible = false, was_active = false, had_capture = false;
  std::vector<int> hot_key_ids;
  {
    Lock lock(mutex_);
    // Uses find rather than findOwn. The entry is still there, because windows_.erase happens only
    // at the end of destroyWindow, which destroying keeps from running twice.
    Window* window = find(hwnd);
    top_level = window->top_level;
    was_visible = window->visible;
    window->visible = false;
    // Timers and hot keys are removed before WM_DESTROY, so none of them fires for the dying
    // window.
    std::erase_if(timers_, [hwnd](const Timer& timer) { return timer.hwnd == hwnd; });
    was_active = active_ == hwnd;
    had_capture = capture_ == hwnd;
    if (had_capture) capture_ = nullptr;
    if (focus_ == hwnd) focus_ = nullptr;
    for (auto& [key_hwnd, id] : hot_keys_) {
      if (key_hwnd == hwnd) hot_key_ids.push_back(id);
    }
    std::erase_if(hot_keys_, [hwnd](const auto& entry) { return entry.first == hwnd; });
  }
  for (int id : hot_key_ids) backend_.unregisterHotKey(hwnd, id);
  // Capture is released, and the window told, while its procedure can still handle messages.
  if (had_capture) {
    backend_.setCapture(nullptr);
    callProc(hwnd, WM_CAPTURECHANGED, 0, 0);
  }
  if (top_level && was_visible) backend_.showWindow(hwnd, ShowState::Hidden, false);
  // Activation moves on before WM_DESTROY, so another window is already active when the procedure
  // tears down.
  if (was_active) activateNextAfter(hwnd);
  callProc(hwnd, WM_DESTROY, 0, 0);
  if (top_level) backend_.destroyWindow(hwnd);
  // The last message sent through callProc before the entry is erased; later calls to callProc for
  // this handle return 0.
  callProc(hwnd, WM_NCDESTROY, 0, 0);

  Lock lock(mutex_);
  // The resets are repeated because calls made during WM_DESTROY or WM_NCDESTROY could point focus
  // or capture back at this window.
  std::erase(z_order_, hwnd);
  if (active_ == hwnd) active_ = nullptr;
  if (focus_ == hwnd) focus_ = nullptr;
  if (capture_ == hwnd) capture_ = nullptr;
  windows_.erase(hwnd);
  // Nothing addressed to the dead window is delivered later; its waiting
  // senders fail now.
  for (auto& [thread, queue] : queues_) {
    std::erase_if(queue->posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
    // Calls that have a sender wake it with Failed; tasks nobody waits for are simply dropped.
    std::erase_if(queue->incoming, [hwnd](const std::shared_ptr<Call>& call) {
      if (call->hwnd != hwnd) return false;
      call->state = Call::State::Failed;
      if (call->sender) call->sender->cv.notify_all();
      return true;
    });
  }
  return true;
}

bool Desktop::isWindow(HWND hwnd) const {
  Lock lock(mutex_);
  return find(hwnd) != nullptr;
}

bool Desktop::isWindowVisible(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && window->visible;
}

bool Desktop::isWindowEnabled(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && window->enabled;
}

bool Desktop::isIconic(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && window->state == SizeState::Minimized;
}

bool Desktop::isZoomed(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && window->state == SizeState::Maximized;
}

bool Desktop::isTopmost(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && (window->ex_style & WS_EX_TOPMOST);
}

std::thread::id Desktop::windowThread(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window ? window->thread : std::thread::id();
}

// Returns the first match found while walking windows_. An empty class_name or title matches
// anything, and windows being destroyed are skipped.
HWND Desktop::findWindow(const std::string& class_name, const std::string& title) const {
  Lock lock(mutex_);
  for (const auto& [hwnd, window] : windows_) {
    if (window->destroying) continue;
    if (!class_name.empty() && window->class_name != class_name) continue;
    if (!title.empty() && window->title != title) continue;
    return hwnd;
  }
  return nullptr;
}

// Returns the earlier visibility, not success, so false also comes back for another thread's
// window or a message-only one.
bool Desktop::showWindow(HWND hwnd, int command) {
  bool was_visible = false;
  bool top_level = false;
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || window->message_only) return false;
    was_visible = window->visible;
    top_level = window->top_level;
  }

  // Hiding order: WM_SHOWWINDOW(FALSE), then the flag is cleared, then the backend hides the
  // window, then WM_WINDOWPOSCHANGED follows with SWP_HIDEWINDOW.
  if (command == SW_HIDE) {
    if (!was_visible) return false;
    callProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
    WINDOWPOS pos;
    {
      Lock lock(mutex_);
      Window* window = find(hwnd);
      // The procedure destroyed the window during WM_SHOWWINDOW. It had been visible, so true is
      // returned.
      if (!window) return true;
      window->visible = false;
      pos = WINDOWPOS{hwnd,
                      nullptr,
                      window->rect.left,
                      window->rect.top,
                      window->rect.width(),
                      window->rect.height(),
                      SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE};
    }
    if (top_level) backend_.showWindow(hwnd, ShowState::Hidden, false);
    callProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // Hiding the foreground window passes activation on to another window.
    if (getForegroundWindow() == hwnd) activateNextAfter(hwnd);
    return true;
  }

  // WM_SHOWWINDOW(TRUE) is sent only when a hidden window becomes visible.
  if (!was_visible) callProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
  bool state_changed = false, activate_it = false, deactivate_it = false;
  ShowState shown_as = ShowState::Normal;
  WINDOWPOS pos;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window) return was_visible;
    SizeState old_state = window->state;
    SizeState new_state = old_state;
    switch (command) {
      case SW_SHOW:
      case SW_SHOWNA: break;
      case SW_SHOWNORMAL:
      case SW_SHOWNOACTIVATE: new_state = SizeState::Normal; break;
      case SW_RESTORE:
        // Example: a window minimised from Maximized has restore_to_maximized set, so SW_RESTORE
        // returns it to Maximized. Any other case restores to Normal.
        new_state = old_state == SizeState::Minimized && window->restore_to_maximized ? SizeState::Maximized
                                                                                      : SizeState::Normal;
        break;
      case SW_MAXIMIZE: new_state = SizeState::Maximized; break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE: new_state = SizeState::Minimized; break;
      // Unknown commands change nothing, not even visibility.
      default: return was_visible;
    }
    window->visible = true;
    state_changed = new_state != old_state;
    if (state_changed) {
      // Leaving Normal saves the rect that a later return to Normal puts back. Maximising fills
      // work_area_; minimising keeps the rect.
      if (old_state == SizeState::Normal) window->normal_rect = window->rect;
      if (new_state == SizeState::Maximized) window->rect = work_area_;
      if (new_state == SizeState::Normal) window->rect = window->normal_rect;
      if (new_state == SizeState::Minimized) window->restore_to_maximized = old_state == SizeState::Maximized;
      window->state = new_state;
    }
    // Only these commands activate. SW_SHOWNA, SW_SHOWNOACTIVATE, SW_MINIMIZE and
    // SW_SHOWMINNOACTIVE do not.
    const bool activating_command = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                                    command == SW_MAXIMIZE || command == SW_SHOWMINIMIZED;
    activate_it = activating_command && window->top_level && window->enabled &&
                  !(window->ex_style & WS_EX_NOACTIVATE) && new_state != SizeState::Minimized;
    // Minimising the active window passes activation on.
    deactivate_it = new_state == SizeState::Minimized && active_ == hwnd;
    shown_as = toShowState(new_state);
    const RECT& rect = window->rect;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (was_visible ? 0 : SWP_SHOWWINDOW);
    // Without a state change nothing moved or resized. The notice then carries SWP_NOMOVE and
    // SWP_NOSIZE, and default handling sends neither WM_MOVE nor WM_SIZE.
    if (!state_changed) flags |= SWP_NOMOVE | SWP_NOSIZE;
    pos = WINDOWPOS{hwnd, nullptr, rect.left, rect.top, rect.width(), rect.height(), flags};
  }
  if (top_level) {
    backend_.showWindow(hwnd, shown_as, activate_it);
    if (state_changed) backend_.moveWindow(hwnd, RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy});
  }
  if (state_changed || !was_visible) callProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // tell_backend is false because the backend was already asked to activate through showWindow.
  if (activate_it) activate(hwnd, WA_ACTIVE, false);
  if (deactivate_it) activateNextAfter(hwnd);
  return was_visible;
}

// Fills the fields that stay unchanged from the current rect and lets the procedure edit pos
// through WM_WINDOWPOSCHANGING, then applies it. Fails for another thread's window, a message-only
// window, or an insert_after that is neither a pseudo-handle nor a live window when the z-order is
// to change.
bool Desktop::setWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{hwnd, insert_after, x, y, cx, cy, flags};
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || window->message_only) return false;
    if (!(flags & SWP_NOZORDER) && !isSpecialInsertAfter(insert_after) && !find(insert_after)) return false;
    if (flags & SWP_NOMOVE) {
      pos.x = window->rect.left;
      pos.y = window->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = window->rect.width();
      pos.cy = window->rect.height();
    }
  }
  // pos is passed by address, so the procedure's edits reach applyPos; default handling clamps the
  // size here.
  callProc(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  applyPos(hwnd, pos);
  return true;
}

// Updates rect, visibility and z-order under the lock and reports the changes to the backend. It
// then sends WM_WINDOWPOSCHANGED only if something really changed, with the flags rewritten to say
// what.
void Desktop::applyPos(HWND hwnd, WINDOWPOS pos) {
  bool moved = false, sized = false, shown = false, hidden = false, restacked = false;
  bool top_level = false, topmost = false, activate_it = false;
  HWND above = nullptr;
  RECT rect;
  ShowState state = ShowState::Normal;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window) return;
    rect = window->rect;
    if (!(pos.flags & SWP_NOMOVE)) {
      // Compared with the old rect, so a move to the same place does not count. Example: rect
      // 10,10,110,60 with x 10 and y 20 counts as moved and keeps its 100x50 size.
      moved = pos.x != rect.left || pos.y != rect.top;
      rect = RECT{pos.x, pos.y, pos.x + rect.width(), pos.y + rect.height()};
    }
    if (!(pos.flags & SWP_NOSIZE)) {
      sized = pos.cx != rect.width() || pos.cy != rect.height();
      rect.right = rect.left + pos.cx;
      rect.bottom = rect.top + pos.cy;
    }
    window->rect = rect;
    // normal_rect follows only in the Normal state, so moving a maximised window does not change
    // where restore puts it.
    if (window->state == SizeState::Normal) window->normal_rect = rect;
    if ((pos.flags & SWP_SHOWWINDOW) && !window->visible) window->visible = shown = true;
    if ((pos.flags & SWP_HIDEWINDOW) && window->visible) {
      window->visible = false;
      hidden = true;
    }
    top_level = window->top_level;
    // Only top-level windows are restacked; for other windows a z-order request is ignored.
    if (!(pos.flags & SWP_NOZORDER) && top_level) {
      placeInZOrder(hwnd, pos.hwndInsertAfter);
      restacked = true;
      topmost = window->ex_style & WS_EX_TOPMOST;
      auto it = std::find(z_order_.begin(), z_order_.end(), hwnd);
      // The backend is given the window directly above in the same band, or null when the window
      // heads its band.
      if (it != z_order_.begin()) {
        Window* previous = find(*(it - 1));
        if (previous && bool(previous->ex_style & WS_EX_TOPMOST) == topmost) above = previous->hwnd;
      }
    }
    activate_it = !(pos.flags & SWP_NOACTIVATE) && window->visible && top_level && window->enabled &&
                  !(window->ex_style & WS_EX_NOACTIVATE) && window->state != SizeState::Minimized;
    state = toShowState(window->state);
    pos.x = rect.left;
    pos.y = rect.top;
    pos.cx = rect.width();
    pos.cy = rect.height();
    // The notice carries SWP_NOMOVE or SWP_NOSIZE whenever position or size did not really change,
    // so default handling sends WM_MOVE and WM_SIZE only for real changes.
    pos.flags |= (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
  }
  if (top_level) {
    if (moved || sized) backend_.moveWindow(hwnd, rect);
    if (restacked) backend_.restack(hwnd, above, topmost);
    if (shown) backend_.showWindow(hwnd, state, false);
    if (hidden) backend_.showWindow(hwnd, ShowState::Hidden, false);
  }
  if (moved || sized || shown || hidden || restacked) {
    callProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  if (hidden && getForegroundWindow() == hwnd) activateNextAfter(hwnd);
  // tell_backend is true here because, unlike showWindow, nothing has asked the backend to
  // activate yet.
  if (activate_it) activate(hwnd, WA_ACTIVE, true);
}

// Expects mutex_ held. z_order_ runs from top to bottom with the topmost band first. HWND_TOPMOST
// and HWND_NOTOPMOST put the window at the top of that band. HWND_BOTTOM clears topmost and
// appends the window last. A real anchor puts it just below the anchor, in the anchor's band.
void Desktop::placeInZOrder(HWND hwnd, HWND insert_after) {
  Window* window = find(hwnd);
  if (!window || !window->top_level) return;
  std::erase(z_order_, hwnd);
  if (insert_after == HWND_TOPMOST) window->ex_style |= WS_EX_TOPMOST;
  if (insert_after == HWND_NOTOPMOST || insert_after == HWND_BOTTOM) window->ex_style &= ~WS_EX_TOPMOST;
  Window* anchor = isSpecialInsertAfter(insert_after) ? nullptr : find(insert_after);
  // An anchor that exists but is not in z_order_, such as a child window, falls through to
  // top-of-band placement.
  auto anchor_it = anchor ? std::find(z_order_.begin(), z_order_.end(), insert_after) : z_order_.end();
  if (anchor_it != z_order_.end()) {
    // Directly below the anchor, which decides the band.
    window->ex_style = (window->ex_style & ~WS_EX_TOPMOST) | (anchor->ex_style & WS_EX_TOPMOST);
    z_order_.insert(anchor_it + 1, hwnd);
    return;
  }
  if (insert_after == HWND_BOTTOM) {
    z_order_.push_back(hwnd);
    return;
  }
  // Top of its band: the topmost band starts at 0, the normal one after it.
  auto band_start = z_order_.begin();
  if (!(window->ex_style & WS_EX_TOPMOST)) {
    // Example: with z_order_ holding T1, T2 and N1 (T topmost), a normal window finds N1 and goes
    // just before it.
    band_start = std::find_if(z_order_.begin(), z_order_.end(), [this](HWND other) {
      Window* w = find(other);
      return !w || !(w->ex_style & WS_EX_TOPMOST);
    });
  }
  z_order_.insert(band_start, hwnd);
}

// HWND_TOP changes no topmost flag, so the window rises within its own band. Expects mutex_ held.
void Desktop::bringToTop(HWND hwnd) { placeInZOrder(hwnd, HWND_TOP); }

std::vector<HWND> Desktop::zOrder() const {
  Lock lock(mutex_);
  return z_order_;
}

// Expects mutex_ held. Returns the first visible, non-minimised window in z_order_ whose rect
// contains the point, so topmost windows win. Only top-level windows are candidates.
HWND Desktop::windowAt(POINT screen) const {
  for (HWND hwnd : z_order_) {
    Window* window = find(hwnd);
    if (window && window->visible && window->state != SizeState::Minimized && contains(window->rect, screen)) {
      return hwnd;
    }
  }
  return nullptr;
}

bool Desktop::getWindowRect(HWND hwnd, RECT* rect) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window || !rect) return false;
  *rect = window->rect;
  return true;
}

bool Desktop::getClientRect(HWND hwnd, RECT* rect) const {
  // Windows here draw their own frames: the whole window is client area.
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window || !rect) return false;
  *rect = RECT{0, 0, window->rect.width(), window->rect.height()};
  return true;
}

// Returns whether the window was disabled before the call. A call that changes nothing sends no
// WM_ENABLE.
bool Desktop::enableWindow(HWND hwnd, bool enable) {
  bool was_disabled = false;
  bool top_level = false;
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window) return false;
    was_disabled = !window->enabled;
    if (window->enabled == enable) return was_disabled;
    window->enabled = enable;
    top_level = window->top_level;
  }
  if (top_level) backend_.setEnabled(hwnd, enable);
  callProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

HWND Desktop::getOwner(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window ? window->owner : nullptr;
}

bool Desktop::setOwner(HWND hwnd, HWND owner) {
  bool top_level = false;
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || window->message_only) return false;
    // An owner must exist and must not be owned, directly or not, by hwnd.
    for (HWND step = owner; step; step = find(step) ? find(step)->owner : nullptr) {
      if (step == hwnd || !find(step)) return false;
    }
    window->owner = owner;
    top_level = window->top_level;
  }
  if (top_level) backend_.setOwner(hwnd, owner);
  return true;
}

// Adds back the bits held as flags, so callers see WS_VISIBLE, WS_DISABLED, WS_MINIMIZE and
// WS_MAXIMIZE as they are now.
DWORD Desktop::getStyle(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return 0;
  return window->style | (window->visible ? WS_VISIBLE : 0) | (window->enabled ? 0 : WS_DISABLED) |
         (window->state == SizeState::Minimized ? WS_MINIMIZE : 0) |
         (window->state == SizeState::Maximized ? WS_MAXIMIZE : 0);
}

DWORD Desktop::getExStyle(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window ? window->ex_style : 0;
}

bool Desktop::setStyle(HWND hwnd, DWORD style) {
  DWORD ex_style = 0;
  bool top_level = false;
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window) return false;
    // Visibility, enabling and the size state change through their own calls.
    window->style = style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
    style = window->style;
    ex_style = window->ex_style;
    top_level = window->top_level;
  }
  if (top_level) backend_.setStyles(hwnd, style, ex_style);
  return true;
}

bool Desktop::setExStyle(HWND hwnd, DWORD ex_style) {
  DWORD style = 0;
  bool top_level = false;
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window) return false;
    // Topmost changes only through setWindowPos, which also restacks.
    window->ex_style = (ex_style & ~WS_EX_TOPMOST) | (window->ex_style & WS_EX_TOPMOST);
    // Setting WS_EX_TOOLWINDOW drops the taskbar button flag; clearing the style later does not
    // bring the flag back.
    if (window->ex_style & WS_EX_TOOLWINDOW) window->taskbar_button = false;
    ex_style = window->ex_style;
    style = window->style;
    top_level = window->top_level;
  }
  if (top_level) backend_.setStyles(hwnd, style, ex_style);
  return true;
}

std::string Desktop::getWindowText(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window ? window->title : std::string();
}

// The title changes only through WM_SETTEXT, so a procedure may refuse it. The string pointer it
// receives is valid only during the call.
bool Desktop::setWindowText(HWND hwnd, const std::string& text) {
  {
    Lock lock(mutex_);
    if (!findOwn(hwnd)) return false;
  }
  return callProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

bool Desktop::flashWindow(HWND hwnd, UINT count) {
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || !window->top_level) return false;
  }
  backend_.flash(hwnd, count);
  return true;
}

bool Desktop::hasTaskbarButton(HWND hwnd) const {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  return window && window->taskbar_button;
}

// The flag follows the backend: it changes only when the backend accepts. It is written under a
// new lock, after checking that the window still exists.
bool Desktop::setTaskbarButton(HWND hwnd, bool shown) {
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || !window->top_level) return false;
  }
  if (!backend_.setTaskbarButton(hwnd, shown)) return false;
  Lock lock(mutex_);
  if (Window* window = find(hwnd)) window->taskbar_button = shown;
  return true;
}

// ---------------------------------------------------------------------------
// activation, focus, capture

void Desktop::activate(HWND hwnd, WPARAM how, bool tell_backend) {
  HWND old_active = nullptr, old_focus = nullptr;
  {
    Lock lock(mutex_);
    if (hwnd) {
      Window* window = find(hwnd);
      if (!window || !window->top_level || window->destroying) return;
      bringToTop(hwnd);
    }
    old_active = active_;
    // Activating the active window again sends nothing, though bringToTop has already raised it.
    if (old_active == hwnd) return;
    old_focus = focus_;
    active_ = hwnd;
    // Focus lands on the activated top-level window itself, not on any of its children.
    focus_ = hwnd;
  }
  if (old_active) {
    notify(old_active, WM_NCACTIVATE, FALSE, 0);
    notify(old_active, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  if (old_focus && old_focus != hwnd) notify(old_focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (!hwnd) return;
  if (tell_backend) backend_.activate(hwnd);
  notify(hwnd, WM_NCACTIVATE, TRUE, 0);
  notify(hwnd, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old_active));
  notify(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old_focus), 0);
}

void Desktop::activateNextAfter(HWND leaving) {
  // Activation passes to the owner when it can take it, else to the
  // highest window that can; the leaving window is deactivated at once.
  HWND next = nullptr;
  std::thread::id next_thread;
  {
    Lock lock(mutex_);
    auto can_activate = [&](HWND hwnd) {
      Window* window = find(hwnd);
      return window && hwnd != leaving && window->top_level && window->visible && window->enabled &&
             !window->destroying && window->state != SizeState::Minimized && !(window->ex_style & WS_EX_NOACTIVATE);
    };
    Window* leaving_window = find(leaving);
    if (leaving_window && leaving_window->owner && can_activate(leaving_window->owner)) {
      next = leaving_window->owner;
    } else {
      for (HWND hwnd : z_order_) {
        if (can_activate(hwnd)) {
          next = hwnd;
          break;
        }
      }
    }
    if (next) next_thread = find(next)->thread;
  }
  // When the next window is on another thread, activation is cleared here and its thread performs
  // the activation later. Either way the leaving window is deactivated at once.
  if (next && next_thread == std::this_thread::get_id()) {
    activate(next, WA_ACTIVE, true);
    return;
  }
  activate(nullptr, WA_INACTIVE, false);
  if (next)
    runOn(next_thread, next, [this, next] {
      activate(next, WA_ACTIVE, true);
      return LRESULT{0};
    });
}

bool Desktop::setForegroundWindow(HWND hwnd) {
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || !window->top_level || !window->visible || !window->enabled) return false;
  }
  activate(hwnd, WA_ACTIVE, true);
  return true;
}

HWND Desktop::getForegroundWindow() const {
  Lock lock(mutex_);
  return active_;
}

// Seen per thread: the active window only if it belongs to the calling thread. getForegroundWindow
// answers for any thread.
HWND Desktop::getActiveWindow() const {
  Lock lock(mutex_);
  Window* window = find(active_);
  return window && window->thread == std::this_thread::get_id() ? active_ : nullptr;
}

// Accepts only a window of the calling thread, or null to clear focus; null is also returned on
// failure. The old focus window may be on another thread and gets WM_KILLFOCUS through notify.
HWND Desktop::setFocus(HWND hwnd) {
  HWND previous = nullptr;
  {
    Lock lock(mutex_);
    if (hwnd && !findOwn(hwnd)) return nullptr;
    previous = focus_;
    if (previous == hwnd) return previous;
    focus_ = hwnd;
  }
  if (previous) notify(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) callProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND Desktop::getFocus() const {
  Lock lock(mutex_);
  return focus_;
}

bool Desktop::grabKeyboard(HWND hwnd) {
  if (hwnd) {
    Lock lock(mutex_);
    if (!findOwn(hwnd)) return false;
  }
  return backend_.grabKeyboard(hwnd);
}

// Returns the previous capture window, or null on failure. The backend is told before the previous
// holder gets WM_CAPTURECHANGED.
HWND Desktop::setCapture(HWND hwnd) {
  HWND previous = nullptr;
  {
    Lock lock(mutex_);
    if (!findOwn(hwnd)) return nullptr;
    previous = capture_;
    capture_ = hwnd;
  }
  backend_.setCapture(hwnd);
  if (previous && previous != hwnd) {
    notify(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return previous;
}

bool Desktop::releaseCapture() {
  HWND previous = nullptr;
  {
    Lock lock(mutex_);
    if (!capture_) return true;
    if (!findOwn(capture_)) return false;  // another thread's capture
    previous = capture_;
    capture_ = nullptr;
  }
  backend_.setCapture(nullptr);
  callProc(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND Desktop::getCapture() const {
  Lock lock(mutex_);
  return capture_;
}

// ---------------------------------------------------------------------------
// screen, cursor, keyboard

RECT Desktop::screenRect() const {
  Lock lock(mutex_);
  return screen_;
}

RECT Desktop::workArea() const {
  Lock lock(mutex_);
  return work_area_;
}

POINT Desktop::cursorPos() const {
  // The window system knows where the pointer is even when it is over
  // another program's window, which no report of ours would tell.
  POINT real{};
  // The answer also refreshes cursor_, which stamps posted messages.
  if (backend_.queryPointer(real)) {
    Lock lock(mutex_);
    cursor_ = real;
    return real;
  }
  Lock lock(mutex_);
  return cursor_;
}

bool Desktop::isCompositing() const { return backend_.isCompositing(); }

bool Desktop::setDropShadow(HWND hwnd, const RECT& margins) {
  {
    Lock lock(mutex_);
    Window* window = findOwn(hwnd);
    if (!window || !window->top_level) return false;
  }
  backend_.setDropShadow(hwnd, margins);
  return true;
}

void Desktop::setCursorPos(POINT point) {
  Lock lock(mutex_);
  cursor_ = point;
}

bool Desktop::isKeyDown(UINT virtual_key) const {
  // A button held through the window manager's move loop is released out
  // of our sight: for any mouse button the window system's answer counts.
  if (bool held = false; (virtual_key == VK_LBUTTON || virtual_key == VK_RBUTTON || virtual_key == VK_MBUTTON) &&
                         backend_.queryMouseButtonHeld(held)) {
    return held;
  }
  Lock lock(mutex_);
  // Other keys come from keys_down_, which onKey and onMouseButton keep from backend reports.
  return std::find(keys_down_.begin(), keys_down_.end(), virtual_key) != keys_down_.end();
}

// Each (hwnd, id) pair can be registered once. The backend registers first, and the pair is
// recorded only if that succeeds, so a failure leaves no entry.
bool Desktop::registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) {
  {
    Lock lock(mutex_);
    if (!findOwn(hwnd)) return false;
    for (auto& entry : hot_keys_) {
      if (entry == std::pair{hwnd, id}) return false;
    }
  }
  if (!backend_.registerHotKey(hwnd, id, modifiers, virtual_key)) return false;
  Lock lock(mutex_);
  hot_keys_.emplace_back(hwnd, id);
  return true;
}

bool Desktop::unregisterHotKey(HWND hwnd, int id) {
  {
    Lock lock(mutex_);
    auto it = std::find(hot_keys_.begin(), hot_keys_.end(), std::pair{hwnd, id});
    if (it == hot_keys_.end() || !findOwn(hwnd)) return false;
    hot_keys_.erase(it);
  }
  backend_.unregisterHotKey(hwnd, id);
  return true;
}

// ---------------------------------------------------------------------------
// messages

bool Desktop::postMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A null window posts a thread message to the calling thread.
  if (!hwnd) return postThreadMessage(std::this_thread::get_id(), msg, wparam, lparam);
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return false;
  ThreadQueue& queue = queueOf(window->thread);
  // Stamped with the clock's time cut to DWORD and with the last known cursor_.
  queue.posted.push_back(MSG{hwnd, msg, wparam, lparam, static_cast<DWORD>(clock_.nowMs()), cursor_});
  wake(window->thread, queue);
  return true;
}

bool Desktop::postThreadMessage(std::thread::id thread, UINT msg, WPARAM wparam, LPARAM lparam) {
  Lock lock(mutex_);
  // A thread gets its queue with its first window or message call.
  if (thread != std::this_thread::get_id() && !queues_.count(thread)) return false;
  ThreadQueue& queue = queueOf(thread);
  queue.posted.push_back(MSG{nullptr, msg, wparam, lparam, static_cast<DWORD>(clock_.nowMs()), cursor_});
  wake(thread, queue);
  return true;
}

// On the same thread the procedure runs directly. On another thread the call blocks, without a
// timeout, until that thread runs it. 0 comes back when the window is gone or disappears before
// the call runs.
LRESULT Desktop::sendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return 0;
  if (window->thread == std::this_thread::get_id()) {
    lock.unlock();
    return callProc(hwnd, msg, wparam, lparam);
  }
  LRESULT result = 0;
  sendAcross(lock, *window, msg, wparam, lparam, -1, &result);
  return result;
}

bool Desktop::sendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, std::int64_t timeout_ms,
                                 LRESULT* result) {
  Lock lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return false;
  if (window->thread == std::this_thread::get_id()) {
    lock.unlock();
    LRESULT value = callProc(hwnd, msg, wparam, lparam);
    if (result) *result = value;
    return true;
  }
  // A negative timeout counts as 0. The send is still queued, but it is withdrawn at the first
  // check unless it has started.
  return sendAcross(lock, *window, msg, wparam, lparam, clock_.nowMs() + std::max<std::int64_t>(timeout_ms, 0), result);
}

// Sets the flag without waking anyone, since it targets the calling thread's own queue.
void Desktop::postQuitMessage(int exit_code) {
  Lock lock(mutex_);
  ThreadQueue& queue = queueOf(std::this_thread::get_id());
  queue.quit = true;
  queue.quit_code = exit_code;
}

// Blocks until takeMessage yields a message. Returns 0 only for WM_QUIT, whose wParam carries the
// exit code.
int Desktop::getMessage(MSG* msg, HWND filter) {
  Lock lock(mutex_);
  ThreadQueue& queue = queueOf(std::this_thread::get_id());
  while (!takeMessage(lock, queue, msg, filter, true)) waitForWork(lock, queue);
  return msg->message == WM_QUIT ? 0 : 1;
}

bool Desktop::peekMessage(MSG* msg, HWND filter, bool remove) {
  Lock lock(mutex_);
  return takeMessage(lock, queueOf(std::this_thread::get_id()), msg, filter, remove);
}

LRESULT Desktop::dispatchMessage(const MSG& msg) {
  if (!msg.hwnd) return 0;  // thread messages have no procedure
  {
    Lock lock(mutex_);
    // Dispatches only to the calling thread's own windows.
    if (!findOwn(msg.hwnd)) return 0;
  }
  return callProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int Desktop::runMessageLoop() {
  MSG msg;
  while (getMessage(&msg, nullptr) > 0) dispatchMessage(msg);
  // wParam of WM_QUIT is the exit code.
  return static_cast<int>(msg.wParam);
}

// Pumps messages until done() holds, and then returns true. On WM_QUIT it returns false after
// posting the quit again, so the enclosing loop ends too.
bool Desktop::runModalLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    if (getMessage(&msg, nullptr) == 0) {
      postQuitMessage(static_cast<int>(msg.wParam));  // the outer loop must see it too
      return false;
    }
    dispatchMessage(msg);
  }
  return true;
}

// ---------------------------------------------------------------------------
// timers

UINT_PTR Desktop::setTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) {
  Lock lock(mutex_);
  Window* window = findOwn(hwnd);
  // Id 0 is refused, and 0 is also the failure result.
  if (!window || id == 0) return 0;
  // Reusing an (hwnd, id) pair replaces the old timer and restarts it. Example: elapse 10 with a
  // larger kMinimumTimerPeriodMs uses the minimum, first due at now plus that period.
  const UINT period = std::max(elapse_ms, kMinimumTimerPeriodMs);
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  // order breaks ties in takeMessage between timers due at the same moment.
  timers_.push_back(Timer{hwnd, id, period, clock_.nowMs() + period, next_timer_order_++, window->thread});
  return id;
}

bool Desktop::killTimer(HWND hwnd, UINT_PTR id) {
  Lock lock(mutex_);
  if (!findOwn(hwnd)) return false;
  return std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; }) > 0;
}

std::optional<std::int64_t> Desktop::nextTimerDueMs(std::thread::id thread) const {
  Lock lock(mutex_);
  return nextTimerDueLocked(thread);
}

// Counts queued calls and posted messages; timers and a pending quit are not included.
std::size_t Desktop::waitingCount(std::thread::id thread) const {
  Lock lock(mutex_);
  auto it = queues_.find(thread);
  return it == queues_.end() ? 0 : it->second->incoming.size() + it->second->posted.size();
}

// ---------------------------------------------------------------------------
// reports of the backend

void Desktop::onMouseButton(POINT screen, MouseButton button, bool down, UINT modifiers) {
  static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr UINT kKey[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  // The button's enum value indexes kDown, kUp and kKey alike.
  const int index = static_cast<int>(button);
  HWND target = nullptr;
  std::thread::id thread;
  bool click_activate = false;
  WPARAM keys = 0;
  LPARAM where = 0;
  {
    Lock lock(mutex_);
    cursor_ = screen;
    std::erase(keys_down_, kKey[index]);
    if (down) keys_down_.push_back(kKey[index]);
    target = capture_ ? capture_ : windowAt(screen);
    Window* window = find(target);
    // Presses over no window or over a disabled one are dropped, though the button state has
    // already been recorded.
    if (!window || !window->enabled) return;
    thread = window->thread;
    // Only a press on an inactive, activatable top-level window activates it; presses on child
    // windows do not.
    click_activate = down && target != active_ && window->top_level && !(window->ex_style & WS_EX_NOACTIVATE);
    for (UINT key : keys_down_) {
      if (key == 0x01) keys |= MK_LBUTTON;
      if (key == 0x02) keys |= MK_RBUTTON;
      if (key == 0x04) keys |= MK_MBUTTON;
    }
    if (modifiers & MOD_SHIFT) keys |= MK_SHIFT;
    if (modifiers & MOD_CONTROL) keys |= MK_CONTROL;
    where = MAKELPARAM(screen.x - window->rect.left, screen.y - window->rect.top);
  }
  const UINT msg = down ? kDown[index] : kUp[index];
  runOn(thread, target, [this, target, click_activate, msg, keys, where] {
    if (click_activate) activate(target, WA_CLICKACTIVE, true);
    postMessage(target, msg, keys, where);
    return LRESULT{0};
  });
}

// Posted directly, unlike button presses, because a move never activates a window.
void Desktop::onMouseMove(POINT screen, UINT modifiers) {
  HWND target = nullptr;
  WPARAM keys = 0;
  LPARAM where = 0;
  {
    Lock lock(mutex_);
    cursor_ = screen;
    target = capture_ ? capture_ : windowAt(screen);
    Window* window = find(target);
    if (!window || !window->enabled) return;
    for (UINT key : keys_down_) {
      if (key == 0x01) keys |= MK_LBUTTON;
      if (key == 0x02) keys |= MK_RBUTTON;
      if (key == 0x04) keys |= MK_MBUTTON;
    }
    if (modifiers & MOD_SHIFT) keys |= MK_SHIFT;
    if (modifiers & MOD_CONTROL) keys |= MK_CONTROL;
    where = MAKELPARAM(screen.x - window->rect.left, screen.y - window->rect.top);
  }
  postMessage(target, WM_MOUSEMOVE, keys, where);
}

void Desktop::onMouseWheel(POINT screen, int notches, UINT modifiers) {
  HWND target = nullptr;
  WPARAM keys = 0;
  {
    Lock lock(mutex_);
    cursor_ = screen;
    target = capture_ ? capture_ : windowAt(screen);
    Window* window = find(target);
    if (!window || !window->enabled) return;
    if (modifiers & MOD_SHIFT) keys |= MK_SHIFT;
    if (modifiers & MOD_CONTROL) keys |= MK_CONTROL;
  }
  // notches times 120, cut to 16 bits, goes into the high word of wParam; -1 notch gives 0xFF88.
  // lParam holds screen coordinates, not window-relative ones.
  const WPARAM delta = static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(notches * 120)));
  postMessage(target, WM_MOUSEWHEEL, keys | delta << 16, MAKELPARAM(screen.x, screen.y));
}

// Only enabled windows with WS_EX_ACCEPTFILES receive drops. wParam carries the address of a
// std::vector<std::string>.
void Desktop::onFilesDropped(HWND hwnd, const std::vector<std::string>& paths) {
  std::thread::id thread;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window || !window->enabled || !(window->ex_style & WS_EX_ACCEPTFILES)) return;
    thread = window->thread;
  }
  runOn(thread, hwnd, [this, hwnd, paths] {
    // Sent, never posted: the list lives as long as this task.
    return sendMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(&paths), 0);
  });
}

// Updates keys_down_ for the modifiers and the key, then posts to the focus window, or to the
// active window when the focus window is gone.
void Desktop::onKey(UINT virtual_key, bool down, UINT modifiers) {
  HWND target = nullptr;
  {
    Lock lock(mutex_);
    auto set_key = [this](UINT key, bool is_down) {
      std::erase(keys_down_, key);
      if (is_down) keys_down_.push_back(key);
    };
    set_key(VK_SHIFT, modifiers & MOD_SHIFT);
    set_key(VK_CONTROL, modifiers & MOD_CONTROL);
    set_key(VK_MENU, modifiers & MOD_ALT);
    set_key(virtual_key, down);
    target = find(focus_) ? focus_ : active_;
    Window* window = find(target);
    if (!window || !window->enabled) return;
  }
  const bool alt = modifiers & MOD_ALT;
  const UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // lParam: repeat count 1, bit 29 when Alt is down, bits 30 and 31 set on release.
  const LPARAM flags = 1 | (alt ? (1 << 29) : 0) | (down ? 0 : (3u << 30));
  postMessage(target, msg, virtual_key, flags);
}

void Desktop::onHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) {
  // No checks are needed: postMessage refuses a window that is gone.
  postMessage(hwnd, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(modifiers, virtual_key));
}

void Desktop::onSysCommand(HWND hwnd, WPARAM command) {
  LPARAM where = 0;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window || !window->enabled) return;  // a window blocked by a modal child
    where = MAKELPARAM(cursor_.x, cursor_.y);
  }
  postMessage(hwnd, WM_SYSCOMMAND, command, where);
}

// A null hwnd means activation left the desktop. The task, run on the active window's thread,
// clears it. tell_backend is false because the report came from the backend.
void Desktop::onActivate(HWND hwnd) {
  std::thread::id thread;
  HWND target = hwnd;
  {
    Lock lock(mutex_);
    if (!hwnd) target = active_;
    Window* window = find(target);
    if (!window || !window->top_level) return;
    thread = window->thread;
  }
  runOn(thread, target, [this, hwnd] {
    activate(hwnd, hwnd ? WA_ACTIVE : WA_INACTIVE, false);
    return LRESULT{0};
  });
}

// Runs each phase on the window's thread. A Step lets the procedure adjust the proposed rect
// through WM_SIZING or WM_MOVING, then applies it with setWindowPos, which also sends
// WM_WINDOWPOSCHANGING.
void Desktop::onUserMoveSize(HWND hwnd, MoveSizePhase phase, const RECT& proposed, bool sizing) {
  std::thread::id thread;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window || !window->top_level) return;
    thread = window->thread;
  }
  runOn(thread, hwnd, [this, hwnd, phase, proposed, sizing] {
    switch (phase) {
      case MoveSizePhase::Begin: callProc(hwnd, WM_ENTERSIZEMOVE, 0, 0); break;
      case MoveSizePhase::End: callProc(hwnd, WM_EXITSIZEMOVE, 0, 0); break;
      case MoveSizePhase::Step: {
        RECT rect = proposed;  // the window may adjust it
        constexpr WPARAM kBottomRightEdge = 8;
        callProc(hwnd, sizing ? WM_SIZING : WM_MOVING, sizing ? kBottomRightEdge : 0, reinterpret_cast<LPARAM>(&rect));
        setWindowPos(hwnd, nullptr, rect.left, rect.top, rect.width(), rect.height(), SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      }
    }
    return LRESULT{0};
  });
}

// Adopts a position the backend reports, on the window's thread. SWP_NOACTIVATE and SWP_NOZORDER
// keep activation and stacking as they are.
void Desktop::onWindowPlaced(HWND hwnd, const RECT& rect) {
  std::thread::id thread;
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    if (!window || !window->top_level) return;
    thread = window->thread;
  }
  runOn(thread, hwnd, [this, hwnd, rect] {
    setWindowPos(hwnd, nullptr, rect.left, rect.top, rect.width(), rect.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return LRESULT{0};
  });
}

// The maximised size and position default to the work area, and the tracking sizes to 0 through
// 32767, before the procedure may change them in WM_GETMINMAXINFO.
MINMAXINFO Desktop::askTrackingLimits(HWND hwnd) {
  const RECT work = workArea();
  MINMAXINFO info;
  info.ptMaxSize = POINT{work.width(), work.height()};
  info.ptMaxPosition = POINT{work.left, work.top};
  info.ptMinTrackSize = POINT{0, 0};
  info.ptMaxTrackSize = POINT{32767, 32767};
  callProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

bool Desktop::queryTrackingLimits(HWND hwnd, POINT& min_size, POINT& max_size) {
  {
    Lock lock(mutex_);
    Window* window = find(hwnd);
    // The procedure is called directly, so only the owning thread may ask.
    if (!window || !window->top_level || window->thread != std::this_thread::get_id()) return false;
  }
  const MINMAXINFO info = askTrackingLimits(hwnd);
  min_size = info.ptMinTrackSize;
  // A maximum below the minimum is raised to it, so min_size never exceeds max_size.
  max_size = POINT{std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x),
                   std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y)};
  return true;
}

void Desktop::onScreenChanged(const RECT& screen, const RECT& work_area) {
  Lock lock(mutex_);
  // The values are only stored; no window is moved or told.
  screen_ = screen;
  work_area_ = work_area;
}

// ---------------------------------------------------------------------------
// default handling

LRESULT Desktop::defWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
    // TRUE lets creation continue and lets the activation change go ahead.
    case WM_NCACTIVATE: return TRUE;
    // Destroys the window, which succeeds only on its own thread.
    case WM_CLOSE: destroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before matching.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: sendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: showWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: showWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: showWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SETTEXT: {
      bool top_level = false;
      // lParam is a C string; null gives an empty title.
      std::string text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      {
        Lock lock(mutex_);
        Window* window = find(hwnd);
        if (!window) return FALSE;
        window->title = text;
        top_level = window->top_level;
      }
      if (top_level) backend_.setTitle(hwnd, text);
      return TRUE;
    }
    case WM_WINDOWPOSCHANGING: {
      // Resizable windows keep within the tracking limits they announce.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      // Clamps only when the size changes on a WS_THICKFRAME window. Example: with minimum 200x100
      // and maximum 800x600, cx 50 becomes 200.
      if (!pos || (pos->flags & SWP_NOSIZE) || !(getStyle(hwnd) & WS_THICKFRAME)) return 0;
      const MINMAXINFO info = askTrackingLimits(hwnd);
      pos->cx = std::clamp(pos->cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
      pos->cy = std::clamp(pos->cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (!pos) return 0;
      if (!(pos->flags & SWP_NOSIZE)) {
        // A minimised window reports SIZE_MINIMIZED with a zero size; otherwise SIZE_MAXIMIZED or
        // SIZE_RESTORED with the new size.
        const bool minimized = isIconic(hwnd);
        const WPARAM kind = minimized ? SIZE_MINIMIZED : isZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        callProc(hwnd, WM_SIZE, kind, minimized ? 0 : MAKELPARAM(pos->cx, pos->cy));
      }
      if (!(pos->flags & SWP_NOMOVE)) callProc(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      // A press on the caption hands the move to the window manager.
      if (wparam == HTCAPTION && isWindow(hwnd)) backend_.beginMoveDrag(hwnd, cursorPos());
      return 0;
    default: return 0;
  }
}

}  // namespace platform
