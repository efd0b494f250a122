// Window state kept by the core and the messages its changes raise:
// destruction, owners and modal disabling, topmost and z-order, activation,
// input from the backend, screen and work area.
#include <gtest/gtest.h>

#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/DesktopTestSupport.h"
#include "platform/sim/SimDesktop.h"

using namespace platform;
using vt::test::makePopup;
using vt::test::Recorder;

namespace {

// Each test gets a fresh SimDesktop and a Recorder that notes every message its windows receive.
struct WindowStateTest : ::testing::Test {
  sim::SimDesktop sim;
  Recorder recorder;
};

// Owned windows are destroyed before their owner, each getting WM_DESTROY then WM_NCDESTROY, and a
// handle still counts as a window during its own WM_DESTROY.
TEST_F(WindowStateTest, DestroyDestroysOwnedWindowsFirstAndInvalidatesTheHandles) {
  HWND owner = makePopup(recorder);
  bool alive_during_destroy = false;
  HWND owned =
      makePopup(recorder, {0, 0, 10, 10}, WS_POPUP, WS_EX_TOOLWINDOW, owner, [&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
        if (msg == WM_DESTROY) alive_during_destroy = IsWindow(hwnd);
        return std::optional<LRESULT>();
      });
  // Posted before the destroy so the test can show it is dropped; the clear then leaves only
  // messages caused by destruction.
  PostMessage(owner, WM_USER, 0, 0);
  recorder.clear();

  ASSERT_TRUE(DestroyWindow(owner));

  std::vector<std::pair<HWND, UINT>> order;
  for (auto& seen : recorder.all()) {
    if (seen.msg == WM_DESTROY || seen.msg == WM_NCDESTROY) order.emplace_back(seen.hwnd, seen.msg);
  }
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {owner, WM_DESTROY}, {owner, WM_NCDESTROY}}));
  EXPECT_TRUE(alive_during_destroy);
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(DestroyWindow(owner));
  // The backend keeps a record of the destroyed window, marked destroyed.
  EXPECT_TRUE(sim.backend().record(owner)->destroyed);
  sim.runUntilIdle();
  EXPECT_TRUE(recorder.of(WM_USER).empty()) << "posted messages die with the window";
}

