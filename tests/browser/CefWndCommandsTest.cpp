/*
 * Drives CefWndCommands::Run, which maps a numeric command and its JSON parameter onto an
 * operation on a registered window. SetUp makes two windows, sender and other. The id in the
 * parameter picks the target, and an empty or missing id falls back to the sender. The skin
 * command goes to the callback instead of to a window. The Run helper pumps the simulated desktop
 * after each command so that the effects of posted messages can be checked, and ReadPlacement is
 * tested directly for how it holds placement numbers.
 */
#include "BrowserWindowFixture.h"
#include "browser/CCefWindow.h"
#include "browser/CefWndCommands.h"

namespace vt::test {
namespace {

class WindowCommands : public BrowserWindowFixture {
 protected:
  void SetUp() override {
    BrowserWindowFixture::SetUp();
    sender = Create(R"({"id":"sender","width":400,"height":300,"left":100,"top":100})");
    other = Create(R"({"id":"other","width":400,"height":300,"left":600,"top":100})");
  }
  // Each skin name passed to the callback is appended to skins, so tests can check what reached
  // it.
  int Run(int code, const std::string& param, CefWndCommands::Sender from) {
    const int result =
        CefWndCommands::Run(code, ParseJson(param), from, [this](const std::string& skin) { skins.push_back(skin); });
    sim.runUntilIdle();
    return result;
  }
  int Run(int code, const std::string& param) { return Run(code, param, sender); }

