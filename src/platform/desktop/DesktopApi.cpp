/*
 * Implements the classic window functions as thin forwarders. Each one looks up the installed
 * Desktop through withDesktop at the moment of the call. It then either passes its arguments on or
 * answers a fixed fallback: a null handle, 0, false, an empty string, a default thread id, or -1
 * for GetMessage and RunMessageLoop. A few functions are built from others instead of reaching the
 * Desktop directly: MoveWindow goes through SetWindowPos, ScreenToClient and ClientToScreen offset
 * by GetWindowRect, GetSystemMetrics reads GetScreenRect, and GetTickCount truncates
 * GetTickCount64. No state is kept here, so changing the installed Desktop between calls changes
 * what the next call reaches.
 */
#include "platform/desktop/DesktopApi.h"

#include "platform/desktop/Desktop.h"

namespace platform {

namespace {

// Runs `call` on the installed Desktop, or answers `fallback` without one.
template <class Call, class Result>
auto withDesktop(Result fallback, Call&& call) {
  // The Desktop is looked up afresh on every call, and `call` runs only when one exists. The
  // conditional operator fixes the result type, so `fallback` must share a common type with what
  // `call` returns; typed fallbacks such as HWND{} or std::int64_t{} keep the type the caller
  // expects.
  Desktop* desktop = Desktop::current();
  return desktop ? call(*desktop) : fallback;
}

}  // namespace

HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& title, DWORD style, int x, int y,
                    int width, int height, HWND owner, WindowProc proc) {
  // The rectangle is left, top, right, bottom, built from position and size: x=10, y=20,
  // width=100, height=50 gives {10, 20, 110, 70}. CreateParams takes style before ex_style, the
  // reverse of this function's arguments. proc is moved into params even when no Desktop is
  // installed.
  CreateParams params{class_name, title, style, ex_style, RECT{x, y, x + width, y + height}, owner, std::move(proc)};
  return withDesktop(HWND{}, [&](Desktop& d) { return d.createWindow(params); });
}

HWND CreateMessageWindow(const std::string& class_name, WindowProc proc) {
  // A message-only window has no styles, an empty title and zero size at the origin; HWND_MESSAGE
  // in the owner slot is what marks it message-only.
  return CreateWindowEx(0, class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, std::move(proc));
}

bool DestroyWindow(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.destroyWindow(hwnd); });
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return withDesktop(LRESULT{}, [&](Desktop& d) { return d.defWindowProc(hwnd, msg, wparam, lparam); });
}

bool IsWindow(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isWindow(hwnd); });
}
bool IsWindowVisible(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isWindowVisible(hwnd); });
}
bool IsWindowEnabled(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isWindowEnabled(hwnd); });
}
bool IsIconic(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isIconic(hwnd); });
}
bool IsZoomed(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isZoomed(hwnd); });
}
bool IsTopmost(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.isTopmost(hwnd); });
}

HWND FindWindow(const std::string& class_name, const std::string& title) {
  return withDesktop(HWND{}, [&](Desktop& d) { return d.findWindow(class_name, title); });
}

bool ShowWindow(HWND hwnd, int command) {
  return withDesktop(false, [&](Desktop& d) { return d.showWindow(hwnd, command); });
}

bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  return withDesktop(false, [&](Desktop& d) { return d.setWindowPos(hwnd, insert_after, x, y, cx, cy, flags); });
}

// repaint is ignored. A null insert_after with SWP_NOZORDER and SWP_NOACTIVATE asks for a plain
// move and resize that keeps the stacking order and does not activate the window.
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool /*repaint*/) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  return withDesktop(false, [&](Desktop& d) { return d.getWindowRect(hwnd, rect); });
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  return withDesktop(false, [&](Desktop& d) { return d.getClientRect(hwnd, rect); });
}

bool ScreenToClient(HWND hwnd, POINT* point) {
  // Client coordinates are taken relative to the window rectangle's top-left corner, and
  // GetClientRect is not consulted. Example: a window rect with left 100 and top 50 turns screen
  // point (130, 70) into (30, 20). On failure the point is left unchanged.
  RECT rect;
  if (!point || !GetWindowRect(hwnd, &rect)) return false;
  point->x -= rect.left;
  point->y -= rect.top;
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
  RECT rect;
  // The inverse of ScreenToClient, using the same window-rect origin: with left 100 and top 50,
  // client point (30, 20) becomes (130, 70).
  if (!point || !GetWindowRect(hwnd, &rect)) return false;
  point->x += rect.left;
  point->y += rect.top;
  return true;
}

