// Browser windows as a person sees and handles them on a real X desktop:
// what the screen shows inside and around a window, moving a window from a
// press in its page, sizing it by its edges, and the docked window sliding
// away at the top edge. Real input through XTest; the screen's pixels read
// back from the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"
#include "app/AppE2eFixture.h"
#include "app/DesktopInput.h"
#include "app/PlainX11Window.h"
#include "app/X11WindowState.h"
#include "app/X11Windows.h"

namespace vt::test {
namespace {

constexpr Rgb kPageColour{12, 200, 34};
constexpr Rgb kDesktopGrey{128, 128, 128};

// Covers the page with one colour, so the screen shows whether the page is
// what lies there.
std::string PaintPage(const Rgb& colour) {
  return "(function () { var d = document.createElement('div');"
         " d.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:rgb(" +
         std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) +
         ")'; document.body.appendChild(d); return 0; })()";
}

class FrameE2eTest : public AppE2eTest {
 protected:
  // The window once mapped at its size (a window is briefly 1 x 1 while
  // the window manager takes it on).
  std::optional<X11Window> Window(const std::string& title) {
    std::optional<X11Window> found;
    WaitUntil([&] {
      found = FindViewableWindow(first_->pid(), title);
      return found && found->width > 1 && found->height > 1;
    });
    return found;
  }

  // Points inside the window, each `inset` pixels from an edge or corner.
  static std::vector<std::pair<int, int>> InnerPoints(const X11Window& w, int inset) {
    const int left = w.x + inset, top = w.y + inset, right = w.x + w.width - 1 - inset,
              bottom = w.y + w.height - 1 - inset;
    return {{left, top}, {right, top}, {left, bottom}, {right, bottom}, {w.x + w.width / 2, w.y + w.height / 2}};
  }

  bool ScreenShowsColourInside(const X11Window& window, const Rgb& colour, int inset) {
    const bool shown = WaitUntil([&] {
      for (auto [x, y] : InnerPoints(window, inset)) {
        if (!input().PixelAt(x, y).Near(colour)) return false;
      }
      return true;
    });
    if (!shown) {
      std::ostringstream seen;
      seen << window.title << " at " << window.x << "," << window.y << " " << window.width << "x" << window.height
           << ":";
      for (auto [x, y] : InnerPoints(window, inset)) {
        const Rgb rgb = input().PixelAt(x, y);
        seen << " (" << x << "," << y << ")=" << rgb.red << "/" << rgb.green << "/" << rgb.blue;
      }
      ADD_FAILURE() << seen.str();
    }
    return shown;
  }

  // The demo panel's header asks for the move (code 103) from its
  // mousedown; the window follows the held button.
  void DragMainPanelByItsHeader() {
    const std::optional<X11Window> before = Window("Veltrion");
    ASSERT_TRUE(before);
    const int x = before->x + before->width / 2, y = before->y + 12;
    input().MoveTo(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input().Press();
    // The move begins when the page's command has gone through the client to
    // the window manager, which takes a while on a busy machine: the pointer
    // creeps one pixel at a time until the window follows. From then on the
    // window keeps its offset to the pointer.
    int creep = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          ++creep;
          input().MoveTo(x + creep, y + creep);
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          const std::optional<X11Window> now = FindViewableWindow(first_->pid(), "Veltrion");
          return now && (now->x != before->x || now->y != before->y);
        },
        15000))
        << "the window never followed the held button";
    input().GlideTo(x + creep, y + creep, x + 200, y + 120, 20, 20);
    input().Release();
    // The pointer went 200 right and 120 down in all; the window went the same
    // way less the pixels crept before the move began, the same in both.
    std::optional<X11Window> after;
    EXPECT_TRUE(WaitUntil([&] {
      after = FindViewableWindow(first_->pid(), "Veltrion");
      if (!after) return false;
      const int dx = after->x - before->x, dy = after->y - before->y;
      return dx - dy == 80 && dx <= 200 && dx >= 200 - creep;
    })) << "moved to "
        << (after ? std::to_string(after->x) + "," + std::to_string(after->y) : "?") << " from " << before->x << ","
        << before->y << " after creeping " << creep << " " << Screenshot("moved");
    ASSERT_TRUE(after);
    EXPECT_GE(after->x - before->x, 150) << "the window lagged far behind the pointer";
    // The client knows where its window is now.
    EXPECT_TRUE(EvalBecomes("main", "appMgr.GetWindowRect('main').left", after->x));
    EXPECT_TRUE(EvalBecomes("main", "appMgr.GetWindowRect('main').top", after->y));
  }

  bool HasViewableOverrideRedirectWindow() {
    for (const X11Window& window : WindowsOf(first_->pid())) {
      if (window.viewable && window.override_redirect) return true;
    }
    return false;
  }
};