  HWND sender = nullptr;
  HWND other = nullptr;
  std::vector<std::string> skins;
};

TEST_F(WindowCommands, IdRulesAndResults) {
  struct Case {
    int code;
    const char* param;
    bool with_context;
    int expected;
  };
  const Case cases[] = {
      {101, R"({"id":"nobody"})", true, -1},  // unknown id: nothing
      {101, R"({"id":"other"})", false, -1},  // no bridge context
      {107, R"({"id":"nobody"})", true, -1},
      {111, R"({"id":"nobody"})", true, 0},  // bring to top: always 0
      {113, R"({"id":"nobody","minwidth":321,"minheight":123})", true, 0},
      {116, R"({"skinName":"blue"})", false, 0},
      {117, R"({})", true, 0},  // not a window operation
  };
  for (const Case& c : cases) {
    // A null optional means there is no bridge context, and command 101 then returns -1 even for a
    // real id.
    EXPECT_EQ(Run(c.code, c.param, c.with_context ? CefWndCommands::Sender(sender) : std::nullopt), c.expected)
        << c.code << " " << c.param;
  }
  // Set minimum size fell back to the sender; the skin went to the skins.
  EXPECT_EQ(registry().Find("sender")->min_width(), 321);
  EXPECT_EQ(registry().Find("sender")->min_height(), 123);
  EXPECT_EQ(skins, std::vector<std::string>{"blue"});
  EXPECT_FALSE(platform::IsIconic(other));
}

TEST_F(WindowCommands, EmptyIdNamesTheSenderAndAGoneSenderNothing) {
  // With no id, 101 minimises the sender only; 107 with an empty id then restores the sender and
  // brings it to the foreground.
  EXPECT_EQ(Run(101, R"({})"), 0);
  EXPECT_TRUE(platform::IsIconic(sender));
  EXPECT_FALSE(platform::IsIconic(other));
  EXPECT_EQ(Run(107, R"({"id":""})"), 0);
  EXPECT_FALSE(platform::IsIconic(sender));
  EXPECT_EQ(platform::GetForegroundWindow(), sender);
  // A sender whose handle is null leaves the empty id naming nothing, so the command fails with
  // -1.
  EXPECT_EQ(Run(101, R"({})", CefWndCommands::Sender(nullptr)), -1);
}

// Width held to 32767 and height to 0 give top (1080-0)/2 = 540, and the missing left centres on
// half of 1920-32767. That comes out as -15424 here, one below the -15423 of the registry's
// placement.
TEST_F(WindowCommands, PlacementNumbersAreHeldToWhatAWindowCanHaveBeforeAnySum) {
  // The primary screen is 1920 x 1080; extents go to 0..32767, positions
  // to +-32767, and the centring shift works on the held values.
  EXPECT_EQ(CefWndCommands::ReadPlacement(ParseJson(R"({"top":"center","width":2147483647,"height":-2147483648})")),
            (RECT{-15424, 540, 17343, 540}));
  // Left and top hold to 32767 and -32767, and adding width 10 and height 10 to the held values
  // gives 32777 and -32757, which go past the hold.
  EXPECT_EQ(CefWndCommands::ReadPlacement(ParseJson(R"({"left":2147483647,"top":-2147483648,"width":10,"height":10})")),
            (RECT{32767, -32767, 32777, -32757}));
}

TEST_F(WindowCommands, MoveFlashTitleTopmostAndBringToTop) {
  // Move sets exactly the rectangle given.
  EXPECT_EQ(Run(108, R"({"id":"other","left":10,"top":20,"width":500,"height":250})"), 0);
  EXPECT_EQ(WindowRect(other), (RECT{10, 20, 510, 270}));
  // Without "left" the window is centred on the primary screen (1920 x
  // 1080, not the work area); "top":"center" likewise.
  EXPECT_EQ(Run(108, R"({"id":"other","top":"center","width":500,"height":250})"), 0);
  // (1920-500)/2 = 710 and (1080-250)/2 = 415: the primary screen's 1080 is used, not the work
  // area's 1040.
  EXPECT_EQ(WindowRect(other), (RECT{710, 415, 1210, 665}));

  EXPECT_EQ(Run(109, R"({"id":"other"})"), 0);
  // Flash asks the window to flash 4 times.
  EXPECT_EQ(sim.backend().record(other)->last_flash_count, 4u);

  EXPECT_EQ(Run(112, R"({"id":"other","title":"hello"})"), 0);
  EXPECT_EQ(platform::GetWindowText(other), "hello");
  // A non-string title resets the text to the default "veltrion" instead of keeping "hello".
  EXPECT_EQ(Run(112, R"({"id":"other","title":7})"), 0);
  EXPECT_EQ(platform::GetWindowText(other), "veltrion");

  EXPECT_EQ(Run(114, R"({"id":"other","topmost":true})"), 0);
  EXPECT_TRUE(platform::IsTopmost(other));
  // Without "topmost" the flag is cleared, not left as it was.
  EXPECT_EQ(Run(114, R"({"id":"other"})"), 0);
  EXPECT_FALSE(platform::IsTopmost(other));

  platform::ShowWindow(other, SW_HIDE);
  platform::SetForegroundWindow(sender);
  // Bring to top shows the hidden window and makes it topmost without taking the foreground from
  // sender or moving it.
  EXPECT_EQ(Run(111, R"({"id":"other"})"), 0);
  EXPECT_TRUE(platform::IsTopmost(other));
  EXPECT_TRUE(platform::IsWindowVisible(other));
  EXPECT_EQ(platform::GetForegroundWindow(), sender);
  EXPECT_EQ(WindowRect(other), (RECT{710, 415, 1210, 665}));
}

TEST_F(WindowCommands, CloseParentClosesAModalWindowAndItsOwnerEnabledAgainFirst) {
  HWND modal = Create(R"({"id":"modal","modal":true,"width":200,"height":100})", other);
  ASSERT_FALSE(platform::IsWindowEnabled(other));
  // Called directly, without the pumping helper, so the queued messages can be stepped one at a
  // time.
  EXPECT_EQ(CefWndCommands::Run(104, ParseJson(R"({"id":"modal","closeparent":true})"), modal, {}), 0);
  // The modal window's close runs first and enables the owner ...
  MSG msg;
  // The first message queued for the modal window is its own close.
  ASSERT_TRUE(platform::PeekMessage(&msg, modal, platform::PM_REMOVE));
  platform::DispatchMessage(&msg);
  EXPECT_FALSE(platform::IsWindow(modal));
  EXPECT_TRUE(platform::IsWindow(other));
  EXPECT_TRUE(platform::IsWindowEnabled(other));
  // ... then the owner's own close.
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(other));
  // The modal window and its owner have both left the map, so only sender remains.
  EXPECT_EQ(registry().Ids(), std::vector<std::string>{"sender"});
}

TEST_F(WindowCommands, MaximiseOnlyTogglesResizableWindows) {
  // other was made without "resize", so 102 returns 0 but leaves it unmaximised.
  EXPECT_EQ(Run(102, R"({"id":"other"})"), 0);
  EXPECT_FALSE(platform::IsZoomed(other));
  HWND big = Create(R"({"id":"big","resize":true,"width":400,"height":300})");
  EXPECT_EQ(Run(102, R"({"id":"big"})"), 0);
  EXPECT_TRUE(platform::IsZoomed(big));
}

// Show after minimise brings the window back where it was, maximised
// again when it was maximised before: never a "shown" window left iconic.
TEST_F(WindowCommands, ShowRestoresAMinimisedWindowAsItWas) {
  RECT before;
  platform::GetWindowRect(other, &before);
  for (bool maximised : {false, true}) {
    if (maximised) platform::ShowWindow(other, SW_MAXIMIZE);
    EXPECT_EQ(Run(101, R"({"id":"other"})"), 0);
    ASSERT_TRUE(platform::IsIconic(other));
    // 106 on a minimised window restores it, maximised again on the pass where it was maximised
    // before.
    EXPECT_EQ(Run(106, R"({"id":"other"})"), 0);
    EXPECT_FALSE(platform::IsIconic(other)) << maximised;
    EXPECT_TRUE(platform::IsWindowVisible(other));
    EXPECT_EQ(platform::IsZoomed(other), maximised);
  }
  platform::ShowWindow(other, SW_RESTORE);
  RECT after;
  platform::GetWindowRect(other, &after);
  // After both passes and a restore, the rectangle matches the one from before the first minimise.
  EXPECT_EQ(after, before);
}

TEST_F(WindowCommands, MessageBoxWindowsAreShownAndHiddenInPlaceWithoutActivation) {
  HWND box = Create(R"({"id":"box","title":"消息盒子","width":300,"height":200,"left":5,"top":5})");
  platform::SetForegroundWindow(sender);
  // For this window, 105 with hideFlag hides it, moves it to the given rectangle and makes it
  // topmost, all without activating it.
  EXPECT_EQ(Run(105, R"({"hideFlag":true,"left":1500,"top":700,"width":320,"height":240})", box), 0);
  EXPECT_FALSE(platform::IsWindowVisible(box));
  EXPECT_EQ(WindowRect(box), (RECT{1500, 700, 1820, 940}));
  EXPECT_TRUE(platform::IsTopmost(box));

  // 106 with showMsgBox shows it at the new rectangle and leaves sender in the foreground.
  EXPECT_EQ(Run(106, R"({"showMsgBox":true,"left":1400,"top":600,"width":320,"height":240})", box), 0);
  EXPECT_TRUE(platform::IsWindowVisible(box));
  EXPECT_EQ(WindowRect(box), (RECT{1400, 600, 1720, 840}));
  EXPECT_EQ(platform::GetForegroundWindow(), sender);

  // Without the flag it is a plain hide, leaving the rectangle alone.
  EXPECT_EQ(Run(105, R"({"hideFlag":false,"left":0,"top":0,"width":10,"height":10})", box), 0);
  EXPECT_FALSE(platform::IsWindowVisible(box));
  EXPECT_EQ(WindowRect(box), (RECT{1400, 600, 1720, 840}));

  // Any other window gets a plain show, whatever the flags.
  platform::ShowWindow(other, SW_HIDE);
  EXPECT_EQ(Run(106, R"({"id":"other","showMsgBox":true,"left":0,"top":0,"width":10,"height":10})"), 0);
  EXPECT_TRUE(platform::IsWindowVisible(other));
  EXPECT_EQ(WindowRect(other), (RECT{600, 100, 1000, 400}));
}

TEST_F(WindowCommands, DragHandsTheCapturedButtonToTheMoveLoopOncePerPosition) {
  // The drag is tied to the cursor position, so a second drag at an unchanged position is not
  // started.
  sim.backend().mouseMove({150, 110});
  platform::SetCapture(sender);
  // With sender holding capture, 103 starts one move drag, and capture is released.
  EXPECT_EQ(Run(103, R"({})"), 0);
  EXPECT_EQ(sim.backend().record(sender)->move_drags, 1);
  EXPECT_EQ(platform::GetCapture(), nullptr);
  // The same position again: ignored.
  platform::SetCapture(sender);
  EXPECT_EQ(Run(103, R"({})"), 0);
  EXPECT_EQ(sim.backend().record(sender)->move_drags, 1);
  // Nothing captured: nothing to drag.
  platform::ReleaseCapture();
  sim.backend().mouseMove({160, 120});
  // A new position with nothing captured starts no drag.
  EXPECT_EQ(Run(103, R"({})"), 0);
  EXPECT_EQ(sim.backend().record(sender)->move_drags, 1);
}

}  // namespace
}  // namespace vt::test
