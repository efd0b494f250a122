#pragma once
// What a backend reports to the desktop core: the user's input and what the
// window manager did. The core turns each report into the messages a window
// would get (WM_LBUTTONDOWN, WM_ACTIVATE with WA_CLICKACTIVE, WM_SYSCOMMAND
// with SC_CLOSE, WM_MOVING ...), queued to the thread that owns the window.
//
// Thread rules: any thread may report (the gtk backend reports on the GTK
// thread, the sim backend on the test's thread). Reports never call a
// window procedure directly: the messages are handled when the owning
// thread next runs its message loop.
#include <string>
#include <vector>

#include "platform/desktop/Messages.h"

namespace platform {

enum class MouseButton { Left, Right, Middle };

// Phases of the user moving or sizing a window with the mouse.
enum class MoveSizePhase { Begin, Step, End };

class BackendEvents {
 public:
  virtual ~BackendEvents() = default;

  // A mouse button at a screen point; modifiers are MOD_* flags.
  virtual void onMouseButton(POINT screen, MouseButton button, bool down, UINT modifiers) = 0;
  // The pointer moved to a screen point (the cursor position follows).
  virtual void onMouseMove(POINT screen, UINT modifiers) = 0;
  // The wheel turned at a screen point: `notches` forward (positive, away
  // from the user) or backward (negative). Goes to the window under the
  // pointer as WM_MOUSEWHEEL (wParam's high word 120 per notch, signed;
  // lParam the screen point). Backends that have no wheel never report.
  virtual void onMouseWheel(POINT screen, int notches, UINT modifiers) { (void)screen, (void)notches, (void)modifiers; }
  // Local files were dropped on a window that accepts them
  // (WS_EX_ACCEPTFILES): WM_DROPFILES reaches it, sent on its thread, with
  // wParam a const std::vector<std::string>* of the full paths, valid during
  // the call.
  virtual void onFilesDropped(HWND hwnd, const std::vector<std::string>& paths) { (void)hwnd, (void)paths; }
  // A key went down or up; goes to the focus window (else the active one).
  virtual void onKey(UINT virtual_key, bool down, UINT modifiers) = 0;
  // A registered hot key was pressed (see Backend::registerHotKey).
  virtual void onHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) = 0;
  // A system command from the window manager: SC_CLOSE (the close button),
  // SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE. Ignored for disabled windows.
  virtual void onSysCommand(HWND hwnd, WPARAM command) = 0;
  // The window manager activated `hwnd` (null: none of our windows is
  // active any more).
  virtual void onActivate(HWND hwnd) = 0;
  // The user moves (sizing false) or sizes a window with the mouse; Step
  // carries the proposed outer rectangle, which the window may adjust.
  virtual void onUserMoveSize(HWND hwnd, MoveSizePhase phase, const RECT& proposed, bool sizing) = 0;
  // The window system moved or sized a window by itself (a window manager
  // placing or keeping it on the screen, another program), not the user:
  // the window takes the rectangle as if the program had set it.
  virtual void onWindowPlaced(HWND hwnd, const RECT& rect) = 0;
  // The tracking limits of a window the user is about to size (what
  // WM_GETMINMAXINFO answers); false for an unknown window. Called on the
  // thread that owns the window.
  virtual bool queryTrackingLimits(HWND hwnd, POINT& min_size, POINT& max_size) = 0;
  // The primary screen or its work area changed (also reported once when
  // the backend is attached).
  virtual void onScreenChanged(const RECT& screen, const RECT& work_area) = 0;
};

}  // namespace platform
