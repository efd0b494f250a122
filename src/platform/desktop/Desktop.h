#pragma once
// The desktop core: windows, one message queue per thread, sent and posted
// messages, timers and the window-manager state (z-order, activation,
// focus, capture, screen, cursor). One implementation serves every backend;
// the backend only realises windows and reports input (Backend.h,
// BackendEvents.h). Window code normally uses the free functions of
// DesktopApi.h, which act on the installed Desktop.
//
// Thread rules:
// - A window belongs to the thread that created it; its procedure only ever
//   runs on that thread.
// - Any thread may: post, send (across threads the sender blocks until the
//   owner handles the message, handling messages sent to itself meanwhile),
//   and query state (isWindow, getWindowRect, getForegroundWindow ...).
// - Only the owning thread may change a window (show, move, enable,
//   destroy, timers, owner, styles, focus, capture); calls from another
//   thread fail and change nothing.
// - No window procedure is ever called with the desktop's lock held, so
//   procedures may call anything here.
// Lifetime: the Desktop outlives every thread that uses it; destroying it
// drops the remaining windows without messages. A thread destroys its
// windows before it ends: messages sent to a window of a finished thread
// would wait for ever (use sendMessageTimeout where that can happen).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/Backend.h"
#include "platform/desktop/Clock.h"
#include "platform/desktop/Messages.h"

namespace platform {

// CreateWindow arguments. owner == HWND_MESSAGE makes a message-only
// window: never shown, never activated, not realised by the backend.
struct CreateParams {
  std::string class_name;
  std::string title;
  DWORD style = WS_POPUP;
  DWORD ex_style = 0;
  RECT rect;
  HWND owner = nullptr;
  WindowProc proc;  // empty: every message goes to DefWindowProc
};

// Shortest timer period; shorter requests are raised to it.
inline constexpr UINT kMinimumTimerPeriodMs = 10;

class Desktop : public BackendEvents {
 public:
  Desktop(Backend& backend, Clock& clock);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The Desktop the free functions act on; null when none is installed.
  static Desktop* current();
  static void install(Desktop* desktop);

  Clock& clock() { return clock_; }
  Backend& backend() { return backend_; }

  // ---- windows ----
  HWND createWindow(const CreateParams& params);
  // Destroys the window's same-thread owned windows first, then sends
  // WM_DESTROY and WM_NCDESTROY; the handle is invalid afterwards.
  bool destroyWindow(HWND hwnd);
  bool isWindow(HWND hwnd) const;
  bool isWindowVisible(HWND hwnd) const;
  bool isWindowEnabled(HWND hwnd) const;
  bool isIconic(HWND hwnd) const;
  bool isZoomed(HWND hwnd) const;
  bool isTopmost(HWND hwnd) const;
  std::thread::id windowThread(HWND hwnd) const;
  HWND findWindow(const std::string& class_name, const std::string& title) const;

  // Returns whether the window was visible before.
  bool showWindow(HWND hwnd, int command);
  bool setWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
  bool getWindowRect(HWND hwnd, RECT* rect) const;
  bool getClientRect(HWND hwnd, RECT* rect) const;
  // Returns whether the window was disabled before.
  bool enableWindow(HWND hwnd, bool enable);
  HWND getOwner(HWND hwnd) const;
  bool setOwner(HWND hwnd, HWND owner);
  DWORD getStyle(HWND hwnd) const;
  DWORD getExStyle(HWND hwnd) const;
  bool setStyle(HWND hwnd, DWORD style);
  bool setExStyle(HWND hwnd, DWORD ex_style);
  std::string getWindowText(HWND hwnd) const;
  bool setWindowText(HWND hwnd, const std::string& text);
  bool flashWindow(HWND hwnd, UINT count);
  bool hasTaskbarButton(HWND hwnd) const;
  bool setTaskbarButton(HWND hwnd, bool shown);
  // Top-level windows, topmost first.
  std::vector<HWND> zOrder() const;

  // ---- activation, focus, capture ----
  bool setForegroundWindow(HWND hwnd);
  HWND getForegroundWindow() const;
  // The active window when the calling thread owns it, else null.
  HWND getActiveWindow() const;
  HWND setFocus(HWND hwnd);
  HWND getFocus() const;
  HWND setCapture(HWND hwnd);
  // See Backend::grabKeyboard; only for a window of this desktop (or null).
  bool grabKeyboard(HWND hwnd);
  bool releaseCapture();
  HWND getCapture() const;

  // ---- screen, cursor, keyboard ----
  RECT screenRect() const;
  RECT workArea() const;
  // Asks the backend where the pointer is (the last reported position when
  // it cannot tell).
  POINT cursorPos() const;
  void setCursorPos(POINT point);
  // Translucent windows are composited (Backend::isCompositing).
  bool isCompositing() const;
  // The window becomes the drop shadow of the window inset by `margins`
  // (Backend::setDropShadow); owning thread only.
  bool setDropShadow(HWND hwnd, const RECT& margins);
  bool isKeyDown(UINT virtual_key) const;
  bool registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key);
  bool unregisterHotKey(HWND hwnd, int id);

