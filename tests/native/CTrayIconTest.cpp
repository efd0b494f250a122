// The notification-area icon on the sim desktop: the virtual clock drives
// its timers, the sim tray records what it shows, the sim render port the
// menu it pops up.
#include "native/CTrayIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/BrowserWindowFixture.h"
#include "native/TrayIconArt.h"
#include "native/toolkit/UiToolkit.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimRenderPort.h"
#include "platform/sim/SimTrayIcon.h"

namespace vt::test {
namespace {

using Event = std::pair<std::string, std::string>;

// Stands in for the tray's host: every SendEvent is kept in order as a name and argument pair,
// About requests are counted and each update-window size is recorded, so tests can read back
// exactly what the tray asked for.
class RecordingTrayHost : public TrayIconHost {
 public:
  bool SendEvent(const std::string& name, const std::string& argument) override {
    events.emplace_back(name, argument);
    // The return value tells the tray whether a start page took the event; no test here changes it
    // from true.
    return has_start_page;
  }
  void ShowAbout() override { ++about_requests; }
  void ShowUpdateWindow(std::uintptr_t size) override { update_windows.push_back(size); }

  bool has_start_page = true;
  std::vector<Event> events;
  int about_requests = 0;
  std::vector<std::uintptr_t> update_windows;
};

// Window services whose RestoreBlockedWindow answer each test sets; the quit cases show that a
// true answer leaves neither a quit nor a restart, while the menu's page event is still sent.
class TrayWindowServices : public RecordingWindowServices {
 public:
  bool RestoreBlockedWindow() override { return window_blocked; }
  void RequestQuitAndRestart() override { ++restart_requests; }
  bool window_blocked = false;
  int restart_requests = 0;
};

class TrayIconTest : public BrowserWindowFixture {
 protected:
  // The base fixture comes up first, then the doubles are installed as the process-wide services
  // the tray reaches, and the host is attached before any test calls Create.
  void SetUp() override {
    BrowserWindowFixture::SetUp();
    WindowServices::Install(&tray_services);
    native::UiToolkit::Install(&toolkit);
    platform::TrayIcon::Install(&shell);
    tray().SetHost(host);
  }
  // CTrayIcon is one instance for the whole process, so its icon, host and signed-in flag would
  // carry into the next test; they are reset before the doubles they point to are uninstalled, the
  // reverse of SetUp.
  void TearDown() override {
    tray().Destroy();
    tray().SetHost(nullptr);
    tray().SetSignedIn(false);
    platform::TrayIcon::Install(nullptr);
    native::UiToolkit::Install(nullptr);
    BrowserWindowFixture::TearDown();
  }

  static CTrayIcon& tray() { return CTrayIcon::Instance(); }

  // What the tray shows now: the drawn state, -1 for a blank icon.
  int shownState() const {
    // Reads the entry the sim tray holds, so callers need a created icon; a null image means the
    // icon is shown blank.
    const auto& image = shell.entry()->image;
    if (!image) return -1;
    // Matches the shown pixels against freshly drawn art for each state the tray uses; an image
    // that matches none of them yields -2, which no expectation accepts.
    for (int state : {CTrayIcon::kNormalState, CTrayIcon::kBlinkState, CTrayIcon::kGreyState}) {
      if (image->argb == native::TrayIconArt::Draw(state)->argb) return state;
    }
    return -2;
  }
  std::string shownTip() const { return shell.entry()->tooltip; }

  // A failed press stops only this helper, not the calling test; running until idle lets the tray
  // handle the message, and whatever it posts, before the test checks anything.
  void press(UINT mouse_message) {
    ASSERT_TRUE(shell.Press(mouse_message));
    sim.runUntilIdle();
  }

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : host->events) names.push_back(event.first);
    return names;
  }