// requestClose delivers WM_CLOSE; DefWindowProc destroys the window, but the refusing handler
// answers 0 so DefWindowProc never sees it.
TEST_F(WindowStateTest, CloseButtonDestroysByDefaultButAWindowMayRefuse) {
  HWND plain = makePopup(recorder);
  HWND refusing = makePopup(
      recorder, {0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, 0, nullptr,
      [](HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_CLOSE ? std::optional<LRESULT>(0) : std::nullopt; });
  sim.backend().requestClose(plain);
  sim.backend().requestClose(refusing);
  sim.runUntilIdle();
  EXPECT_FALSE(IsWindow(plain));
  EXPECT_TRUE(IsWindow(refusing));
  ASSERT_EQ(recorder.of(WM_CLOSE).size(), 2u);
  EXPECT_EQ(recorder.of(WM_CLOSE)[0].wparam, 0u);
}

TEST_F(WindowStateTest, ModalChildDisablesItsOwnerWhichIgnoresClicksAndCloseUntilEnabled) {
  HWND owner = makePopup(recorder, {0, 0, 400, 400});
  HWND modal = makePopup(recorder, {500, 0, 700, 200}, WS_POPUP | WS_VISIBLE, 0, owner);
  EXPECT_EQ(GetOwner(modal), owner);
  // EnableWindow answers whether the window was already disabled: false the first time, true the
  // second.
  EXPECT_FALSE(EnableWindow(owner, false)) << "answers: was not disabled";
  EXPECT_TRUE(EnableWindow(owner, false)) << "answers: was disabled";
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_FALSE(sim.backend().record(owner)->enabled);
  // A disabled window cannot become the foreground window.
  EXPECT_FALSE(SetForegroundWindow(owner));

  recorder.clear();
  // (10,10) lies inside the owner's rect and outside the modal at 500..700.
  sim.backend().click({10, 10});
  sim.backend().requestClose(owner);
  sim.runUntilIdle();
  // While disabled, the owner gets neither the click nor anything from the close request.
  EXPECT_TRUE(recorder.messages(owner, {WM_LBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE}).empty());

  EnableWindow(owner, true);
  // Re-enabling sends exactly one WM_ENABLE.
  EXPECT_EQ(recorder.messages(owner, {WM_ENABLE}), std::vector<UINT>{WM_ENABLE});
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The modal is owned by owner, so making owner owned by the modal would close a loop and is
  // refused.
  EXPECT_FALSE(SetOwner(owner, modal)) << "owners cannot form a cycle";
  EXPECT_TRUE(SetOwner(modal, nullptr));
  EXPECT_EQ(GetOwner(modal), nullptr);
}

// Making a topmost keeps its rect and the activation of b but moves a to the front of zOrder,
// which lists top first.
TEST_F(WindowStateTest, TopmostChangesKeepRectAndActivationAndReorderTheBands) {
  HWND a = makePopup(recorder, {0, 0, 100, 100});
  HWND b = makePopup(recorder, {10, 10, 110, 110});
  ASSERT_EQ(GetForegroundWindow(), b);
  ASSERT_TRUE(SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_TRUE(IsTopmost(a));
  EXPECT_TRUE(sim.backend().record(a)->topmost);
  EXPECT_EQ(sim.desktop().zOrder(), (std::vector<HWND>{a, b}));
  RECT rect;
  GetWindowRect(a, &rect);
  EXPECT_EQ(rect, (RECT{0, 0, 100, 100}));
  EXPECT_EQ(GetForegroundWindow(), b) << "SWP_NOACTIVATE";

  // Activating b does not lift it above a topmost window.
  SetForegroundWindow(b);
  // b is active yet stays below a, since topmost windows form a band above the normal one.
  EXPECT_EQ(sim.desktop().zOrder(), (std::vector<HWND>{a, b}));
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(IsTopmost(a));
  // Leaving the topmost band puts a at the top of the normal band, still above b.
  EXPECT_EQ(sim.desktop().zOrder().front(), a) << "top of the normal band";
  // Placed directly below another window (the shadow's place).
  SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(sim.desktop().zOrder(), (std::vector<HWND>{a, b}));
}

TEST_F(WindowStateTest, ActivationMovesWithMessagesAndFallsBackToTheOwner) {
  HWND owner = makePopup(recorder, {0, 0, 300, 300});
  HWND child = makePopup(recorder, {400, 0, 600, 200}, WS_POPUP | WS_VISIBLE, 0, owner);
  HWND hidden = makePopup(recorder, {0, 0, 10, 10}, WS_POPUP);
  // The owned child is the last visible window created, so it holds foreground, activation and
  // focus.
  EXPECT_EQ(GetForegroundWindow(), child);
  EXPECT_EQ(GetActiveWindow(), child);
  EXPECT_EQ(GetFocus(), child);
  // A hidden window cannot take the foreground.
  EXPECT_FALSE(SetForegroundWindow(hidden));

  recorder.clear();
  ASSERT_TRUE(SetForegroundWindow(owner));
  auto activations = recorder.of(WM_ACTIVATE);
  // The losing window is told first with WA_INACTIVE, then the gaining one with WA_ACTIVE and the
  // previous window in lparam.
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].hwnd, child);
  EXPECT_EQ(activations[0].wparam, WA_INACTIVE);
  EXPECT_EQ(activations[1].hwnd, owner);
  EXPECT_EQ(activations[1].wparam, WA_ACTIVE);
  EXPECT_EQ(activations[1].lparam, reinterpret_cast<LPARAM>(child));
  EXPECT_EQ(sim.backend().lastActivated(), owner);

  SetForegroundWindow(child);
  // Destroying the active child passes activation to its owner.
  DestroyWindow(child);
  EXPECT_EQ(GetForegroundWindow(), owner);
  ShowWindow(owner, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // Activation is per thread, so another thread sees no active window.
  std::thread([&] { EXPECT_EQ(GetActiveWindow(), nullptr) << "another thread's window"; }).join();
}

TEST_F(WindowStateTest, InputReachesTheWindowUnderTheMouseOrTheCaptureInClientCoordinates) {
  HWND back = makePopup(recorder, {0, 0, 500, 500});
  HWND front = makePopup(recorder, {100, 100, 200, 200});
  recorder.clear();
  // (10,20) is outside front at 100..200, so only back is hit; front, created last, was active
  // until now.
  sim.backend().click({10, 20});
  sim.runUntilIdle();
  // The click activates the inactive window first, marked as a click.
  EXPECT_EQ(recorder.messages(back, {WM_ACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP}),
            (std::vector<UINT>{WM_ACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(recorder.of(WM_ACTIVATE).back().wparam, WA_CLICKACTIVE);
  // back sits at the origin, so client and screen coordinates both give (10,20).
  EXPECT_EQ(GET_X_LPARAM(recorder.of(WM_LBUTTONDOWN)[0].lparam), 10);
  EXPECT_EQ(GET_Y_LPARAM(recorder.of(WM_LBUTTONDOWN)[0].lparam), 20);

  recorder.clear();
  // Capture sends the move to front regardless of position; in front's client coordinates x is 50
  // - 100 = -50.
  SetCapture(front);
  sim.backend().mouseMove({50, 60});
  sim.runUntilIdle();
  auto moves = recorder.of(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, front);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lparam), -50);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor, (POINT{50, 60}));
  EXPECT_TRUE(ReleaseCapture());
  // Releasing capture sends one WM_CAPTURECHANGED.
  EXPECT_EQ(recorder.of(WM_CAPTURECHANGED).size(), 1u);
  EXPECT_EQ(GetCapture(), nullptr);

  recorder.clear();
  // back is active after the click, so it gets the keys: Ctrl+C as WM_KEYDOWN/UP, Alt+F5 as
  // WM_SYSKEYDOWN/UP.
  sim.backend().pressKey('C', MOD_CONTROL);
  sim.backend().pressKey(VK_F5, MOD_ALT);
  sim.runUntilIdle();
  EXPECT_EQ(recorder.messages(back, {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}),
            (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}));
}

