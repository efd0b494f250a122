// The desktop services behind bridge calls, on the real desktop: the folder
// chooser of code 208, the simulated paste and the Caps Lock state, driven
// by real key input (XTest) into the real client.
#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "support/TestEnvironment.h"

// Xlib last: its macros (None, True, Bool, ...) must not meet the headers
// above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderDialogTitle = "请选择目录";

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A person at the keyboard: key strokes through XTest, and what the window
// manager says about the windows of one process.
class XKeyboard {
 public:
  XKeyboard() : display_(XOpenDisplay(nullptr)) {
    // A window that goes while it is being looked at is no reason to end
    // the test process (Xlib's default answer to an error).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XKeyboard() {
    if (display_) XCloseDisplay(display_);
  }
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  bool ok() const { return display_ != nullptr; }

  void Key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // Presses the keys in order and releases them in reverse order.
  void Chord(const std::vector<KeySym>& keys) {
    for (KeySym key : keys) Key(key, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) Key(*it, false);
  }
  // Printable ASCII, with Shift where the keyboard map needs it.
  void Type(const std::string& text) {
    for (char c : text) {
      const KeySym keysym = c == '/' ? XK_slash : c == '-' ? XK_minus : c == '.' ? XK_period : c == '_' ? XK_underscore
                                                                                             : static_cast<KeySym>(c);
      const KeyCode code = XKeysymToKeycode(display_, keysym);
      const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
      if (shifted) {
        Chord({XK_Shift_L, keysym});
      } else {
        Chord({keysym});
      }
    }
  }

  bool CapsLockOn() {
    XkbStateRec state{};
    return XkbGetState(display_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
  }

  // The top-level window of `pid` titled `title` (under its window
  // manager's frame, if any); 0 when there is none.
  Window FindWindow(pid_t pid, const std::string& title) { return Find(DefaultRootWindow(display_), pid, title, 3); }
  // `window` is the window manager's active window, or without a window
  // manager, holds the keyboard focus (itself or a child of it).
  bool IsActive(Window window) {
    unsigned long count = 0;
    unsigned long* active =
        Property(DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, &count);
    if (active) {
      const bool is_active = count == 1 && active[0] == window;
      XFree(active);
      return is_active;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display_)) {
      if (focus == window) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

 private:
  Window Find(Window under, pid_t pid, const std::string& title, int depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (depth == 0 || !XQueryTree(display_, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (PidOf(children[i]) == pid && TitleOf(children[i]) == title) {
        found = children[i];
      } else {
        found = Find(children[i], pid, title, depth - 1);
      }
    }
    if (children) XFree(children);
    return found;
  }
  unsigned long* Property(Window window, Atom name, Atom type, unsigned long* count) {
    Atom actual = 0;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, type, &actual, &format, count, &after, &data) !=
            Success ||
        !data || format != 32) {
      if (data) XFree(data);
      *count = 0;
      return nullptr;
    }
    return reinterpret_cast<unsigned long*>(data);
  }
  pid_t PidOf(Window window) {
    unsigned long count = 0;
    unsigned long* pid = Property(window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, &count);
    const pid_t value = pid && count == 1 ? static_cast<pid_t>(pid[0]) : -1;
    if (pid) XFree(pid);
    return value;
  }
  std::string TitleOf(Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display_, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return title;
  }

  Display* display_;
};

class DesktopServicesE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    ASSERT_TRUE(keyboard_.ok()) << "no X display";
  }

  // Sends code 208 from the main page and waits until the chooser is the
  // active window, so that the keys typed next reach it.
  Window OpenFolderChooser() {
    Eval("main", "demo.command(208, {}), 0");
    Window dialog = 0;
    const bool active = WaitUntil(
        [&] {
          dialog = keyboard_.FindWindow(first_->pid(), kFolderDialogTitle);
          return dialog != 0 && keyboard_.IsActive(dialog);
        },
        kPageTimeoutMs);
    EXPECT_TRUE(active) << "no active \"" << kFolderDialogTitle << "\" window";
    return active ? dialog : 0;
  }

  XKeyboard keyboard_;
};

