#pragma once
// What the desktop core asks of a backend: realise top-level windows and
// mirror their state (the sim backend keeps records, the gtk backend drives
// GTK windows), plus the two hooks a backend with its own event loop needs.
// Message-only windows and child windows are never realised: they exist in
// the core alone.
//
// Thread rules: the window methods are called on the thread that owns the
// window, never with the core's lock held, so they may call back into the
// desktop's query functions. wakeThread() is the exception (see there).
// The backend outlives the Desktop attached to it.
#include <cstdint>
#include <string>
#include <thread>

#include "platform/desktop/BackendEvents.h"

namespace platform {

enum class ShowState { Hidden, Normal, Minimized, Maximized };

// A top-level window as the core sees it at creation.
struct WindowSnapshot {
  HWND hwnd = nullptr;
  std::string class_name;
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect;
  HWND owner = nullptr;
  bool enabled = true;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the Desktop constructor; the backend reports through
  // `events` from then on (and reports the screen at once).
  virtual void attach(BackendEvents& events) = 0;
  virtual void detach() = 0;

  virtual void createWindow(const WindowSnapshot& window) = 0;
  virtual void destroyWindow(HWND hwnd) = 0;
  virtual void showWindow(HWND hwnd, ShowState state, bool activate) = 0;
  virtual void moveWindow(HWND hwnd, const RECT& rect) = 0;
  // New z-order place: directly below `insert_after` (null: top of its
  // band), in the topmost band or not.
  virtual void restack(HWND hwnd, HWND insert_after, bool topmost) = 0;
  virtual void setTitle(HWND hwnd, const std::string& title) = 0;
  virtual void setEnabled(HWND hwnd, bool enabled) = 0;
  virtual void setOwner(HWND hwnd, HWND owner) = 0;
  virtual void setStyles(HWND hwnd, DWORD style, DWORD ex_style) = 0;
  virtual void activate(HWND hwnd) = 0;
  virtual void flash(HWND hwnd, UINT count) = 0;
  // Shows or removes the taskbar button; false when the taskbar cannot do
  // it now (the caller may retry later).
  virtual bool setTaskbarButton(HWND hwnd, bool shown) = 0;
  virtual void setCapture(HWND hwnd) = 0;  // null releases
  // Every key press of the desktop goes to `hwnd` (null releases), also the
  // combinations other programs hold as hot keys: a hot-key entry field
  // must see the very keys that are taken. False when not granted; a
  // desktop without such grabs answers false.
  virtual bool grabKeyboard(HWND hwnd) {
    (void)hwnd;
    return false;
  }
  // The user's pressed button starts moving the window (a press on the
  // caption); the backend reports the move through onUserMoveSize.
  virtual void beginMoveDrag(HWND hwnd, POINT cursor) = 0;
  // System-wide hot keys. Register answers false when the combination is
  // taken by another program.
  virtual bool registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) = 0;
  virtual void unregisterHotKey(HWND hwnd, int id) = 0;

  // Whether translucent windows are composited over what lies below them
  // (a compositing manager runs). Without one a translucent window would
  // paint opaque, so callers leave such windows out. Any thread.
  virtual bool isCompositing() const = 0;
  // Paints the window as the soft drop shadow of a window that lies inset
  // by `margins` (left, top, right, bottom) inside it: shadow in the band,
  // clear in the middle, and no input anywhere, so clicks reach what lies
  // below. Kept directly below `owner` in z-order by restack().
  virtual void setDropShadow(HWND hwnd, const RECT& margins) = 0;
  // Where the pointer is now, asked of the window system (it may be over
  // another program's window); false when the backend cannot tell, and the
  // core keeps the last position it was told of. Any thread.
  virtual bool queryPointer(POINT& screen) const {
    (void)screen;
    return false;
  }
  // Whether a mouse button (1, 2 or 3) is held now, asked of the window
  // system: while the window manager moves a window it holds the pointer,
  // and the release never reaches us. False when the backend cannot tell
  // (the core then goes by the presses and releases it was told of). Any
  // thread.
  virtual bool queryMouseButtonHeld(bool& held) const {
    (void)held;
    return false;
  }

  // Event-loop hooks. A backend whose own loop must keep running on some
  // thread (GTK on the main thread) answers true for that thread; the core
  // then waits there through waitForEvents() instead of a condition
  // variable. waitForEvents returns when wakeThread() was called (even
  // before it started waiting), when the backend reported events, or when
  // the desktop clock reaches deadline_ms (-1: no deadline).
  // wakeThread() is called with the core's lock held and must not call
  // back into the desktop.
  virtual bool runsEventLoopOn(std::thread::id) const { return false; }
  virtual void waitForEvents(std::int64_t /*deadline_ms*/) {}
  virtual void wakeThread(std::thread::id) {}
};

}  // namespace platform