TEST_F(WindowStateTest, HotKeysArriveAsWmHotkeyAndTakenCombinationsAreRefused) {
  HWND hwnd = CreateMessageWindow("hotkeys", recorder.proc());
  // A combination taken elsewhere is refused, and id 1 cannot be reused for another combination on
  // the same window.
  sim.backend().takeHotKey(MOD_ALT | MOD_CONTROL, 'Z');
  EXPECT_FALSE(RegisterHotKey(hwnd, 1, MOD_ALT | MOD_CONTROL, 'Z'));
  ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_ALT | MOD_CONTROL, 'X'));
  EXPECT_FALSE(RegisterHotKey(hwnd, 1, MOD_SHIFT, 'X')) << "id already in use";
  sim.backend().pressKey('X', MOD_ALT | MOD_CONTROL);
  sim.runUntilIdle();
  ASSERT_EQ(recorder.of(WM_HOTKEY).size(), 1u);
  // wparam carries the hotkey id given to RegisterHotKey.
  EXPECT_EQ(recorder.of(WM_HOTKEY)[0].wparam, 1u);
  DestroyWindow(hwnd);  // frees the combination
  HWND other = CreateMessageWindow("hotkeys", recorder.proc());
  // With its window destroyed the combination is free for another window and id.
  EXPECT_TRUE(RegisterHotKey(other, 5, MOD_ALT | MOD_CONTROL, 'X'));
}

TEST_F(WindowStateTest, WorkAreaDrivesMaximiseAndRestoreBringsTheWindowBack) {
  // Default screen is 1920x1080 with a work area ending at 1040.
  EXPECT_EQ(GetScreenRect(), (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(GetWorkArea(), (RECT{0, 0, 1920, 1040}));
  sim.backend().setScreen({0, 0, 1280, 800}, {0, 30, 1280, 800});
  // Screen metrics follow the screen rect, not the work area.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  EXPECT_EQ(GetWorkArea(), (RECT{0, 30, 1280, 800}));

  HWND hwnd = makePopup(recorder, {100, 100, 500, 400}, WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
  recorder.clear();
  // Maximising fills the work area {0,30,1280,800}, not the whole screen.
  ShowWindow(hwnd, SW_MAXIMIZE);
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect, (RECT{0, 30, 1280, 800}));
  EXPECT_TRUE(IsZoomed(hwnd));
  ASSERT_FALSE(recorder.of(WM_SIZE).empty());
  EXPECT_EQ(recorder.of(WM_SIZE).back().wparam, SIZE_MAXIMIZED);

  // The system command goes through the queue, hence the pump; minimising also gives up the
  // foreground.
  sim.backend().sysCommand(hwnd, SC_MINIMIZE);
  sim.runUntilIdle();
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(recorder.of(WM_SIZE).back().wparam, SIZE_MINIMIZED);
  EXPECT_EQ(GetForegroundWindow(), nullptr) << "a minimised window gives up activation";
  // The first restore returns to maximised; the second brings back the rect from before
  // maximising.
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(hwnd)) << "restoring a minimised maximised window maximises it again";
  ShowWindow(hwnd, SW_RESTORE);
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect, (RECT{100, 100, 500, 400}));
  EXPECT_EQ(recorder.of(WM_SIZE).back().wparam, SIZE_RESTORED);
  EXPECT_EQ(sim.backend().record(hwnd)->rect, rect);
}