// Disabled: the chooser opens, owned by the main window and active, but
// the keys typed into it never reach its location box (GTK reports events
// for an unrealized widget meanwhile); under investigation.
TEST_F(DesktopServicesE2eTest, DISABLED_Code208ChooserAnswersTheTypedFolderAndCancelAnswersEmpty) {
  LaunchAndWaitForMainPanel();
  Eval("main", "window.chosen = []; demo.on('msg_choosedownloaddir', function (args) { window.chosen.push(args[0]); }), 0");
  // A plain name, typed character by character.
  const fs::path folder = fs::path("/tmp") / ("vt-pick-" + std::to_string(getpid()));
  fs::create_directories(folder);

  ASSERT_NE(OpenFolderChooser(), 0u);
  keyboard_.Chord({XK_Control_L, XK_l});
  keyboard_.Type(folder.string());
  keyboard_.Chord({XK_Return});
  EXPECT_TRUE(EvalBecomes("main", "window.chosen.length", 1));
  EXPECT_EQ(Eval("main", "window.chosen[0]").asString(), folder.string());
  EXPECT_TRUE(WaitUntil([&] { return keyboard_.FindWindow(first_->pid(), kFolderDialogTitle) == 0; }, kPageTimeoutMs))
      << "the chooser stayed on the screen";

  ASSERT_NE(OpenFolderChooser(), 0u);
  keyboard_.Chord({XK_Escape});
  EXPECT_TRUE(EvalBecomes("main", "window.chosen.length", 2));
  EXPECT_EQ(Eval("main", "window.chosen[1]").asString(), "");
  fs::remove_all(folder);
}

TEST_F(DesktopServicesE2eTest, SendPasteEventPastesTheClipboardIntoTheFocusedField) {
  LaunchAndWaitForMainPanel();
  Eval("main",
       "var source = document.createElement('input'); source.id = 'pasteSource'; source.value = 'pasted 42 text';"
       "source.addEventListener('copy', function () { window.copied = true; });"
       "var target = document.createElement('input'); target.id = 'pasteTarget';"
       "document.body.prepend(target); document.body.prepend(source); 0");
  Eval("main", "demo.command(107, { id: 'main' }), 0");
  ASSERT_TRUE(EvalBecomes("main", "document.hasFocus()", true)) << "the main window never got the focus";

  // The user copies the text with the keyboard ...
  Eval("main", "source.focus(); source.select(), 0");
  keyboard_.Chord({XK_Control_L, XK_c});
  ASSERT_TRUE(EvalBecomes("main", "window.copied === true", true)) << "Ctrl+C never reached the page";

  // ... and the page has the client paste it into another field.
  Eval("main", "target.focus(), 0");
  EXPECT_EQ(Eval("main", "appMgr.SendPasteEvent(), document.activeElement.id"), "pasteTarget");
  EXPECT_TRUE(EvalBecomes("main", "target.value", "pasted 42 text"));
  EXPECT_EQ(Eval("main", "source.value"), "pasted 42 text");
}

TEST_F(DesktopServicesE2eTest, GetCapsLockStatusFollowsTheXKeyboard) {
  LaunchAndWaitForMainPanel();
  // Other tests on the display may have left it on.
  if (keyboard_.CapsLockOn()) keyboard_.Chord({XK_Caps_Lock});
  ASSERT_FALSE(keyboard_.CapsLockOn());
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);

  // Pressed: the lock is on, but a key held down does not count.
  keyboard_.Key(XK_Caps_Lock, true);
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);
  keyboard_.Key(XK_Caps_Lock, false);
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), true);

  keyboard_.Chord({XK_Caps_Lock});
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);
}

}  // namespace
}  // namespace vt::test