  // The port is declared before the toolkit because the toolkit is built on it and members are
  // constructed in declaration order.
  platform::sim::SimRenderPort port;
  native::UiToolkit toolkit{port};
  platform::sim::SimTrayIcon shell;
  TrayWindowServices tray_services;
  // Shared, so the tray can hold the host while the test keeps reading what it recorded.
  std::shared_ptr<RecordingTrayHost> host = std::make_shared<RecordingTrayHost>();
};

TEST_F(TrayIconTest, CreatingTwiceAddsOneNormalIconWithTheTip) {
  ASSERT_TRUE(tray().Create());
  // A second Create on a live icon succeeds without adding a second entry.
  ASSERT_TRUE(tray().Create());
  EXPECT_EQ(shell.add_count(), 1);
  ASSERT_TRUE(shell.entry());
  EXPECT_EQ(shownState(), CTrayIcon::kNormalState);
  EXPECT_EQ(shownTip(), "Veltrion");
  EXPECT_EQ(shell.entry()->window, tray().hwnd());
}

TEST_F(TrayIconTest, TheIconsAreDistinctAndVisible) {
  const auto normal = native::TrayIconArt::Draw(0), blink = native::TrayIconArt::Draw(1),
             grey = native::TrayIconArt::Draw(4);
  ASSERT_TRUE(normal && blink && grey);
  // A state with no art gives a null image rather than a fallback icon.
  EXPECT_EQ(native::TrayIconArt::Draw(2), nullptr);
  EXPECT_NE(normal->argb, blink->argb);
  EXPECT_NE(normal->argb, grey->argb);
  // The centre row crosses the badge colour: most of it is opaque.
  const int mid = native::TrayIconArt::kSize / 2;
  // The art is row-major, kSize by kSize, so this index is the pixel four columns into the centre
  // row; the alpha sits in the top 8 bits, as the corner check reads it.
  EXPECT_EQ(normal->argb[mid * native::TrayIconArt::kSize + 4], native::TrayIconArt::kNormalColour);
  EXPECT_EQ(normal->argb[0] >> 24, 0u);  // transparent corner
}

TEST_F(TrayIconTest, BlinkingAlternatesEveryHalfSecondWithAnEmptyTipUntilCountZero) {
  ASSERT_TRUE(tray().Create());
  // The blink art shows at once and the tooltip is emptied while blinking.
  tray().Blink(3);
  EXPECT_EQ(shownTip(), "");
  EXPECT_EQ(shownState(), CTrayIcon::kBlinkState);
  std::vector<int> seen;
  // Sampling every 500 ms reads blink, blank, blink, blank at 500, 1000, 1500 and 2000 ms; the
  // fourth sample is still blank, so the blink goes on past three ticks and only Blink(0) ends it.
  for (int tick = 0; tick < 4; ++tick) {
    sim.advance(500);
    seen.push_back(shownState());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, -1, 1, -1}));
  // Count zero stops the blink and restores the normal art and the tip; the 2000 ms after it show
  // no timer is left to flip the icon.
  tray().Blink(0);
  EXPECT_EQ(shownState(), CTrayIcon::kNormalState);
  EXPECT_EQ(shownTip(), "Veltrion");
  sim.advance(2000);
  EXPECT_EQ(shownState(), CTrayIcon::kNormalState);
}

TEST_F(TrayIconTest, AClickStopsBlinkingButKeepsTheBlinkIconAndActivates) {
  // Each click kind runs on its own icon, created and destroyed within the iteration, because the
  // tray instance is shared.
  for (UINT click : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
    SCOPED_TRACE(click);
    ASSERT_TRUE(tray().Create());
    tray().Blink(1);
    sim.advance(1000);  // caught on the blank phase
    host->events.clear();
    press(click);
    // The click reaches the host as a single activate event.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"msg_onactivate"}));
    // The blank phase is replaced by the blink art and stays for 3000 ms, so the click stops the
    // timer without resetting the state; only Blink(0) brings the normal art back.
    EXPECT_EQ(shownState(), CTrayIcon::kBlinkState);
    sim.advance(3000);
    EXPECT_EQ(shownState(), CTrayIcon::kBlinkState);
    EXPECT_FALSE(tray().blinking());
    tray().Blink(0);
    EXPECT_EQ(shownState(), CTrayIcon::kNormalState);
    tray().Destroy();
  }
}