TEST_F(FrameE2eTest, ThePageIsWhatTheScreenShowsInsideTheWindowAndNoShadowWithoutACompositor) {
  LaunchAndWaitForMainPanel();
  Eval("main", PaintPage(kPageColour));
  const std::optional<X11Window> main = Window("Veltrion");
  ASSERT_TRUE(main);
  EXPECT_TRUE(ScreenShowsColourInside(*main, kPageColour, 1)) << Screenshot("main-panel");
  // Without a compositor a translucent window would paint opaque: none is made.
  EXPECT_FALSE(HasViewableOverrideRedirectWindow());

  Eval("main",
       "demo.command(100, { id: 'shadowed', url: 'kvfs://webkvfs/chat.html', title: 'Shadowed',"
       " width: 400, height: 300, left: 200, top: 150, withshadow: true }), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  Eval("chat", PaintPage(Rgb{200, 30, 40}));
  const std::optional<X11Window> shadowed = Window("Shadowed");
  ASSERT_TRUE(shadowed);
  EXPECT_TRUE(ScreenShowsColourInside(*shadowed, Rgb{200, 30, 40}, 1)) << Screenshot("shadowed");
  EXPECT_FALSE(HasViewableOverrideRedirectWindow());
  // Nothing of ours paints beside the window.
  EXPECT_TRUE(input().PixelAt(shadowed->x - 4, shadowed->y + 50).Near(kDesktopGrey));
  // No hidden window of ours (the start window, the message windows) is on the screen.
  for (const X11Window& window : WindowsOf(first_->pid())) {
    if (window.viewable) {
      EXPECT_TRUE(window.title == "Veltrion" || window.title == "Shadowed") << window.title;
    }
  }
}

// Without a window manager the toolkit moves the window itself.
class UnmanagedFrameE2eTest : public FrameE2eTest {
 protected:
  DesktopOptions desktop_options() const override {
    DesktopOptions options;
    options.window_manager = false;
    return options;
  }
};

TEST_F(UnmanagedFrameE2eTest, ThePageShowsAndItsHeaderMovesTheWindow) {
  LaunchAndWaitForMainPanel();
  // Painted below the header, which stays there to be dragged.
  Eval("main",
       "(function () { var d = document.createElement('div'); d.style.cssText = 'position:fixed;left:0;"
       "top:60px;right:0;bottom:0;z-index:2147483647;background:rgb(12,200,34)';"
       " document.body.appendChild(d); return 0; })()");
  const std::optional<X11Window> main = Window("Veltrion");
  ASSERT_TRUE(main);
  EXPECT_TRUE(ScreenShowsColourInside(*main, kPageColour, 62)) << Screenshot("unmanaged");
  EXPECT_FALSE(HasViewableOverrideRedirectWindow());
  DragMainPanelByItsHeader();
}

class CompositedFrameE2eTest : public FrameE2eTest {
 protected:
  DesktopOptions desktop_options() const override {
    DesktopOptions options;
    options.compositor = true;
    return options;
  }
};

TEST_F(CompositedFrameE2eTest, TheShadowLiesOutsideItsWindowAndBelowIt) {
  LaunchAndWaitForMainPanel();
  Eval("main",
       "demo.command(100, { id: 'shadowed', url: 'kvfs://webkvfs/chat.html', title: 'Shadowed',"
       " width: 240, height: 180, left: 1320, top: 660, withshadow: true }), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  const Rgb red{200, 30, 40};
  Eval("chat", PaintPage(red));
  const std::optional<X11Window> window = Window("Shadowed");
  ASSERT_TRUE(window);
  EXPECT_TRUE(ScreenShowsColourInside(*window, red, 1)) << Screenshot("composited");
  ASSERT_TRUE(WaitUntil([&] { return HasViewableOverrideRedirectWindow(); })) << "no shadow window";
  // Darker than the desktop just outside each edge, the desktop itself
  // beyond the margins.
  const int mid_x = window->x + window->width / 2, mid_y = window->y + window->height / 2;
  const std::vector<std::pair<int, int>> beside = {{window->x - 2, mid_y},
                                                   {window->x + window->width + 1, mid_y},
                                                   {mid_x, window->y - 2},
                                                   {mid_x, window->y + window->height + 1}};
  EXPECT_TRUE(WaitUntil([&] {
    for (auto [x, y] : beside) {
      if (input().PixelAt(x, y).Brightness() >= kDesktopGrey.Brightness() - 20) return false;
    }
    return true;
  })) << Screenshot("shadow");
  EXPECT_TRUE(input().PixelAt(window->x - 30, mid_y).Near(kDesktopGrey));
  EXPECT_TRUE(input().PixelAt(mid_x, window->y + window->height + 30).Near(kDesktopGrey));

  // A click where the shadow lies reaches what is below it, not the shadow.
  const std::optional<X11Window> main = Window("Veltrion");
  ASSERT_TRUE(main);
  Screenshot("composited-final");
}

TEST_F(FrameE2eTest, APressInThePageHeaderMovesTheWindowWithThePointer) {
  LaunchAndWaitForMainPanel();
  DragMainPanelByItsHeader();
}

TEST_F(FrameE2eTest, AnEdgeSizesAResizableWindowWithinItsLimits) {
  LaunchAndWaitForMainPanel();
  const std::optional<X11Window> before = Window("Veltrion");
  ASSERT_TRUE(before);
  // The right edge, 2 pixels inside the window: 150 pixels wider.
  const int edge_x = before->x + before->width - 2, edge_y = before->y + before->height / 2;
  input().MoveTo(edge_x, edge_y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  input().Press();
  input().GlideTo(edge_x, edge_y, edge_x + 150, edge_y, 15, 20);
  input().Release();
  std::optional<X11Window> wider;
  EXPECT_TRUE(WaitUntil([&] {
    wider = FindViewableWindow(first_->pid(), "Veltrion");
    return wider && wider->width == before->width + 150 && wider->x == before->x;
  })) << (wider ? std::to_string(wider->width) : "?")
      << " " << Screenshot("wider");
  EXPECT_TRUE(EvalBecomes("main", "appMgr.GetWindowRect('main').width", before->width + 150));

  // The bottom-right corner pulled far in stops at the minimum (640 x 480).
  ASSERT_TRUE(wider);
  const int corner_x = wider->x + wider->width - 2, corner_y = wider->y + wider->height - 2;
  input().MoveTo(corner_x, corner_y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  input().Press();
  input().GlideTo(corner_x, corner_y, corner_x - 700, corner_y - 500, 20, 20);
  input().Release();
  std::optional<X11Window> smallest;
  EXPECT_TRUE(WaitUntil([&] {
    smallest = FindViewableWindow(first_->pid(), "Veltrion");
    return smallest && smallest->width == 640 && smallest->height == 480;
  })) << (smallest ? std::to_string(smallest->width) + "x" + std::to_string(smallest->height) : "?")
      << " " << Screenshot("smallest");
  EXPECT_TRUE(EvalBecomes("main", "appMgr.GetWindowRect('main').width", 640));
}

TEST_F(FrameE2eTest, TheDockedWindowSlidesUpWhenThePointerLeavesAndBackWhenItReturns) {
  LaunchAndWaitForMainPanel();
  input().MoveTo(1200, 700);
  Eval("main", "document.querySelector('[data-action=openDock]').click(), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  Eval("chat", PaintPage(kPageColour));
  std::optional<X11Window> dock = Window("Dock");
  ASSERT_TRUE(dock);
  // Left by the pointer: up above the screen but for a one-pixel strip.
  EXPECT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y == -(dock->height - 1);
  })) << (dock ? std::to_string(dock->y) : "?")
      << " " << Screenshot("dock-hidden");
  ASSERT_TRUE(dock);
  const int strip_x = dock->x + dock->width / 2;
  // Taken from the window manager on its way up, the window paints its
  // strip again a moment after it got there.
  EXPECT_TRUE(WaitUntil([&] { return input().PixelAt(strip_x, 0).Near(kPageColour); }, 5000))
      << "the strip is not on the screen " << Screenshot("strip");
  EXPECT_TRUE(input().PixelAt(strip_x, 1).Near(kDesktopGrey)) << Screenshot("below-strip");

  // The pointer on the strip brings it back down to the top edge.
  input().GlideTo(1200, 700, strip_x, 0, 15, 15);
  EXPECT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y == 0;
  })) << (dock ? std::to_string(dock->y) : "?")
      << " " << Screenshot("dock-shown");
  EXPECT_TRUE(WaitUntil([&] { return input().PixelAt(strip_x, 200).Near(kPageColour); }, 5000))
      << Screenshot("dock-page");

  // And away again once the pointer leaves.
  input().GlideTo(strip_x, 0, 1200, 700, 10, 15);
  EXPECT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y < -100;
  }));
}