// The handler clamps y inside WM_WINDOWPOSCHANGING, so a move to (50,-80) sized 400x300 lands at
// {50,0,450,300}; the size is unchanged, so no WM_SIZE follows.
TEST_F(WindowStateTest, PositionChangesPassThroughTheWindowWhichMayAdjustThem) {
  // A window that never lets its top go above 0 (like the docking frame).
  HWND hwnd = makePopup(recorder, {100, 100, 500, 400}, WS_POPUP | WS_VISIBLE, 0, nullptr,
                        [](HWND, UINT msg, WPARAM, LPARAM l) {
                          if (msg == WM_WINDOWPOSCHANGING) {
                            auto* pos = reinterpret_cast<WINDOWPOS*>(l);
                            if (pos->y < 0) pos->y = 0;
                          }
                          return std::optional<LRESULT>();
                        });
  recorder.clear();
  ASSERT_TRUE(MoveWindow(hwnd, 50, -80, 400, 300));
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect, (RECT{50, 0, 450, 300}));
  EXPECT_EQ(sim.backend().record(hwnd)->rect, rect);
  EXPECT_EQ(recorder.messages(hwnd, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
  EXPECT_EQ(GET_Y_LPARAM(recorder.of(WM_MOVE)[0].lparam), 0);

  // The user dragging it goes the same way, bracketed by the move loop.
  recorder.clear();
  // The drag to {10,-20,410,280} is clamped the same way to {10,0,410,300}, between
  // WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE.
  sim.backend().userMoveSize(hwnd, {10, -20, 410, 280});
  sim.runUntilIdle();
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect, (RECT{10, 0, 410, 300}));
  EXPECT_EQ(recorder.messages(hwnd, {WM_ENTERSIZEMOVE, WM_MOVING, WM_MOVE, WM_EXITSIZEMOVE}),
            (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_MOVING, WM_MOVE, WM_EXITSIZEMOVE}));
}

// From another thread every change fails and leaves the window as it was, while queries such as
// visibility and text still answer.
TEST_F(WindowStateTest, OnlyTheOwningThreadMayChangeAWindowButAnyThreadMayAsk) {
  HWND hwnd = makePopup(recorder, {0, 0, 100, 100});
  SetWindowText(hwnd, "消息盒子");
  std::thread([&] {
    EXPECT_FALSE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(MoveWindow(hwnd, 5, 5, 10, 10));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetWindowText(hwnd), "消息盒子");
  }).join();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(sim.backend().record(hwnd)->title, "消息盒子");
}

// A message-only window is found by class name, but ShowWindow fails, it has no backend record and
// it never enters zOrder.
TEST_F(WindowStateTest, MessageOnlyWindowsAreFoundByClassButNeverShownOrRealised) {
  HWND hwnd = CreateMessageWindow("#receiver#", recorder.proc());
  EXPECT_EQ(FindWindow("#receiver#"), hwnd);
  EXPECT_EQ(FindWindow("#nobody#"), nullptr);
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(sim.backend().record(hwnd).has_value());
  EXPECT_TRUE(sim.desktop().zOrder().empty());
}

TEST_F(WindowStateTest, FlashAndTaskbarButtonAreRecordedAndTaskbarFailuresReported) {
  HWND main = makePopup(recorder);
  HWND tool = makePopup(recorder, {0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
  // WS_EX_TOOLWINDOW windows get no taskbar button; plain popups do.
  EXPECT_TRUE(HasTaskbarButton(main));
  EXPECT_FALSE(HasTaskbarButton(tool));
  ASSERT_TRUE(FlashWindow(main, 4));
  EXPECT_EQ(sim.backend().record(main)->last_flash_count, 4u);

  // When the taskbar is unavailable the change fails and the button state stays as it was.
  sim.backend().setTaskbarAvailable(false);
  EXPECT_FALSE(SetTaskbarButton(main, false));
  EXPECT_TRUE(HasTaskbarButton(main));
  sim.backend().setTaskbarAvailable(true);
  EXPECT_TRUE(SetTaskbarButton(main, false));
  EXPECT_FALSE(HasTaskbarButton(main));
}

}  // namespace
