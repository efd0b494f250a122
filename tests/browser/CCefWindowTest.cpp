/*
 * Tests of the browser windows on the sim desktop: where a move may put a window, maximising,
 * cancel, the shadow window, the taskbar request, auto-hide sliding, and the engine browser a
 * window owns. Each test builds windows from JSON text through the fixture's Create. It then
 * drives the desktop with user moves, posted messages and simulated time, and checks rectangles,
 * visibility, z order and timers. After anything posted or timed, runUntilIdle or advance must run
 * before checking, or the window has not reacted yet.
 */
#include <algorithm>
#include <thread>

#include "BrowserWindowFixture.h"
#include "browser/CCefWindow.h"
#include "browser/CShadow.h"
#include "platform/engine/App.h"
#include "platform/sim/engine/SimBrowser.h"
#include "platform/sim/engine/SimEngine.h"

namespace vt::test {
namespace {

using Frame = BrowserWindowFixture;

// Adds the shadow margins around a window rectangle; the expectation at 595 implies a window at
// 200,200,600,500 grows to 189,190,611,512.
RECT Grown(const RECT& r) {
  return RECT{r.left - CShadow::kMarginLeft, r.top - CShadow::kMarginTop, r.right + CShadow::kMarginRight,
              r.bottom + CShadow::kMarginBottom};
}

TEST_F(Frame, PositionLimitsKeepFixedWindowsInsideAndResizableOnesReachable) {
  struct Case {
    bool resizable;
    RECT proposed;
    RECT expected;
  };
  // Worked through for width 400: a fixed window proposed at left 1700 would end at 2100, so it
  // moves back to end at 1920, left 1520. A resizable one at -500 is clamped to -400, exactly its
  // width to the left; at 2000 it stops with its left at 1920.
  const Case cases[] = {
      // Fixed size: wholly inside the 1920 x 1040 work area.
      {false, {1700, 100, 2100, 400}, {1520, 100, 1920, 400}},
      {false, {-50, -20, 350, 280}, {0, 0, 400, 300}},
      {false, {100, 900, 500, 1200}, {100, 740, 500, 1040}},
      // Resizable: may leave by its width to the left, not past the right
      // edge, not above the top, not below the bottom.
      {true, {-300, 100, 100, 400}, {-300, 100, 100, 400}},
      {true, {-500, 100, -100, 400}, {-400, 100, 0, 400}},
      {true, {2000, 100, 2400, 400}, {1920, 100, 2320, 400}},
      {true, {100, 1100, 500, 1400}, {100, 1040, 500, 1340}},
      {true, {100, -30, 500, 270}, {100, 0, 500, 300}},
  };
  for (const Case& c : cases) {
    // Each case reuses the id "w", so the window is closed at the end of its iteration before the
    // next is created.
    HWND hwnd = Create(std::string(R"({"id":"w","width":400,"height":300,"left":10,"top":10,"resize":)") +
                       (c.resizable ? "true" : "false") + "}");
    sim.backend().userMoveSize(hwnd, c.proposed);
    sim.runUntilIdle();
    EXPECT_EQ(WindowRect(hwnd), c.expected) << c.resizable << " " << c.proposed.left << "," << c.proposed.top;
    registry().CloseAll();
    sim.runUntilIdle();
  }
}

TEST_F(Frame, ToggleMaximiseCyclesResizableWindowsAndLeavesOthersAlone) {
  HWND fixed = Create(R"({"id":"fixed","width":400,"height":300,"left":10,"top":10})");
  registry().Find("fixed")->ToggleMaximise();
  EXPECT_FALSE(platform::IsZoomed(fixed));
  // A window without "resize" ignores ToggleMaximise and keeps its rectangle.
  EXPECT_EQ(WindowRect(fixed), (RECT{10, 10, 410, 310}));

  HWND hwnd = Create(
      R"({"id":"big","resize":true,"width":600,"height":500,"left":100,"top":100,"minWidth":400,"minHeight":300})");
  CCefWindow* window = registry().Find("big");
  HWND shadow = window->shadow()->hwnd();
  EXPECT_TRUE(platform::IsWindowVisible(shadow));

  window->ToggleMaximise();
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsZoomed(hwnd));
  EXPECT_TRUE(window->maximised());
  EXPECT_EQ(WindowRect(hwnd), platform::GetWorkArea());
  EXPECT_FALSE(platform::IsWindowVisible(shadow));

