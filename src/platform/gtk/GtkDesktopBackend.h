#pragma once
// The real desktop: top-level windows of the desktop core realised as GTK 3
// windows on X11, the core's waits run inside the GLib main loop, and the
// user's input reported back through BackendEvents as the same reports the
// sim backend makes (so the core turns them into the same messages).
//
// What maps to what:
//   position/size      gtk_window_move / gtk_window_resize (outer = client:
//                      our windows are mostly frameless pop-ups)
//   visibility/state   show, hide, iconify, maximize
//   enabled            widget sensitivity (no input reaches a disabled one)
//   owner              transient-for
//   topmost            keep-above
//   tool window        skip-taskbar and skip-pager hints
//   flashing           the urgency hint (cleared when the window is activated)
//   hot keys           XGrabKey on the root window; a grab the server
//                      refuses (another client holds it) is a conflict
//   capture            a pointer grab on the window's seat
//   thick frame        the window manager's resize (_NET_WM_MOVERESIZE)
//                      started by a press within a few pixels of an edge,
//                      within the window's tracking limits
//   caption move       the window manager's move from the held button
//   translucent        a managed, undecorated window like any other, with an
//                      RGBA visual while a compositing manager runs (opaque
//                      otherwise); other windows use the root window's visual
//   drop shadow        the one override-redirect window: no input, kept
//                      directly below its window's frame
//   docked above top   override-redirect while any part of the window lies
//                      above the screen's top edge (window managers would
//                      push it back), managed again once it is down
//   pointer            read from the X server (a connection of our own, so
//                      any thread may ask)
// The window manager's own actions (close button, minimise, a move or size
// by the user, activation) come back as onSysCommand, onUserMoveSize and
// onActivate; echoes of our own requests are recognised and not reported.
//
// Thread rules: construct, use and destroy on the GTK thread (the thread
// that runs the GLib default main context: the user-interface thread).
// Backend calls made on another thread (a window owned by another thread)
// are queued to the GTK thread and applied in order. wakeThread() may be
// called from any thread. The backend outlives the Desktop attached to it.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/Backend.h"
#include "platform/desktop/Clock.h"

struct _XDisplay;

namespace platform::gtk {

class GtkDesktopBackend : public Backend {
 public:
  // Initialises GTK for this process (once) on the calling thread, which
  // becomes the GTK thread. False when there is no display.
  static bool InitializeGtk();

  // Deadlines given to waitForEvents are read on `clock` (the desktop's).
  explicit GtkDesktopBackend(Clock& clock);
  ~GtkDesktopBackend() override;
  GtkDesktopBackend(const GtkDesktopBackend&) = delete;
  GtkDesktopBackend& operator=(const GtkDesktopBackend&) = delete;

  // ---- Backend ----
  void attach(BackendEvents& events) override;
  void detach() override;
  void createWindow(const WindowSnapshot& window) override;
  void destroyWindow(HWND hwnd) override;
  void showWindow(HWND hwnd, ShowState state, bool activate) override;
  void moveWindow(HWND hwnd, const RECT& rect) override;
  void restack(HWND hwnd, HWND insert_after, bool topmost) override;
  void setTitle(HWND hwnd, const std::string& title) override;
  void setEnabled(HWND hwnd, bool enabled) override;
  void setOwner(HWND hwnd, HWND owner) override;
  void setStyles(HWND hwnd, DWORD style, DWORD ex_style) override;
  void activate(HWND hwnd) override;
  void flash(HWND hwnd, UINT count) override;
  bool setTaskbarButton(HWND hwnd, bool shown) override;
  void setCapture(HWND hwnd) override;
  bool grabKeyboard(HWND hwnd) override;
  void beginMoveDrag(HWND hwnd, POINT cursor) override;
  bool registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) override;
  void unregisterHotKey(HWND hwnd, int id) override;
  bool isCompositing() const override;
  void setDropShadow(HWND hwnd, const RECT& margins) override;
  bool queryPointer(POINT& screen) const override;
  bool queryMouseButtonHeld(bool& held) const override;
  bool runsEventLoopOn(std::thread::id thread) const override;
  void waitForEvents(std::int64_t deadline_ms) override;
  void wakeThread(std::thread::id thread) override;