  // ---- messages ----
  bool postMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool postThreadMessage(std::thread::id thread, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT sendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // Across threads: fails when the owner has not started handling the
  // message within timeout_ms on the desktop clock. A message that timed
  // out is withdrawn and never delivered, so its arguments may die with
  // the caller. Once handling has started, the sender waits for the result.
  bool sendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, std::int64_t timeout_ms, LRESULT* result);
  void postQuitMessage(int exit_code);
  // 1: a message; 0: WM_QUIT; -1: no Desktop. Blocks until a message
  // arrives or a timer is due; handles sent messages meanwhile.
  int getMessage(MSG* msg, HWND filter);
  // Like getMessage without blocking; false when nothing is waiting.
  bool peekMessage(MSG* msg, HWND filter, bool remove);
  LRESULT dispatchMessage(const MSG& msg);
  // The loop of a thread: runs until WM_QUIT, answers its exit code.
  int runMessageLoop();
  // A nested loop for modal windows: dispatches until `done` answers true
  // (checked before each wait). WM_QUIT ends it early and is posted again
  // for the outer loop; answers false then.
  bool runModalLoop(const std::function<bool()>& done);

  // ---- timers ----
  // Starts or restarts timer `id` of the window; WM_TIMER(id) reaches its
  // procedure every elapse_ms. Answers id, or 0 on failure.
  UINT_PTR setTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
  bool killTimer(HWND hwnd, UINT_PTR id);
  // When the next timer of `thread` is due (desktop clock), if any.
  std::optional<std::int64_t> nextTimerDueMs(std::thread::id thread) const;
  // Posted and sent messages waiting for `thread` (for loops that wait
  // elsewhere, and for tests).
  std::size_t waitingCount(std::thread::id thread) const;

  // ---- BackendEvents ----
  void onMouseButton(POINT screen, MouseButton button, bool down, UINT modifiers) override;
  void onMouseMove(POINT screen, UINT modifiers) override;
  void onMouseWheel(POINT screen, int notches, UINT modifiers) override;
  void onFilesDropped(HWND hwnd, const std::vector<std::string>& paths) override;
  void onKey(UINT virtual_key, bool down, UINT modifiers) override;
  void onHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) override;
  void onSysCommand(HWND hwnd, WPARAM command) override;
  void onActivate(HWND hwnd) override;
  void onUserMoveSize(HWND hwnd, MoveSizePhase phase, const RECT& proposed, bool sizing) override;
  void onWindowPlaced(HWND hwnd, const RECT& rect) override;
  bool queryTrackingLimits(HWND hwnd, POINT& min_size, POINT& max_size) override;
  void onScreenChanged(const RECT& screen, const RECT& work_area) override;

  // The default handling of a message (what DefWindowProc does).
  LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  struct Window;
  struct Call;
  struct ThreadQueue;
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period_ms;
    std::int64_t due_ms;
    std::uint64_t order;  // ties fire in the order the timers were set
    std::thread::id thread;
  };

  using Lock = std::unique_lock<std::mutex>;

  Window* find(HWND hwnd) const;
  Window* findOwn(HWND hwnd) const;  // only for the owning thread
  ThreadQueue& queueOf(std::thread::id thread);
  void wake(std::thread::id thread, ThreadQueue& queue);
  void wakeAll();
  LRESULT callProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // WM_GETMINMAXINFO answered by the window (owning thread, no lock held).
  MINMAXINFO askTrackingLimits(HWND hwnd);
  // Runs `task` on `thread` when it next handles messages.
  void runOn(std::thread::id thread, HWND hwnd, std::function<LRESULT()> task);
  // Sends on the owner's thread now, or queues it there without waiting.
  void notify(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool sendAcross(Lock& lock, Window& target, UINT msg, WPARAM wparam, LPARAM lparam, std::int64_t deadline_ms,
                  LRESULT* result);
  bool runIncoming(Lock& lock, ThreadQueue& queue);
  bool takeMessage(Lock& lock, ThreadQueue& queue, MSG* msg, HWND filter, bool remove);
  void waitForWork(Lock& lock, ThreadQueue& queue);
  std::optional<std::int64_t> nextTimerDueLocked(std::thread::id thread) const;

  void activate(HWND hwnd, WPARAM how, bool tell_backend);
  void activateNextAfter(HWND leaving);
  void applyPos(HWND hwnd, WINDOWPOS pos);
  void placeInZOrder(HWND hwnd, HWND insert_after);
  void bringToTop(HWND hwnd);
  HWND windowAt(POINT screen) const;

  Backend& backend_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<HWND, std::unique_ptr<Window>> windows_;
  std::map<std::thread::id, std::unique_ptr<ThreadQueue>> queues_;
  std::vector<Timer> timers_;
  std::vector<HWND> z_order_;  // top-level windows, topmost band first
  std::vector<std::pair<HWND, int>> hot_keys_;
  std::vector<UINT> keys_down_;
  std::uintptr_t next_handle_ = 0x10000;
  std::uint64_t next_timer_order_ = 0;
  HWND active_ = nullptr;
  HWND focus_ = nullptr;
  HWND capture_ = nullptr;
  RECT screen_;
  RECT work_area_;
  mutable POINT cursor_;
};

}  // namespace platform