  window->ToggleMaximise();
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsZoomed(hwnd));
  EXPECT_FALSE(window->maximised());
  EXPECT_EQ(WindowRect(hwnd), (RECT{100, 100, 700, 600}));
  EXPECT_TRUE(platform::IsWindowVisible(shadow));
  EXPECT_EQ(WindowRect(shadow), Grown(WindowRect(hwnd)));

  // Filling the work area without being maximised: back to the minimum
  // size, centred.
  platform::MoveWindow(hwnd, 0, 0, 1920, 1040);
  window->ToggleMaximise();
  sim.runUntilIdle();
  EXPECT_EQ(WindowRect(hwnd), (RECT{760, 370, 1160, 670}));
  EXPECT_TRUE(platform::IsWindowVisible(shadow));
}

TEST_F(Frame, CancelHidesMainClosesOthersAndQuitsFromLogin) {
  HWND main = Create(R"({"id":"main","width":400,"height":300})");
  HWND other = Create(R"({"id":"other","width":400,"height":300})");
  HWND login = Create(R"({"id":"login","width":400,"height":300})");
  // The same IDCANCEL command has three different outcomes depending only on the window's id.
  for (HWND hwnd : {main, other, login}) platform::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindow(main));
  EXPECT_FALSE(platform::IsWindowVisible(main));
  EXPECT_FALSE(platform::IsWindow(other));
  EXPECT_EQ(registry().FindHandle("other"), nullptr);
  EXPECT_TRUE(platform::IsWindow(login));
  EXPECT_EQ(services.quit_requests, 1);
  // The quit closes it as a program close.
  platform::PostMessage(login, WM_CLOSE, 100, 0);
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(login));
  // Closing login with the posted close does not add a second quit request.
  EXPECT_EQ(services.quit_requests, 1);
}

TEST_F(Frame, ShadowFollowsTheWindowAndHidesWhenTheWindowFillsTheWorkArea) {
  HWND hwnd = Create(R"({"id":"s","resize":true,"width":400,"height":300,"left":200,"top":200})");
  HWND shadow = registry().Find("s")->shadow()->hwnd();
  EXPECT_EQ(WindowRect(shadow), (RECT{189, 190, 611, 512}));
  // The shadow must sit directly after its window in the desktop's z order.
  const std::vector<HWND> order = sim.desktop().zOrder();
  auto at = std::find(order.begin(), order.end(), hwnd);
  ASSERT_NE(at + 1, order.end());
  EXPECT_EQ(*(at + 1), shadow);

  platform::MoveWindow(hwnd, 300, 250, 500, 400);
  EXPECT_EQ(WindowRect(shadow), Grown(RECT{300, 250, 800, 650}));

  platform::ShowWindow(hwnd, SW_HIDE);
  EXPECT_FALSE(platform::IsWindowVisible(shadow));
  platform::ShowWindow(hwnd, SW_SHOW);
  EXPECT_TRUE(platform::IsWindowVisible(shadow));

  // Sizing the shadow sizes the window inside it.
  sim.backend().userMoveSize(shadow, RECT{289, 240, 1011, 762}, true);
  sim.runUntilIdle();
  // The shadow rectangle minus the margins from 595 (11, 10, 11, 12) gives exactly this window
  // rectangle.
  EXPECT_EQ(WindowRect(hwnd), (RECT{300, 250, 1000, 750}));

  // A disabled window cannot be moved through its shadow.
  platform::EnableWindow(hwnd, false);
  const RECT before = WindowRect(shadow);
  sim.backend().userMoveSize(shadow, RECT{0, 0, 722, 522}, true);
  sim.runUntilIdle();
  // Both rectangles are unchanged, so the move through the shadow was refused entirely, not
  // applied to one of the two windows.
  EXPECT_EQ(WindowRect(shadow), before);
  EXPECT_EQ(WindowRect(hwnd), (RECT{300, 250, 1000, 750}));
}

TEST_F(Frame, MainWindowKeepsAskingTheTaskbarToDropItsButtonUntilItAnswers) {
  sim.backend().setTaskbarAvailable(false);
  Create(R"({"id":"main","width":400,"height":300})");
  const auto me = std::this_thread::get_id();
  // After two seconds with no taskbar, a timer is still pending on this thread to ask again.
  sim.advance(2000);
  EXPECT_TRUE(sim.desktop().nextTimerDueMs(me).has_value());
  sim.backend().setTaskbarAvailable(true);
  sim.advance(500);
  // Once the taskbar can answer, the next retry succeeds within 500 ms and no timer is left.
  EXPECT_FALSE(sim.desktop().nextTimerDueMs(me).has_value());
}

