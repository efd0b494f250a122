// The gtk desktop backend against a real X server: windows made through the
// desktop core become GTK windows that follow its state, and the user's
// input (close button, clicks, hot keys) comes back as window messages.
#include "platform/gtk/GtkFixture.h"

#include <vector>

// After gtest: the X headers define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

using namespace platform;

struct XState {
  bool viewable = false;
  RECT rect;
};

XState QueryX(GtkWindow* window) {
  XState state;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return state;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window xid = GDK_WINDOW_XID(gdk_window);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, xid, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  state.viewable = attributes.map_state == IsViewable;
  state.rect = RECT{x, y, x + attributes.width, y + attributes.height};
  return state;
}

// Messages a window received, in order.
struct Recorder {
  std::vector<MSG> seen;
  WindowProc proc() {
    return [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
      seen.push_back(MSG{hwnd, msg, wparam, lparam, 0, {}});
      return DefWindowProc(hwnd, msg, wparam, lparam);
    };
  }
  const MSG* find(UINT msg) const {
    for (const MSG& item : seen) {
      if (item.message == msg) return &item;
    }
    return nullptr;
  }
};

class GtkDesktopBackendTest : public vt::test::GtkDesktopFixture {};

TEST_F(GtkDesktopBackendTest, WindowFollowsTheDesktopState) {
  Recorder recorder;
  HWND owner = CreateWindowEx(0, "Owner", "owner", WS_POPUP, 10, 10, 100, 100, nullptr, {});
  HWND hwnd =
      CreateWindowEx(WS_EX_TOOLWINDOW, "Probe", "first title", WS_POPUP, 50, 60, 320, 240, owner, recorder.proc());
  ASSERT_NE(hwnd, nullptr);
  GtkWindow* window = backend_->GetGtkWindow(hwnd);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(backend_->FindHwnd(GTK_WIDGET(window)), hwnd);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_STREQ(gtk_window_get_title(window), "first title");
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));  // tool window: no taskbar button
  EXPECT_EQ(gtk_window_get_transient_for(window), backend_->GetGtkWindow(owner));
  EXPECT_FALSE(gtk_window_get_decorated(window));

  ShowWindow(hwnd, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return QueryX(window).viewable; }));
  ASSERT_TRUE(PumpUntil([&] {
    return QueryX(window).rect == (RECT{50, 60, 370, 300});
  })) << QueryX(window).rect.left
      << "," << QueryX(window).rect.top;

  MoveWindow(hwnd, 200, 150, 400, 300);
  ASSERT_TRUE(PumpUntil([&] { return QueryX(window).rect == (RECT{200, 150, 600, 450}); }));
  Pump(50);
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect, (RECT{200, 150, 600, 450}));
  // Our own move must not come back as a move by the user.
  EXPECT_EQ(recorder.find(WM_ENTERSIZEMOVE), nullptr);

  SetWindowText(hwnd, "second title");
  EXPECT_STREQ(gtk_window_get_title(window), "second title");
  EnableWindow(hwnd, false);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(window)));
  EnableWindow(hwnd, true);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(window)));
  FlashWindow(hwnd, 3);
  EXPECT_TRUE(gtk_window_get_urgency_hint(window));
  SetOwner(hwnd, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);

  ShowWindow(hwnd, SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !QueryX(window).viewable; }));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  DestroyWindow(hwnd);
  EXPECT_EQ(backend_->GetGtkWindow(hwnd), nullptr);
}

TEST_F(GtkDesktopBackendTest, UserInputBecomesWindowMessages) {
  Recorder recorder;
  HWND hwnd = CreateWindowEx(0, "Probe", "input", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, recorder.proc());
  GtkWindow* window = backend_->GetGtkWindow(hwnd);
  ASSERT_TRUE(PumpUntil([&] { return QueryX(window).viewable; }));

  // A click inside the window, through the X server as a user's would come.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, 150, 130, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  ASSERT_TRUE(PumpUntil([&] { return recorder.find(WM_LBUTTONUP) != nullptr; }));
  const MSG* down = recorder.find(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 50);  // client coordinates
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 30);

  // A move made by someone else while no button is held (a window manager
  // placing it, another program) is not the user's: the core's rectangle
  // follows it without a move loop.
  XMoveWindow(display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), 300, 320);
  XFlush(display);
  ASSERT_TRUE(PumpUntil([&] {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    return rect == (RECT{300, 320, 500, 470});
  }));
  EXPECT_EQ(recorder.find(WM_ENTERSIZEMOVE), nullptr);
  EXPECT_EQ(recorder.find(WM_MOVING), nullptr);
  EXPECT_NE(recorder.find(WM_MOVE), nullptr);

  // The close button asks the window; DefWindowProc of WM_SYSCOMMAND then
  // sends WM_CLOSE.
  gtk_window_close(window);
  ASSERT_TRUE(PumpUntil([&] { return recorder.find(WM_SYSCOMMAND) != nullptr; }));
  EXPECT_EQ(recorder.find(WM_SYSCOMMAND)->wParam & 0xFFF0, SC_CLOSE);
  XCloseDisplay(display);
}

TEST_F(GtkDesktopBackendTest, HotKeysAreGrabbedAndConflictsRefused) {
  Recorder recorder;
  HWND hwnd = CreateWindowEx(0, "Probe", "keys", WS_POPUP, 0, 0, 10, 10, nullptr, recorder.proc());
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  const int key_k = XKeysymToKeycode(other, XK_k);
  const int key_j = XKeysymToKeycode(other, XK_j);
  // Another program holds Ctrl+Alt+K.
  XGrabKey(other, key_k, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  EXPECT_FALSE(RegisterHotKey(hwnd, 1, MOD_CONTROL | MOD_ALT, 'K'));
  ASSERT_TRUE(RegisterHotKey(hwnd, 2, MOD_CONTROL | MOD_ALT, 'J'));
  EXPECT_FALSE(RegisterHotKey(hwnd, 3, MOD_CONTROL | MOD_ALT, 'J'));  // ours already

  const int control = XKeysymToKeycode(other, XK_Control_L);
  const int alt = XKeysymToKeycode(other, XK_Alt_L);
  XTestFakeKeyEvent(other, control, True, CurrentTime);
  XTestFakeKeyEvent(other, alt, True, CurrentTime);
  XTestFakeKeyEvent(other, key_j, True, CurrentTime);
  XTestFakeKeyEvent(other, key_j, False, CurrentTime);
  XTestFakeKeyEvent(other, alt, False, CurrentTime);
  XTestFakeKeyEvent(other, control, False, CurrentTime);
  XFlush(other);
  ASSERT_TRUE(PumpUntil([&] { return recorder.find(WM_HOTKEY) != nullptr; }));
  EXPECT_EQ(recorder.find(WM_HOTKEY)->wParam, 2u);

  // Released: the other program may take it now.
  EXPECT_TRUE(UnregisterHotKey(hwnd, 2));
  static bool bad_access;
  bad_access = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent* error) -> int {
    if (error->error_code == BadAccess) bad_access = true;
    return 0;
  });
  XGrabKey(other, key_j, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  EXPECT_FALSE(bad_access);
  XCloseDisplay(other);
}

}  // namespace