TEST_F(TrayIconTest, GreyAndBlinkFollowEachOther) {
  enum Op { kBlink3, kBlink0, kGreyOn, kGreyOff };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    int state;
    const char* tip;
    bool blinking;
  };
  const Case cases[] = {
      {"grey while blinking stops it", {kBlink3, kGreyOn}, 4, "Veltrion", false},
      {"grey off after grey is normal", {kBlink3, kGreyOn, kGreyOff}, 0, "Veltrion", false},
      {"grey off leaves blinking alone", {kBlink3, kGreyOff}, 1, "", true},
      {"blinking starts from grey", {kGreyOn, kBlink3}, 1, "", true},
      {"count zero ends grey", {kGreyOn, kBlink0}, 0, "Veltrion", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a newly created icon and destroys it at the end, so no state carries
    // over between cases.
    ASSERT_TRUE(tray().Create());
    for (Op op : c.ops) {
      if (op == kBlink3) tray().Blink(3);
      if (op == kBlink0) tray().Blink(0);
      if (op == kGreyOn) tray().SetGray(true);
      if (op == kGreyOff) tray().SetGray(false);
    }
    sim.advance(1000);  // a running blink would be on its blank phase now
    // A running blink is blank at 1000 ms, so the shown image is -1 while current_state still
    // reports the blink state; a stopped one shows its state's art.
    EXPECT_EQ(shownState(), c.blinking ? -1 : c.state);
    EXPECT_EQ(tray().current_state(), c.state);
    EXPECT_EQ(shownTip(), c.tip);
    EXPECT_EQ(tray().blinking(), c.blinking);
    tray().Destroy();
  }
}

TEST_F(TrayIconTest, HoverIsReportedOnceAndLeaveWhenThePointerMovedAway) {
  ASSERT_TRUE(tray().Create());
  // The mouse-move messages carry no position: the tray's later checks read the pointer from the
  // cursor position set here, which is how moving the cursor alone, with no message, brings the
  // leave.
  platform::SetCursorPos(1900, 1060);
  press(WM_MOUSEMOVE);
  // A second move while the pointer is already over the icon adds no second hover.
  press(WM_MOUSEMOVE);
  sim.advance(3000);  // the pointer rests on the icon
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"msg_tray_onmousehover"}));
  platform::SetCursorPos(800, 500);
  sim.advance(1000);
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"msg_tray_onmousehover", "msg_tray_onmouseleave"}));
  // Recording is armed again: the new resting place counts.
  platform::SetCursorPos(1880, 1060);
  press(WM_MOUSEMOVE);
  sim.advance(2000);
  EXPECT_EQ(eventNames().size(), 3u);
  EXPECT_EQ(eventNames().back(), "msg_tray_onmousehover");
}

TEST_F(TrayIconTest, TheMenuOffersThePanelAndAccountOnlyAfterSignIn) {
  struct Case {
    bool signed_in;
    std::vector<int> ids;
  };
  // Signed out, the menu holds ids 1 and 2; signing in adds 4 at the top and 3 between them.
  const Case cases[] = {{false, {1, 2}}, {true, {4, 1, 3, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signed_in);
    ASSERT_TRUE(tray().Create());
    tray().SetSignedIn(c.signed_in);
    host->events.clear();
    press(WM_RBUTTONUP);
    // Opening the menu on right-button-up reports a leave first, even though no hover was reported
    // before it.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"msg_tray_onmouseleave"}));
    const auto menu = port.openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->owner, tray().hwnd());
    std::vector<int> ids;
    for (const auto& item : menu->menu.items) ids.push_back(item.id);
    EXPECT_EQ(ids, c.ids);
    // The menu is dismissed before Destroy so the next case opens its own.
    port.dismissMenu();
    tray().Destroy();
  }
}