class AutoHide : public BrowserWindowFixture {
 protected:
  void SetUp() override {
    BrowserWindowFixture::SetUp();
    // The pointer starts far from the window and the top edge, so the first watch tick starts
    // hiding.
    sim.backend().mouseMove({1000, 800});
    // A height of 301 with ten steps of 30 leaves a strip of 1 pixel, bottom 1, once hidden.
    hwnd = Create(R"({"id":"dock","width":400,"height":301,"left":100,"top":0,"autohide":true})");
    window = registry().Find("dock");
  }
  int Top() { return WindowRect(hwnd).top; }
  // Hides it: the first watch tick at 100 ms, then ten slide steps.
  std::vector<int> SlideUp() {
    sim.advance(100);
    std::vector<int> tops;
    for (int i = 0; i < 10; ++i) {
      sim.advance(15);
      tops.push_back(Top());
    }
    return tops;
  }

  HWND hwnd = nullptr;
  CCefWindow* window = nullptr;
};

TEST_F(AutoHide, SlidesUpInTenStepsKeepingAStripAndDownInNineWhenTheStripIsTouched) {
  EXPECT_EQ(SlideUp(), (std::vector<int>{-30, -60, -90, -120, -150, -180, -210, -240, -270, -300}));
  EXPECT_EQ(WindowRect(hwnd).bottom, 1);
  EXPECT_TRUE(platform::IsTopmost(hwnd));
  EXPECT_FALSE(platform::IsWindowVisible(window->shadow()->hwnd()));
  sim.advance(500);
  EXPECT_EQ(Top(), -300);

  sim.backend().mouseMove({200, 0});
  // Advances to the next multiple of 100 ms on the sim clock, where the watch tick falls.
  sim.advance(100 - (sim.clock().nowMs() % 100));  // the next watch tick
  EXPECT_FALSE(platform::IsTopmost(hwnd));
  std::vector<int> tops;
  for (int i = 0; i < 9; ++i) {
    sim.advance(15);
    tops.push_back(Top());
  }
  // Eight steps of 30 down, then the ninth snaps from -60 straight to 0.
  EXPECT_EQ(tops, (std::vector<int>{-270, -240, -210, -180, -150, -120, -90, -60, 0}));
  EXPECT_TRUE(platform::IsWindowVisible(window->shadow()->hwnd()));
  // Sliding back under the pointer does not count as showing, unlike Unhide.
  EXPECT_FALSE(window->auto_hide().showing());
  sim.advance(300);
  EXPECT_EQ(Top(), 0);  // the mouse is still on it
}

// Coming back under the pointer must not take the keyboard from the window
// the person is typing in; only an unhide request activates the window.
TEST_F(AutoHide, SlidingBackUnderThePointerLeavesTheActiveWindowAlone) {
  HWND other = Create(R"({"id":"other","width":300,"height":200,"left":1200,"top":600})");
  platform::SetForegroundWindow(other);
  sim.runUntilIdle();
  EXPECT_EQ(SlideUp().back(), -300);
  ASSERT_EQ(platform::GetForegroundWindow(), other);

  sim.backend().mouseMove({200, 0});
  // One watch tick (100 ms) plus nine slide steps of 15 ms.
  sim.advance(100 + 15 * 9);
  ASSERT_EQ(Top(), 0);
  EXPECT_FALSE(window->auto_hide().showing());
  EXPECT_EQ(platform::GetForegroundWindow(), other);
  // Still in front of the other windows, though: it is the one the
  // pointer is on.
  const std::vector<HWND> order = sim.desktop().zOrder();
  // The docked window appears earlier in the z order than the active window, though it is not in
  // the foreground.
  EXPECT_LT(std::find(order.begin(), order.end(), hwnd) - order.begin(),
            std::find(order.begin(), order.end(), other) - order.begin());
}

TEST_F(AutoHide, StaysWhileTheMouseIsOverItOrItIsAwayFromTheEdge) {
  sim.backend().mouseMove({200, 100});
  sim.advance(1000);
  EXPECT_EQ(Top(), 0);
  // At top 50 the window no longer touches the top edge, so a pointer away from it does not hide
  // it.
  platform::MoveWindow(hwnd, 100, 50, 400, 301);
  sim.backend().mouseMove({1000, 800});
  sim.advance(1000);
  EXPECT_EQ(Top(), 50);
}

TEST_F(AutoHide, UnhideSlidesAHiddenWindowDownAndActivatesIt) {
  SlideUp();
  window->Unhide(true);
  // Nine slide steps of 15 ms bring it fully down.
  sim.advance(15 * 9);
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(platform::GetForegroundWindow(), hwnd);
  // It stays down although the mouse is away, until the user moves on.
  sim.advance(1000);
  EXPECT_EQ(Top(), 0);
}