  // ---- for the engine and tests (GTK thread) ----
  // The GTK window realising a top-level window; null when there is none.
  GtkWindow* GetGtkWindow(HWND hwnd) const;
  // The window whose GTK window is `widget`'s toplevel; null when none.
  HWND FindHwnd(GtkWidget* widget) const;
  std::thread::id gtk_thread() const { return gtk_thread_; }
  // Runs task on the GTK thread: at once when called there, else queued
  // (tasks run in the order queued).
  void RunOnGtkThread(std::function<void()> task);

 private:
  struct Realised {
    GtkWidget* window = nullptr;
    ShowState state = ShowState::Hidden;
    // Rectangles we asked for and whose configure echo may still come.
    std::vector<RECT> pending_rects;
    RECT rect;            // the last rectangle the core asked for
    RECT confirmed_rect;  // the last one the X server confirmed
    bool taskbar_button = true;
    DWORD style = 0;
    DWORD ex_style = 0;
    bool drop_shadow = false;
    RECT shadow_margins;
    HWND stacked_below = nullptr;  // a shadow's window
    bool unmanaged = false;        // override-redirect while above the screen
    bool settling = false;         // taken on again by the window manager, not yet back in place
  };
  struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT virtual_key;
    int keycode;
    unsigned x_modifiers;
  };

  Realised* find(HWND hwnd);
  const Realised* find(HWND hwnd) const;
  void applyStyles(Realised& window, DWORD style, DWORD ex_style);
  void reportScreen();
  void releaseGrabs(const HotKey& key);
  bool onGtkThread() const { return std::this_thread::get_id() == gtk_thread_; }
  void drainTasks();
  void setUnmanaged(Realised& window, bool unmanaged);
  bool queryPointerAndButtons(POINT& screen, unsigned& buttons) const;
  bool pointerButtonHeld() const;
  // Puts a shadow directly below its window's frame, when both are mapped.
  void applyShadowStacking(Realised& shadow);
  void restackShadowsOf(HWND hwnd);
  // Starts the window manager's resize when `event` presses on an edge of
  // a resizable window; true when it did (the press is then not the page's).
  bool maybeBeginEdgeResize(HWND hwnd, Realised& window, const GdkEventButton& event);
  void updateEdgeCursor(Realised& window, const GdkEventMotion& event);

  static void HandleGdkEvent(GdkEvent* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnFocusOut(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  // Files dropped on a window that accepts them (WS_EX_ACCEPTFILES).
  static void OnFilesDropped(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                             guint info, guint time, gpointer self);
  static GdkFilterReturn FilterRootEvent(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void OnScreenSizeChanged(GdkScreen* screen, gpointer self);
  static void OnCompositedChanged(GdkScreen* screen, gpointer self);
  static gboolean OnDrawShadow(GtkWidget* widget, cairo_t* cr, gpointer self);

  Clock& clock_;
  const std::thread::id gtk_thread_;
  BackendEvents* events_ = nullptr;
  std::map<HWND, Realised> windows_;
  std::map<GtkWidget*, HWND> by_widget_;
  std::vector<HotKey> hot_keys_;
  HWND reported_active_ = nullptr;
  HWND capture_ = nullptr;
  HWND keyboard_grab_ = nullptr;
  bool deactivation_check_queued_ = false;
  gulong screen_handler_ = 0;
  gulong composited_handler_ = 0;
  gulong monitors_handler_ = 0;
  RECT screen_rect_;
  std::atomic<bool> compositing_{false};
  // A second connection to the X server for pointer queries from any thread.
  mutable std::mutex pointer_mutex_;
  ::_XDisplay* pointer_display_ = nullptr;
  GdkWindow* edge_cursor_window_ = nullptr;
  gint64 last_button_held_us_ = 0;  // monotonic; a user's move or size is under way near it

  std::atomic<bool> wake_pending_{false};
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  bool drain_queued_ = false;
};

}  // namespace platform::gtk