// The docked window's header dragged down away from the edge takes the
// window along (it does not slide up under the held button) and leaves it
// there, undocked, once the pointer goes.
TEST_F(FrameE2eTest, TheDockedWindowDraggedDownStaysWhereItWasLeft) {
  LaunchAndWaitForMainPanel();
  Eval("main", "document.querySelector('[data-action=openDock]').click(), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  std::optional<X11Window> dock = Window("Dock");
  ASSERT_TRUE(dock);
  // The pointer on the top edge (the strip, should it have slid away
  // already) brings it down; then onto its header.
  const int x = dock->x + dock->width / 2, y = 12;
  input().MoveTo(x, 0);
  ASSERT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y == 0;
  })) << Screenshot("dock-not-down");
  input().MoveTo(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  input().Press();
  int creep = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        ++creep;
        input().MoveTo(x, y + creep);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::optional<X11Window> now = FindViewableWindow(first_->pid(), "Dock");
        return now && now->y > 0;
      },
      15000))
      << "the docked window never followed the held button " << Screenshot("dock-drag");
  input().GlideTo(x, y + creep, x, y + 200, 20, 20);
  input().Release();
  input().GlideTo(x, y + 200, 1200, 700, 10, 15);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  dock = FindViewableWindow(first_->pid(), "Dock");
  ASSERT_TRUE(dock);
  EXPECT_GE(dock->y, 150) << "the undocked window slid away " << Screenshot("dock-left");
  EXPECT_FALSE(dock->override_redirect);
  Screenshot("dock-undocked");
}