bool EnableWindow(HWND hwnd, bool enable) {
  return withDesktop(false, [&](Desktop& d) { return d.enableWindow(hwnd, enable); });
}

HWND GetOwner(HWND hwnd) {
  return withDesktop(HWND{}, [&](Desktop& d) { return d.getOwner(hwnd); });
}
bool SetOwner(HWND hwnd, HWND owner) {
  return withDesktop(false, [&](Desktop& d) { return d.setOwner(hwnd, owner); });
}
// Answers 0 without a Desktop, which reads as WS_OVERLAPPED with no other bits.
DWORD GetWindowStyle(HWND hwnd) {
  return withDesktop(DWORD{}, [&](Desktop& d) { return d.getStyle(hwnd); });
}
DWORD GetWindowExStyle(HWND hwnd) {
  return withDesktop(DWORD{}, [&](Desktop& d) { return d.getExStyle(hwnd); });
}
bool SetWindowStyle(HWND hwnd, DWORD style) {
  return withDesktop(false, [&](Desktop& d) { return d.setStyle(hwnd, style); });
}
bool SetWindowExStyle(HWND hwnd, DWORD ex_style) {
  return withDesktop(false, [&](Desktop& d) { return d.setExStyle(hwnd, ex_style); });
}

std::string GetWindowText(HWND hwnd) {
  return withDesktop(std::string(), [&](Desktop& d) { return d.getWindowText(hwnd); });
}

bool SetWindowText(HWND hwnd, const std::string& text) {
  return withDesktop(false, [&](Desktop& d) { return d.setWindowText(hwnd, text); });
}

bool FlashWindow(HWND hwnd, UINT count) {
  return withDesktop(false, [&](Desktop& d) { return d.flashWindow(hwnd, count); });
}

bool HasTaskbarButton(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.hasTaskbarButton(hwnd); });
}
bool SetTaskbarButton(HWND hwnd, bool shown) {
  return withDesktop(false, [&](Desktop& d) { return d.setTaskbarButton(hwnd, shown); });
}

bool SetForegroundWindow(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.setForegroundWindow(hwnd); });
}
HWND GetForegroundWindow() {
  return withDesktop(HWND{}, [](Desktop& d) { return d.getForegroundWindow(); });
}
HWND GetActiveWindow() {
  return withDesktop(HWND{}, [](Desktop& d) { return d.getActiveWindow(); });
}
HWND SetFocus(HWND hwnd) {
  return withDesktop(HWND{}, [&](Desktop& d) { return d.setFocus(hwnd); });
}
HWND GetFocus() {
  return withDesktop(HWND{}, [](Desktop& d) { return d.getFocus(); });
}
bool GrabKeyboard(HWND hwnd) {
  return withDesktop(false, [&](Desktop& d) { return d.grabKeyboard(hwnd); });
}
HWND SetCapture(HWND hwnd) {
  return withDesktop(HWND{}, [&](Desktop& d) { return d.setCapture(hwnd); });
}
bool ReleaseCapture() {
  return withDesktop(false, [](Desktop& d) { return d.releaseCapture(); });
}
HWND GetCapture() {
  return withDesktop(HWND{}, [](Desktop& d) { return d.getCapture(); });
}

int GetSystemMetrics(int index) {
  // Only the two screen-size indices are answered, from the primary screen rectangle; every other
  // index gives 0. Without a Desktop the rectangle is RECT{}.
  const RECT screen = GetScreenRect();
  if (index == SM_CXSCREEN) return screen.width();
  if (index == SM_CYSCREEN) return screen.height();
  return 0;
}

RECT GetScreenRect() {
  return withDesktop(RECT{}, [](Desktop& d) { return d.screenRect(); });
}
RECT GetWorkArea() {
  return withDesktop(RECT{}, [](Desktop& d) { return d.workArea(); });
}

bool GetCursorPos(POINT* point) {
  // A null point fails before any Desktop lookup. The point is written only when a Desktop is
  // installed.
  if (!point) return false;
  return withDesktop(false, [&](Desktop& d) {
    *point = d.cursorPos();
    return true;
  });
}

