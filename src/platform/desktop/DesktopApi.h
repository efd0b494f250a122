#pragma once
// The classic window functions, acting on the installed Desktop
// (Desktop::install). Window code is written in these terms:
//
//   HWND hwnd = platform::CreateWindowEx(WS_EX_TOOLWINDOW, "cls", "title",
//       WS_POPUP | WS_VISIBLE, x, y, w, h, owner,
//       [this](HWND h, UINT m, WPARAM w, LPARAM l) { return handle(h, m, w, l); });
//   platform::SetTimer(hwnd, 100, 100);
//
// Thread rules are those of Desktop.h: post, send and queries from any
// thread; changes of a window only on the thread that created it (others
// fail). Without an installed Desktop every call fails harmlessly (null,
// 0, false).
#include <functional>
#include <string>
#include <thread>

#include "platform/desktop/Messages.h"

namespace platform {

// PeekMessage
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
// SendMessageTimeout flags (accepted for familiarity; the behaviour is
// always that of SMTO_BLOCK: the sender handles only sent messages).
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// ---- windows ----
// owner: the owner window, null, or HWND_MESSAGE for a message-only window.
// proc: the window procedure; an empty one leaves everything to
// DefWindowProc. WM_NCCREATE and WM_CREATE get a const CreateParams* as
// lParam. Answers null when the owner is invalid or WM_NCCREATE answers
// FALSE / WM_CREATE answers -1.
HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& title, DWORD style, int x, int y,
                    int width, int height, HWND owner, WindowProc proc);
HWND CreateMessageWindow(const std::string& class_name, WindowProc proc);
bool DestroyWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
bool IsWindow(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool IsWindowEnabled(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool IsTopmost(HWND hwnd);
// Empty strings match any class or title.
HWND FindWindow(const std::string& class_name, const std::string& title = {});

bool ShowWindow(HWND hwnd, int command);  // answers whether it was visible
bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint = true);
bool GetWindowRect(HWND hwnd, RECT* rect);
bool GetClientRect(HWND hwnd, RECT* rect);
bool ScreenToClient(HWND hwnd, POINT* point);
bool ClientToScreen(HWND hwnd, POINT* point);
bool EnableWindow(HWND hwnd, bool enable);  // answers whether it was disabled
HWND GetOwner(HWND hwnd);
bool SetOwner(HWND hwnd, HWND owner);
DWORD GetWindowStyle(HWND hwnd);
DWORD GetWindowExStyle(HWND hwnd);
bool SetWindowStyle(HWND hwnd, DWORD style);
bool SetWindowExStyle(HWND hwnd, DWORD ex_style);
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, const std::string& text);
// Flashes caption and taskbar button `count` times at the system's rate.
bool FlashWindow(HWND hwnd, UINT count);
bool HasTaskbarButton(HWND hwnd);
// False when the taskbar cannot do it now; callers may retry.
bool SetTaskbarButton(HWND hwnd, bool shown);

// ---- activation, focus, capture ----
bool SetForegroundWindow(HWND hwnd);  // visible, enabled top-level windows only
HWND GetForegroundWindow();
HWND GetActiveWindow();  // the active window if the calling thread owns it
// The thread that owns the window (a default id when there is none).
std::thread::id GetWindowThread(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
// Every key press to `hwnd` (null releases), even combinations other
// programs hold; false when the desktop did not grant it.
bool GrabKeyboard(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// ---- screen, cursor, keyboard ----
int GetSystemMetrics(int index);  // SM_CXSCREEN, SM_CYSCREEN
RECT GetScreenRect();             // the primary screen
RECT GetWorkArea();               // the primary screen without the panels
bool GetCursorPos(POINT* point);
bool SetCursorPos(int x, int y);
// Translucent windows show what lies below them (a compositing manager
// runs); without it there is no point in making one.
bool IsCompositionEnabled();
// Paints `hwnd` as the soft shadow of the window inset by `margins`.
bool SetDropShadow(HWND hwnd, const RECT& margins);
// Negative while the key (or mouse button 1, 2, 4) is down, as classic.
short GetKeyState(int virtual_key);
bool RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key);
bool UnregisterHotKey(HWND hwnd, int id);

// ---- messages ----
bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
bool PostThreadMessage(std::thread::id thread, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Fails when the owner thread has not begun handling the message within
// timeout_ms of the desktop clock; the message is then never delivered.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                        LRESULT* result);
void PostQuitMessage(int exit_code);
int GetMessage(MSG* msg, HWND filter = nullptr);  // 1, 0 on WM_QUIT, -1 without Desktop
bool PeekMessage(MSG* msg, HWND filter, UINT remove);
LRESULT DispatchMessage(const MSG* msg);
int RunMessageLoop();
bool RunModalLoop(const std::function<bool()>& done);

// ---- timers and time ----
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
bool KillTimer(HWND hwnd, UINT_PTR id);
// Milliseconds of the desktop clock (virtual under the sim backend).
DWORD GetTickCount();
std::int64_t GetTickCount64();

}  // namespace platform