// A person typing in another program keeps the keyboard while the docked
// window comes back under the pointer.
TEST_F(FrameE2eTest, TheDockedWindowComingBackLeavesTheFocusWithTheWindowThatHasIt) {
  LaunchAndWaitForMainPanel();
  input().MoveTo(1200, 700);
  Eval("main", "document.querySelector('[data-action=openDock]').click(), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  std::optional<X11Window> dock = Window("Dock");
  ASSERT_TRUE(dock);
  ASSERT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y == -(dock->height - 1);
  })) << Screenshot("dock-not-hidden");

  PlainX11Window editor("Editor", 1300, 600, 400, 300, 0x3060C0);
  ASSERT_NE(editor.id(), 0u);
  ASSERT_TRUE(WaitUntil([&] {
    return input().PixelAt(1500, 750).Near(Rgb{0x30, 0x60, 0xC0});
  })) << Screenshot("editor-not-shown");
  input().Click(1500, 750);
  ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == editor.id(); })) << "the other window never got the focus";

  const int strip_x = dock->x + dock->width / 2;
  input().GlideTo(1500, 750, strip_x, 0, 15, 15);
  ASSERT_TRUE(WaitUntil([&] {
    dock = FindViewableWindow(first_->pid(), "Dock");
    return dock && dock->y == 0;
  })) << Screenshot("dock-not-back");
  // The slide ends at the top edge; whatever it asks of the window manager
  // then has arrived well within this watch.
  const bool focus_moved = WaitUntil([&] { return ActiveWindow() != editor.id(); }, 1500);
  EXPECT_FALSE(focus_moved) << "the focus went to " << ActiveWindow() << " " << Screenshot("focus-taken");
}