// Without a Desktop the answer is a default-constructed std::thread::id, which names no thread.
std::thread::id GetWindowThread(HWND hwnd) {
  return withDesktop(std::thread::id(), [&](Desktop& d) { return d.windowThread(hwnd); });
}

bool IsCompositionEnabled() {
  return withDesktop(false, [](Desktop& d) { return d.isCompositing(); });
}

bool SetDropShadow(HWND hwnd, const RECT& margins) {
  return withDesktop(false, [&](Desktop& d) { return d.setDropShadow(hwnd, margins); });
}

bool SetCursorPos(int x, int y) {
  // Answers true whenever a Desktop is installed, since nothing from setCursorPos is consulted.
  return withDesktop(false, [&](Desktop& d) {
    d.setCursorPos(POINT{x, y});
    return true;
  });
}

short GetKeyState(int virtual_key) {
  // Only the pressed state is reported. 0x8000 cast to short is -32768, so callers test for a
  // negative value; the low toggle bit of the classic result is always 0 here.
  const bool down = withDesktop(false, [&](Desktop& d) { return d.isKeyDown(static_cast<UINT>(virtual_key)); });
  return down ? static_cast<short>(0x8000) : 0;
}

bool RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) {
  return withDesktop(false, [&](Desktop& d) { return d.registerHotKey(hwnd, id, modifiers, virtual_key); });
}

bool UnregisterHotKey(HWND hwnd, int id) {
  return withDesktop(false, [&](Desktop& d) { return d.unregisterHotKey(hwnd, id); });
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return withDesktop(false, [&](Desktop& d) { return d.postMessage(hwnd, msg, wparam, lparam); });
}

bool PostThreadMessage(std::thread::id thread, UINT msg, WPARAM wparam, LPARAM lparam) {
  return withDesktop(false, [&](Desktop& d) { return d.postThreadMessage(thread, msg, wparam, lparam); });
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return withDesktop(LRESULT{}, [&](Desktop& d) { return d.sendMessage(hwnd, msg, wparam, lparam); });
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT /*flags*/, UINT timeout_ms,
                        LRESULT* result) {
  // flags is dropped; only timeout_ms and result are passed on to the Desktop.
  return withDesktop(false,
                     [&](Desktop& d) { return d.sendMessageTimeout(hwnd, msg, wparam, lparam, timeout_ms, result); });
}

void PostQuitMessage(int exit_code) {
  // With no Desktop the quit request is lost; nothing is kept for a Desktop installed later.
  if (Desktop* desktop = Desktop::current()) desktop->postQuitMessage(exit_code);
}

int GetMessage(MSG* msg, HWND filter) {
  // A null msg answers -1, the same as having no Desktop, without reaching the Desktop.
  if (!msg) return -1;
  return withDesktop(-1, [&](Desktop& d) { return d.getMessage(msg, filter); });
}

bool PeekMessage(MSG* msg, HWND filter, UINT remove) {
  if (!msg) return false;
  // Only the PM_REMOVE bit of remove is passed on: 0x0003 passes 1, PM_NOREMOVE passes 0, and any
  // other bits are ignored.
  return withDesktop(false, [&](Desktop& d) { return d.peekMessage(msg, filter, remove & PM_REMOVE); });
}

LRESULT DispatchMessage(const MSG* msg) {
  // A null msg dispatches nothing and answers 0.
  if (!msg) return 0;
  return withDesktop(LRESULT{}, [&](Desktop& d) { return d.dispatchMessage(*msg); });
}

int RunMessageLoop() {
  return withDesktop(-1, [](Desktop& d) { return d.runMessageLoop(); });
}

bool RunModalLoop(const std::function<bool()>& done) {
  return withDesktop(false, [&](Desktop& d) { return d.runModalLoop(done); });
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) {
  return withDesktop(UINT_PTR{}, [&](Desktop& d) { return d.setTimer(hwnd, id, elapse_ms); });
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  return withDesktop(false, [&](Desktop& d) { return d.killTimer(hwnd, id); });
}

// Keeps only the low 32 bits of the 64-bit count, so the value wraps about every 49.7 days:
// 4294967396 ms (2^32 + 100) reads as 100.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

std::int64_t GetTickCount64() {
  // Answers 0 without a Desktop, so time stands still until one is installed.
  return withDesktop(std::int64_t{}, [](Desktop& d) { return d.clock().nowMs(); });
}

}  // namespace platform
