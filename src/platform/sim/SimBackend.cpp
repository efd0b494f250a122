/*
 * Keeps one Record per window handle, plus a few desktop-wide values, under one mutex, and updates
 * them as the Backend calls arrive. The calls that play the user read the events sink under the
 * lock, then call it after releasing the lock. A sink that calls back into the backend therefore
 * does not block on the non-recursive mutex. Hot keys map (modifiers, key) to (window, id) and are
 * consulted on each key press and release. The screen size goes to the sink on attach and on every
 * setScreen.
 */
#include "platform/sim/SimBackend.h"

namespace platform::sim {

void SimBackend::attach(BackendEvents& events) {
  // The screen is copied under the lock and reported after it is released, so the new sink learns
  // the current size at once without being called while the mutex is held.
  RECT screen, work_area;
  {
    std::lock_guard lock(mutex_);
    events_ = &events;
    screen = screen_;
    work_area = work_area_;
  }
  events.onScreenChanged(screen, work_area);
}

void SimBackend::detach() {
  std::lock_guard lock(mutex_);
  events_ = nullptr;
}

BackendEvents* SimBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void SimBackend::createWindow(const WindowSnapshot& window) {
  std::lock_guard lock(mutex_);
  // operator[] makes the record for a new handle. For a handle seen before, the fields not copied
  // here (show state, destroyed flag, counters, shadow) keep their values.
  Record& record = records_[window.hwnd];
  record.title = window.title;
  record.rect = window.rect;
  record.topmost = window.ex_style & WS_EX_TOPMOST;
  record.enabled = window.enabled;
  record.owner = window.owner;
  record.style = window.style;
  record.ex_style = window.ex_style;
  // Tool windows never get a taskbar button. An owned window gets one only with WS_EX_APPWINDOW.
  // For example, an owned window with ex_style 0 gets false.
  record.taskbar_button =
      !(window.ex_style & WS_EX_TOOLWINDOW) && (!window.owner || (window.ex_style & WS_EX_APPWINDOW));
}

void SimBackend::destroyWindow(HWND hwnd) {
  std::lock_guard lock(mutex_);
  // The record stays, marked destroyed and hidden, so a test can still inspect it. A capture held
  // by this window is released.
  records_[hwnd].destroyed = true;
  records_[hwnd].state = ShowState::Hidden;
  if (capture_ == hwnd) capture_ = nullptr;
}

void SimBackend::showWindow(HWND hwnd, ShowState state, bool activate) {
  std::lock_guard lock(mutex_);
  records_[hwnd].state = state;
  // Showing without activation leaves lastActivated unchanged.
  if (activate) last_activated_ = hwnd;
}

void SimBackend::moveWindow(HWND hwnd, const RECT& rect) {
  std::lock_guard lock(mutex_);
  records_[hwnd].rect = rect;
}

// Only the topmost flag is kept; the stacking order itself is not modelled.
void SimBackend::restack(HWND hwnd, HWND /*insert_after*/, bool topmost) {
  std::lock_guard lock(mutex_);
  records_[hwnd].topmost = topmost;
}

void SimBackend::setTitle(HWND hwnd, const std::string& title) {
  std::lock_guard lock(mutex_);
  records_[hwnd].title = title;
}

void SimBackend::setEnabled(HWND hwnd, bool enabled) {
  std::lock_guard lock(mutex_);
  records_[hwnd].enabled = enabled;
}

void SimBackend::setOwner(HWND hwnd, HWND owner) {
  std::lock_guard lock(mutex_);
  records_[hwnd].owner = owner;
}

void SimBackend::setStyles(HWND hwnd, DWORD style, DWORD ex_style) {
  std::lock_guard lock(mutex_);
  records_[hwnd].style = style;
  records_[hwnd].ex_style = ex_style;
}

void SimBackend::activate(HWND hwnd) {
  std::lock_guard lock(mutex_);
  last_activated_ = hwnd;
}

void SimBackend::flash(HWND hwnd, UINT count) {
  std::lock_guard lock(mutex_);
  // Each request adds one to the count; only the latest flash count is kept.
  records_[hwnd].flash_requests++;
  records_[hwnd].last_flash_count = count;
}

bool SimBackend::setTaskbarButton(HWND hwnd, bool shown) {
  std::lock_guard lock(mutex_);
  // While the taskbar is unavailable the record is left untouched and the call fails.
  if (!taskbar_available_) return false;
  records_[hwnd].taskbar_button = shown;
  return true;
}

void SimBackend::setCapture(HWND hwnd) {
  std::lock_guard lock(mutex_);
  capture_ = hwnd;
}

void SimBackend::beginMoveDrag(HWND hwnd, POINT /*cursor*/) {
  std::lock_guard lock(mutex_);
  records_[hwnd].move_drags++;
}

bool SimBackend::isCompositing() const {
  std::lock_guard lock(mutex_);
  return compositing_;
}

void SimBackend::setDropShadow(HWND hwnd, const RECT& margins) {
  std::lock_guard lock(mutex_);
  records_[hwnd].drop_shadow = margins;
}

void SimBackend::setCompositing(bool compositing) {
  std::lock_guard lock(mutex_);
  compositing_ = compositing;
}

bool SimBackend::registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) {
  std::lock_guard lock(mutex_);
  const auto combination = std::pair{modifiers, virtual_key};
  // Fails when another program holds the combination (takeHotKey) or any window already registered
  // it, even the same window with the same id.
  if (taken_hot_keys_.count(combination) || hot_keys_.count(combination)) return false;
  hot_keys_[combination] = {hwnd, id};
  return true;
}