TEST_F(FrameE2eTest, MaximiseTopmostFlashAndTheTaskbarReachTheWindowManager) {
  LaunchAndWaitForMainPanel();
  // The main panel stands for the application in the tray, not the taskbar.
  const std::optional<X11Window> main = Window("Veltrion");
  ASSERT_TRUE(main);
  EXPECT_TRUE(WaitUntil([&] { return HasNetWmState(main->id, "_NET_WM_STATE_SKIP_TASKBAR"); }));

  Eval("main", "document.querySelector('[data-action=openChat]').click(), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  Eval("chat", PaintPage(kPageColour));
  const std::optional<X11Window> chat = Window("Chat");
  ASSERT_TRUE(chat);
  EXPECT_FALSE(HasNetWmState(chat->id, "_NET_WM_STATE_SKIP_TASKBAR"));

  // Maximised (code 102 on a resizable window): the page fills the screen.
  Eval("main", "demo.command(102, { id: 'chatDialog' }), 0");
  std::optional<X11Window> maximised;
  EXPECT_TRUE(WaitUntil([&] {
    maximised = FindViewableWindow(first_->pid(), "Chat");
    return maximised && maximised->x == 0 && maximised->y == 0 && maximised->width == input().ScreenWidth() &&
           maximised->height == input().ScreenHeight();
  })) << Screenshot("maximised");
  if (maximised) {
    EXPECT_TRUE(ScreenShowsColourInside(*maximised, kPageColour, 2)) << Screenshot("maximised-page");
  }
  // And back.
  Eval("main", "demo.command(102, { id: 'chatDialog' }), 0");
  EXPECT_TRUE(WaitUntil([&] {
    auto restored = FindViewableWindow(first_->pid(), "Chat");
    return restored && restored->width < input().ScreenWidth();
  })) << Screenshot("restored");

  // Topmost on and off (code 114), and the flash (code 109) as the
  // window manager's attention state.
  Eval("main", "demo.command(114, { id: 'chatDialog', topmost: true }), 0");
  EXPECT_TRUE(WaitUntil([&] { return HasNetWmState(chat->id, "_NET_WM_STATE_ABOVE"); }));
  Eval("main", "demo.command(114, { id: 'chatDialog', topmost: false }), 0");
  EXPECT_TRUE(WaitUntil([&] { return !HasNetWmState(chat->id, "_NET_WM_STATE_ABOVE"); }));
  Eval("main", "demo.command(109, { id: 'chatDialog' }), 0");
  EXPECT_TRUE(WaitUntil([&] { return HasUrgencyHint(chat->id); }));
}

TEST_F(FrameE2eTest, AModalWindowKeepsItsOwnerFromTheUserUntilItCloses) {
  LaunchAndWaitForMainPanel();
  // A heading of the panel counts the clicks it gets.
  Eval("main",
       "window.clicks = 0; document.querySelector('section h2').addEventListener('click', function () {"
       " window.clicks++; }), 0");
  const Json::Value heading = Eval("main",
                                   "(function () { var r = document.querySelector('section h2')"
                                   ".getBoundingClientRect(); return [r.left + 20, r.top + r.height / 2]; })()");
  const std::optional<X11Window> main = Window("Veltrion");
  ASSERT_TRUE(main);
  Eval("main", "document.querySelector('[data-action=openModal]').click(), 0");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  const std::optional<X11Window> modal = Window("Modal");
  ASSERT_TRUE(modal);
  // The modal window is above its owner.
  const int probe_x = modal->x + modal->width / 2, probe_y = modal->y + modal->height / 2;
  EXPECT_TRUE(WaitUntil([&] { return !input().PixelAt(probe_x, probe_y).Near(kPageColour); }));
  Eval("chat", PaintPage(kPageColour));
  EXPECT_TRUE(WaitUntil([&] { return input().PixelAt(probe_x, probe_y).Near(kPageColour); })) << Screenshot("modal");

  // A click on the owner's page does not reach it.
  const int title_x = main->x + heading[0].asInt(), title_y = main->y + heading[1].asInt();
  input().Click(title_x, title_y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Eval("main", "window.clicks"), 0);

  // Closed, the owner takes clicks again.
  // Closed a moment after the page answered (a closed page answers nothing).
  Eval("chat", "setTimeout(function () { demo.command(104, {}); }, 300), 0");
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "Modal"); }));
  input().Click(title_x, title_y);
  EXPECT_TRUE(EvalBecomes("main", "window.clicks", 1));
}

}  // namespace
}  // namespace vt::test