TEST_F(AutoHide, UserSizingSuspendsItUntilTheWindowIsDeactivated) {
  sim.backend().userMoveSize(hwnd, RECT{100, 0, 500, 301}, true);
  sim.runUntilIdle();
  // Sizing by the user stops the watch at once; a second later the window is still at 0.
  EXPECT_FALSE(window->auto_hide().watching());
  sim.advance(1000);
  EXPECT_EQ(Top(), 0);
  // Activates the window first so that activating the other one deactivates it, which restarts the
  // watch.
  platform::SetForegroundWindow(hwnd);
  HWND other = Create(R"({"id":"other","width":100,"height":100,"left":1500,"top":500})");
  platform::SetForegroundWindow(other);
  sim.runUntilIdle();
  EXPECT_TRUE(window->auto_hide().watching());
  EXPECT_EQ(SlideUp().back(), -300);
}

TEST_F(AutoHide, SwitchingOffFromTheSettingsBringsAHiddenMainWindowBack) {
  HWND main = Create(R"({"id":"main","width":400,"height":201,"left":100,"top":0})");
  registry().SetMainWindowAutoHide(true);
  // One watch tick plus ten steps hides a 201-pixel window to top -200.
  sim.advance(100 + 150);
  EXPECT_EQ(WindowRect(main).top, -200);
  registry().SetMainWindowAutoHide(false);
  // Switching off brings the window back at once, without waiting for slide steps.
  EXPECT_EQ(WindowRect(main).top, 0);
  EXPECT_FALSE(platform::IsTopmost(main));
  sim.advance(1000);
  EXPECT_EQ(WindowRect(main).top, 0);
}

// The window's browser comes from the engine with the window's client and
// goes when the window closes.
TEST_F(Frame, BrowserIsCreatedWithTheWindowAndClosedWithIt) {
  // The engine must be initialised before any window with a url is created, so the window can get
  // its browser.
  platform::sim::SimEngine engine([] { return std::make_shared<platform::engine::App>(); });
  ASSERT_TRUE(engine.Initialize(platform::engine::CommandLine(), platform::engine::EngineSettings(),
                                std::make_shared<platform::engine::App>()));
  HWND owner = Create(R"({"id":"owner","width":400,"height":300})");
  // A modal window owned by owner; the owner is disabled while it is open and enabled again when
  // it closes.
  HWND hwnd = Create(R"({"id":"page","url":"kvfs://webkvfs/page.html","modal":true})", owner);
  engine.RunUntilIdle();
  CCefWindow* window = registry().Find("page");
  auto browser = window->browser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(registry().BrowserOf("page"), browser);
  // The browser draws in a child of the window that always fills it.
  HWND content = browser->GetHost()->GetWindowHandle();
  // The content window is either the window itself or one it owns; the test accepts both.
  ASSERT_TRUE(content == hwnd || platform::GetOwner(content) == hwnd);
  platform::MoveWindow(hwnd, 50, 60, 500, 400);
  RECT content_rect;
  platform::GetClientRect(content, &content_rect);
  // After the move, the content's client area matches the new 500 x 400 size.
  EXPECT_EQ(content_rect.width(), 500);
  EXPECT_EQ(content_rect.height(), 400);
  auto client = window->client();
  EXPECT_EQ(browser->GetHost()->GetClient(), client);
  EXPECT_EQ(client->GetWindowHandle(), hwnd);
  EXPECT_FALSE(platform::IsWindowEnabled(owner));

  platform::PostMessage(hwnd, WM_CLOSE, 100, 0);
  sim.runUntilIdle();
  engine.RunUntilIdle();
  EXPECT_TRUE(platform::IsWindowEnabled(owner));
  // Closing the window detaches the client from both the window handle and the browser.
  EXPECT_EQ(client->GetWindowHandle(), nullptr);
  EXPECT_EQ(client->GetBrowser(), nullptr);
  // The closed browser's identifier is no longer among the engine's open browsers.
  for (const auto& open : engine.GetBrowsers()) EXPECT_NE(open->GetIdentifier(), browser->GetIdentifier());
  // The owner's browser goes with its window, before the engine does.
  registry().CloseAll();
  sim.runUntilIdle();
  engine.RunUntilIdle();
  // Shutdown comes only after every browser is gone, once all windows have closed.
  EXPECT_TRUE(engine.GetBrowsers().empty());
  engine.Shutdown();
}

}  // namespace
}  // namespace vt::test