// The running-uploads question is the orderly quit's own (tested with it):
// the tray only asks for the quit, or for the quit and restart.
TEST_F(TrayIconTest, QuitAndSwitchAccountTellThePagesThenQuitOrRestartASecondLater) {
  struct Case {
    int command;
    const char* event;
    bool window_blocked;
    int quits;
    int restarts;
  };
  // In the blocked rows the page event is still sent, but the delayed step ends with neither a
  // quit nor a restart.
  const Case cases[] = {
      {CTrayIcon::kQuitCommand, "msg_tray_quit_app", false, 1, 0},
      {CTrayIcon::kSwitchAccountCommand, "msg_tray_logout", false, 0, 1},
      {CTrayIcon::kQuitCommand, "msg_tray_quit_app", true, 0, 0},
      {CTrayIcon::kSwitchAccountCommand, "msg_tray_logout", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ASSERT_TRUE(tray().Create());
    tray().SetSignedIn(true);
    host->events.clear();
    // The services outlive each case, so their counters are zeroed by hand.
    tray_services.quit_requests = 0;
    tray_services.restart_requests = 0;
    tray_services.window_blocked = c.window_blocked;
    press(WM_RBUTTONUP);
    ASSERT_TRUE(port.chooseMenuItem(c.command));
    sim.runUntilIdle();
    // Only the last event is checked because the right-button press reports a leave before it.
    EXPECT_EQ(eventNames().back(), c.event);
    // Nothing at 999 ms, the request at exactly 1000 ms and the same counts 5000 ms later show a
    // single one-shot delay.
    sim.advance(999);
    EXPECT_EQ(tray_services.quit_requests + tray_services.restart_requests, 0);
    sim.advance(1);
    EXPECT_EQ(tray_services.quit_requests, c.quits);
    EXPECT_EQ(tray_services.restart_requests, c.restarts);
    sim.advance(5000);  // once only
    EXPECT_EQ(tray_services.quit_requests, c.quits);
    EXPECT_EQ(tray_services.restart_requests, c.restarts);
    tray().Destroy();
  }
}

TEST_F(TrayIconTest, ThePanelAndTheAboutWindowComeFromTheMenu) {
  HWND main = Create(R"({"id":"main","width":400,"height":300})");
  ASSERT_TRUE(tray().Create());
  tray().SetSignedIn(true);
  // Hidden first, so the command has to both show the panel and bring it to the foreground.
  platform::ShowWindow(main, SW_HIDE);
  press(WM_RBUTTONUP);
  ASSERT_TRUE(port.chooseMenuItem(CTrayIcon::kShowPanelCommand));
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindowVisible(main));
  EXPECT_EQ(platform::GetForegroundWindow(), main);
  press(WM_RBUTTONUP);
  ASSERT_TRUE(port.chooseMenuItem(CTrayIcon::kAboutCommand));
  sim.runUntilIdle();
  EXPECT_EQ(host->about_requests, 1);
}

TEST_F(TrayIconTest, AClickSlidesAnAutoHiddenMainPanelBack) {
  // The pointer is parked away from where the panel will sit, so the auto-hide watch finds no
  // hover and hides it.
  sim.backend().mouseMove({1000, 800});
  HWND main = Create(R"({"id":"main","width":400,"height":300,"left":100,"top":0,"autohide":true})");
  // 250 ms in all: one 100 ms watch tick plus ten 15 ms slide steps.
  sim.advance(100 + 10 * 15);  // the watch tick and the slide up
  ASSERT_TRUE(registry().Find("main")->auto_hide().hidden());
  ASSERT_TRUE(tray().Create());
  press(WM_LBUTTONDOWN);
  // Nine 15 ms steps, 135 ms after the click, the panel's top is back at 0.
  sim.advance(9 * 15);
  EXPECT_EQ(WindowRect(main).top, 0);
}