void SimBackend::unregisterHotKey(HWND hwnd, int id) {
  std::lock_guard lock(mutex_);
  // Removes every combination registered by this window with this id; an unknown pair removes
  // nothing.
  std::erase_if(hot_keys_, [&](const auto& entry) { return entry.second == std::pair{hwnd, id}; });
}

// Returns a copy, so later changes do not show in it. Nullopt means no call has touched this
// handle, since each setter creates a record.
std::optional<SimBackend::Record> SimBackend::record(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(hwnd);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

HWND SimBackend::lastActivated() const {
  std::lock_guard lock(mutex_);
  return last_activated_;
}

HWND SimBackend::captureWindow() const {
  std::lock_guard lock(mutex_);
  return capture_;
}

void SimBackend::setTaskbarAvailable(bool available) {
  std::lock_guard lock(mutex_);
  taskbar_available_ = available;
}

void SimBackend::takeHotKey(UINT modifiers, UINT virtual_key) {
  std::lock_guard lock(mutex_);
  // A taken combination only blocks later registrations; one already registered stays.
  taken_hot_keys_.insert({modifiers, virtual_key});
}

void SimBackend::setScreen(const RECT& screen, const RECT& work_area) {
  {
    std::lock_guard lock(mutex_);
    screen_ = screen;
    work_area_ = work_area;
  }
  // Stores first and then reports. Without a sink only the stored size changes, and attach reports
  // it later.
  if (BackendEvents* sink = events()) sink->onScreenChanged(screen, work_area);
}

void SimBackend::mouseMove(POINT screen, UINT modifiers) {
  if (BackendEvents* sink = events()) sink->onMouseMove(screen, modifiers);
}

void SimBackend::mouseWheel(POINT screen, int notches, UINT modifiers) {
  if (BackendEvents* sink = events()) sink->onMouseWheel(screen, notches, modifiers);
}

void SimBackend::dropFiles(HWND hwnd, const std::vector<std::string>& paths) {
  if (BackendEvents* sink = events()) sink->onFilesDropped(hwnd, paths);
}

void SimBackend::mouseDown(POINT screen, MouseButton button, UINT modifiers) {
  if (BackendEvents* sink = events()) sink->onMouseButton(screen, button, true, modifiers);
}

void SimBackend::mouseUp(POINT screen, MouseButton button, UINT modifiers) {
  if (BackendEvents* sink = events()) sink->onMouseButton(screen, button, false, modifiers);
}

void SimBackend::click(POINT screen, MouseButton button, UINT modifiers) {
  // A click is a press and a release at the same point with the same modifiers, in that order.
  mouseDown(screen, button, modifiers);
  mouseUp(screen, button, modifiers);
}

void SimBackend::keyDown(UINT virtual_key, UINT modifiers) {
  std::optional<std::pair<HWND, int>> hot_key;
  {
    std::lock_guard lock(mutex_);
    // Modifiers must match exactly: Ctrl+Shift+K does not reach a hot key registered for Ctrl+K.
    auto it = hot_keys_.find({modifiers, virtual_key});
    if (it != hot_keys_.end()) hot_key = it->second;
  }
  BackendEvents* sink = events();
  if (!sink) return;
  if (hot_key) {
    sink->onHotKey(hot_key->first, hot_key->second, modifiers, virtual_key);
  } else {
    sink->onKey(virtual_key, true, modifiers);
  }
}

void SimBackend::keyUp(UINT virtual_key, UINT modifiers) {
  {
    std::lock_guard lock(mutex_);
    // Pairs with keyDown: a registered combination produces neither a key-down nor a key-up.
    if (hot_keys_.count({modifiers, virtual_key})) return;  // the system kept the press too
  }
  if (BackendEvents* sink = events()) sink->onKey(virtual_key, false, modifiers);
}

void SimBackend::pressKey(UINT virtual_key, UINT modifiers) {
  keyDown(virtual_key, modifiers);
  keyUp(virtual_key, modifiers);
}

void SimBackend::requestClose(HWND hwnd) { sysCommand(hwnd, SC_CLOSE); }

void SimBackend::sysCommand(HWND hwnd, WPARAM command) {
  if (BackendEvents* sink = events()) sink->onSysCommand(hwnd, command);
}

void SimBackend::activateByWindowManager(HWND hwnd) {
  if (BackendEvents* sink = events()) sink->onActivate(hwnd);
}

// One call plays a whole drag. Begin, Step and End all carry the final rect, so a handler sees no
// intermediate positions.
void SimBackend::userMoveSize(HWND hwnd, const RECT& rect, bool sizing) {
  BackendEvents* sink = events();
  if (!sink) return;
  sink->onUserMoveSize(hwnd, MoveSizePhase::Begin, rect, sizing);
  sink->onUserMoveSize(hwnd, MoveSizePhase::Step, rect, sizing);
  sink->onUserMoveSize(hwnd, MoveSizePhase::End, rect, sizing);
}

}  // namespace platform::sim