TEST_F(TrayIconTest, ClosingTheMainPanelHidesItOnlyWhenTheIconIsDocked) {
  struct Case {
    const char* name;
    bool create_tray;
    bool host_present;
    bool hidden;
  };
  // Only a created icon with the shell's tray host present hides the panel; in the other two rows
  // WM_CLOSE asks for a quit instead.
  const Case cases[] = {
      {"docked icon", true, true, true},
      {"no tray host", true, false, false},
      {"no icon", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND main = Create(R"({"id":"main","width":400,"height":300})");
    shell.set_host_present(c.host_present);
    if (c.create_tray) {
      ASSERT_TRUE(tray().Create());
    }
    tray_services.quit_requests = 0;
    platform::PostMessage(main, WM_CLOSE, 0, 0);
    sim.runUntilIdle();
    EXPECT_EQ(tray_services.quit_requests, c.hidden ? 0 : 1);
    // In every row the window survives WM_CLOSE; without a docked icon it stays visible and only
    // the quit is requested.
    EXPECT_TRUE(platform::IsWindow(main));
    EXPECT_EQ(platform::IsWindowVisible(main), !c.hidden);
    // The tray and all registered windows are cleared before the next row creates "main" again.
    tray().Destroy();
    registry().CloseAll();
    sim.runUntilIdle();
  }
}

TEST_F(TrayIconTest, TheShellLosingTheIconGetsItBackWithinFiveSeconds) {
  ASSERT_TRUE(tray().Create());
  tray().SetGray(true);
  // The entry disappears as if the shell dropped it; the tray puts it back at exactly 5000 ms,
  // still with the grey art.
  shell.LoseEntry();
  sim.advance(4999);
  EXPECT_FALSE(shell.entry());
  sim.advance(1);
  ASSERT_TRUE(shell.entry());
  EXPECT_EQ(shownState(), CTrayIcon::kGreyState);
}

// The update engine's threads tell the tray about a ready package; only a
// package with a size brings up the update window. (Other programs reach
// the pages through the instance window: see the start-up's tests.)
TEST_F(TrayIconTest, AReadyPackageFromAnotherThreadBringsUpTheUpdateWindow) {
  // Before Create there is nothing to post to, so the call fails.
  EXPECT_FALSE(tray().PostPackageReady(4096));  // no tray yet: nobody to tell
  ASSERT_TRUE(tray().Create());
  // From a separate thread, size 0 is refused and size 4096 accepted.
  std::thread engine([] {
    EXPECT_FALSE(tray().PostPackageReady(0));
    EXPECT_TRUE(tray().PostPackageReady(4096));
  });
  engine.join();
  // The posted notice is handled only when the sim runs the loop on this thread; it reaches
  // ShowUpdateWindow with its size and sends no page event.
  sim.runUntilIdle();
  EXPECT_EQ(host->update_windows, (std::vector<std::uintptr_t>{4096}));
  EXPECT_TRUE(host->events.empty());
}

TEST_F(TrayIconTest, DestroyRemovesTheIconAndStopsItsTimers) {
  ASSERT_TRUE(tray().Create());
  HWND hwnd = tray().hwnd();
  tray().Blink(2);
  // Destroy on a blinking icon removes the entry and the window and clears the created flag.
  tray().Destroy();
  EXPECT_FALSE(shell.entry());
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_FALSE(tray().created());
  sim.advance(10000);  // no timer brings it back
  EXPECT_FALSE(shell.entry());
  // It can be created again, fresh.
  ASSERT_TRUE(tray().Create());
  // The new icon starts in the normal state with its tip, not in the blink the old one had.
  EXPECT_EQ(shownState(), CTrayIcon::kNormalState);
  EXPECT_EQ(shownTip(), "Veltrion");
}

}  // namespace
}  // namespace vt::test
