/*
 * Exercises the window registry, reached through registry(), on the simulated desktop of
 * BrowserWindowFixture. create_cef_wnd turns a JSON description into a registered window. The
 * tests check the id map, placement, the reserved ids such as main and chatDialog, renames, the
 * closing calls and reads from a second thread. Closes and other posted work finish only when
 * sim.runUntilIdle() runs, so tests pump before checking windows. The work area is 1920 x 1040,
 * and the expected rectangles below are derived from it.
 */
#include <atomic>
#include <thread>

#include "BrowserWindowFixture.h"
#include "browser/CCefWindow.h"
#include "core/UserFolders.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

using Registry = BrowserWindowFixture;

TEST_F(Registry, EmptyDescriptionMakesAVisibleUntitledWindowWithGeneratedIdsAndShadow) {
  // An empty object still succeeds with 0, and each window without an id gets the next generated
  // id, so two calls give ids ending 001024 and 001025.
  ASSERT_EQ(registry().create_cef_wnd(nullptr, Json::Value(Json::objectValue)), 0);
  ASSERT_EQ(registry().create_cef_wnd(nullptr, Json::Value(Json::objectValue)), 0);
  sim.runUntilIdle();
  EXPECT_EQ(registry().Ids(), (std::vector<std::string>{"Cef__Wnd_001024", "Cef__Wnd_001025"}));
  CCefWindow* first = registry().Find("Cef__Wnd_001024");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(platform::IsWindowVisible(first->hwnd()));
  // With no width, height, left or top the rectangle is all zero, yet the window is still shown.
  EXPECT_EQ(WindowRect(first->hwnd()), (RECT{0, 0, 0, 0}));
  EXPECT_EQ(platform::GetWindowText(first->hwnd()), "veltrion");
  ASSERT_NE(first->shadow(), nullptr);
  // The shadow is a separate window owned by the browser window it belongs to.
  EXPECT_EQ(platform::GetOwner(first->shadow()->hwnd()), first->hwnd());
  // The maximum size equals the work area, 1920 x 1040.
  EXPECT_EQ(first->max_width(), 1920);
  EXPECT_EQ(first->max_height(), 1040);
}

TEST_F(Registry, DuplicateIdCreatesNothingAndLeavesTheFirstWindowAlone) {
  HWND first = Create(R"({"id":"x","title":"first","width":300,"height":200})");
  // A second description with a taken id still answers 0, but it neither creates a window nor
  // changes the title or rectangle of the window holding the id.
  EXPECT_EQ(registry().create_cef_wnd(nullptr, ParseJson(R"({"id":"x","title":"second","left":50})")), 0);
  sim.runUntilIdle();
  EXPECT_EQ(registry().FindHandle("x"), first);
  EXPECT_EQ(platform::GetWindowText(first), "first");
  EXPECT_EQ(WindowRect(first), (RECT{0, 0, 300, 200}));
  EXPECT_EQ(registry().Ids().size(), 1u);
}

TEST_F(Registry, RefusesNonObjectsAndWorksOnlyWhileTheManagerWindowLives) {
  // Arrays and strings are refused with -1; only a JSON object is taken as a description.
  EXPECT_EQ(registry().create_cef_wnd(nullptr, ParseJson(R"([{"id":"x"}])")), -1);
  EXPECT_EQ(registry().create_cef_wnd(nullptr, ParseJson(R"("x")")), -1);
  registry().DestroyManagerWindow();
  EXPECT_EQ(registry().get_cef_wnd_mgr_wnd(), nullptr);
  // Once the hidden manager window is gone, creation fails with -1 even for a valid object.
  EXPECT_EQ(registry().create_cef_wnd(nullptr, ParseJson(R"({"id":"x"})")), -1);
  EXPECT_TRUE(registry().Ids().empty());
}

TEST_F(Registry, PlacementFollowsTheDescriptionAndTheOffScreenRule) {
  // A window is re-centred in the work area when less than a fifth of its width or height stays on
  // screen. At width 1000 and left -800, 200 pixels remain, exactly a fifth, so it stays. At -801
  // it moves to (1920-1000)/2 = 460 and (1040-100)/2 = 470.
  struct Case {
    const char* description;
    RECT expected;
  };
  // Width 2147483647 is held to 32767, so at left 1 only 1919 pixels are on screen and the window
  // is re-centred to (1920-32767)/2 = -15423 and (1040-10)/2 = 515. Height -2147483648 holds to 0,
  // so centring gives (1040-0)/2 = 520.
  const Case cases[] = {
      // "center" uses the work area (1920 x 1040); other strings count as 0.
      {R"({"width":300,"height":400,"top":"center"})", {0, 320, 300, 720}},
      {R"({"width":300,"height":400,"top":"middle","left":"center"})", {810, 0, 1110, 400}},
      // Whole numbers count in either notation; a quoted number does not.
      {R"({"width":400.0,"height":"300","left":10})", {10, 0, 410, 0}},
      // Less than a fifth left on screen: re-centred.
      {R"({"width":1000,"height":100,"left":-800})", {-800, 0, 200, 100}},
      {R"({"width":1000,"height":100,"left":-801})", {460, 470, 1460, 570}},
      {R"({"width":1000,"height":100,"top":-80})", {0, -80, 1000, 20}},
      {R"({"width":1000,"height":100,"top":-81})", {460, 470, 1460, 570}},
      {R"({"width":1000,"height":100,"left":1720})", {1720, 0, 2720, 100}},
      {R"({"width":1000,"height":100,"left":1721})", {460, 470, 1460, 570}},
      {R"({"width":1000,"height":100,"top":1020})", {0, 1020, 1000, 1120}},
      {R"({"width":1000,"height":100,"top":1021})", {460, 470, 1460, 570}},
      // Page numbers at the ends of the 32-bit range: extents are held to
      // 0..32767 and positions to +-32767 before any sum.
      {R"({"width":2147483647,"height":10,"left":1})", {-15423, 515, 17344, 525}},
      {R"({"width":2147483647,"height":-2147483648,"left":"center","top":"center"})", {-15423, 520, 17344, 520}},
      {R"({"width":100,"height":100,"left":-2147483648,"top":2147483647})", {910, 470, 1010, 570}},
      {R"({"width":-50,"height":-50})", {0, 0, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "w" + std::to_string(n++);
    Json::Value description = ParseJson(c.description);
    description["id"] = id;
    // Every case must create its own window; the description is streamed with a failing rectangle
    // so the case can be identified.
    ASSERT_EQ(registry().create_cef_wnd(nullptr, description), 0);
    EXPECT_EQ(WindowRect(registry().FindHandle(id)), c.expected) << c.description;
  }
}

TEST_F(Registry, ChatDialogWithoutRememberedSizeTakesTheGoldenShareOfTheWorkArea) {
  // For chatDialog with no remembered size, the given left, top, width and height are ignored. A
  // 0.618 share of 1920 x 1040 truncates to 1186 x 642, centred at (1920-1186)/2 = 367 and
  // (1040-642)/2 = 199.
  HWND chat = Create(R"({"id":"chatDialog","left":5,"top":5,"width":10,"height":10})");
  EXPECT_EQ(WindowRect(chat), (RECT{367, 199, 367 + 1186, 199 + 642}));
  // The chat window's rectangle is also kept as the last chat rectangle, and the window has a
  // maximise box.
  EXPECT_EQ(registry().GetLastChatRect(), WindowRect(chat));
  EXPECT_TRUE(platform::GetWindowStyle(chat) & WS_MAXIMIZEBOX);
}

TEST_F(Registry, ClosingTheChatWindowRemembersItsSizeForTheNextOne) {
  services.account_id = "acct";
  writeFile(UserFolders::SettingsPath("acct"), R"({"autoHide":"false"})");
  HWND chat = Create(R"({"id":"chatDialog"})");
  // Only the size survives the close: the window moved to 100,100 at 900 x 500 comes back centred
  // at (1920-900)/2 = 510 and (1040-500)/2 = 270.
  platform::MoveWindow(chat, 100, 100, 900, 500);
  platform::PostMessage(chat, WM_CLOSE, 100, 0);
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(chat));
  // Closing the chat window hands its handle to the upload check exactly once and removes its id
  // from the map.
  EXPECT_EQ(services.upload_checks, std::vector<HWND>{chat});
  EXPECT_EQ(registry().FindHandle("chatDialog"), nullptr);

  HWND again = Create(R"({"id":"chatDialog"})");
  EXPECT_EQ(WindowRect(again), (RECT{510, 270, 1410, 770}));
}

TEST_F(Registry, MainIsOwnedByTheManagerAndModalWindowsDisableTheirOwnerWhileTheyLive) {
  HWND main = Create(R"({"id":"main","width":800,"height":600})");
  // main is owned by the hidden manager window, and that window stays invisible.
  EXPECT_EQ(platform::GetOwner(main), registry().get_cef_wnd_mgr_wnd());
  EXPECT_FALSE(platform::IsWindowVisible(registry().get_cef_wnd_mgr_wnd()));

  // A modal window takes the passed window as owner and disables it until its own close enables it
  // again.
  HWND child = Create(R"({"id":"child","modal":true,"width":300,"height":200})", main);
  EXPECT_EQ(platform::GetOwner(child), main);
  EXPECT_FALSE(platform::IsWindowEnabled(main));
  platform::PostMessage(child, WM_CLOSE, 100, 0);
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindowEnabled(main));
}

// The window that held the new id is closed: left alive outside the map, no
// page could reach it and the quit (close all) would never see it go.
TEST_F(Registry, RenameMovesTheWindowAndClosesTheOneThatHeldTheNewId) {
  HWND x = Create(R"({"id":"x"})");
  HWND y = Create(R"({"id":"y"})");
  EXPECT_FALSE(registry().Rename("nobody", "z"));
  // Rename answers false for an unknown old id and true otherwise. It moves the window to the new
  // key and updates the window's own id.
  ASSERT_TRUE(registry().Rename("x", "y"));
  EXPECT_EQ(registry().FindHandle("x"), nullptr);
  EXPECT_EQ(registry().FindHandle("y"), x);
  EXPECT_EQ(registry().Find("y")->id(), "y");
  sim.runUntilIdle();
  // The displaced window y closes only when the queue runs, and its going must not remove the "y"
  // entry that now names x.
  EXPECT_FALSE(platform::IsWindow(y));
  // Its going leaves "y" naming x.
  EXPECT_EQ(registry().FindHandle("y"), x);
  // CloseAll still reaches x under its new id.
  registry().CloseAll();
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(x));
}

TEST_F(Registry, RenameOntoItsOwnIdOrAFreeIdClosesNothing) {
  HWND x = Create(R"({"id":"x"})");
  HWND other = Create(R"({"id":"other"})");
  // Renaming onto the same id or onto a free id answers true and closes nothing; Ids() stays in
  // sorted order.
  ASSERT_TRUE(registry().Rename("x", "x"));
  ASSERT_TRUE(registry().Rename("x", "free"));
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindow(x));
  EXPECT_TRUE(platform::IsWindow(other));
  EXPECT_EQ(registry().Ids(), (std::vector<std::string>{"free", "other"}));
}

TEST_F(Registry, RenamingToAReservedIdSetsItsFlagAndFlagsStay) {
  Create(R"({"id":"chatDialog"})");
  // Flags follow the reserved id reached, so renaming chatDialog to main sets is_main without
  // clearing is_chat.
  ASSERT_TRUE(registry().Rename("chatDialog", "main"));
  CCefWindow* window = registry().Find("main");
  EXPECT_TRUE(window->is_main());
  EXPECT_TRUE(window->is_chat());
}

TEST_F(Registry, WorkspaceChangeKeepsOnlyTheReservedWindows) {
  for (const char* id : {"main", "message", "start_007", "chatDialog", "login"}) {
    Create(std::string(R"({"id":")") + id + R"("})");
  }
  Create("{}");
  HWND chat = registry().FindHandle("chatDialog");
  // The map loses every other id at once, before the windows close: main, message and start_007
  // stay, while chatDialog, login and the generated id go.
  registry().CloseAllButReserved();
  EXPECT_EQ(registry().Ids(), (std::vector<std::string>{"main", "message", "start_007"}));
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(chat));
  EXPECT_EQ(registry().Ids(), (std::vector<std::string>{"main", "message", "start_007"}));
  // The login window closed as a program close, not as the user's: no quit.
  EXPECT_EQ(services.quit_requests, 0);
}

TEST_F(Registry, CloseAllEmptiesTheMapAtOnceAndTheWindowsFollow) {
  HWND a = Create(R"({"id":"a"})");
  HWND b = Create(R"({"id":"b"})");
  // The call itself empties the map, but the windows go only when their posted closes run.
  registry().CloseAll();
  EXPECT_TRUE(registry().Ids().empty());
  EXPECT_TRUE(platform::IsWindow(a));
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(a));
  EXPECT_FALSE(platform::IsWindow(b));
}

TEST_F(Registry, RestoreBlockedWindowFindsTheWindowAModalChildDisabled) {
  HWND main = Create(R"({"id":"main","width":800,"height":600})");
  // With no window blocked the call answers 1. Once a modal child disables main, it answers 0 and
  // restores the minimised main.
  EXPECT_EQ(registry().restore_blocked_window(), 1);
  Create(R"({"id":"child","modal":true,"width":300,"height":200})", main);
  platform::ShowWindow(main, SW_MINIMIZE);
  EXPECT_EQ(registry().restore_blocked_window(), 0);
  EXPECT_FALSE(platform::IsIconic(main));
}

TEST_F(Registry, IdsAreOrderedByUtf16CodeUnits) {
  // U+1F600 is a surrogate pair in UTF-16 and sorts before U+E000 there,
  // although its UTF-8 bytes sort after.
  Create(R"({"id":"\uE000"})");
  Create(R"({"id":"\uD83D\uDE00"})");
  Create(R"({"id":"a"})");
  EXPECT_EQ(registry().Ids(), (std::vector<std::string>{"a", "\xF0\x9F\x98\x80", "\xEE\x80\x80"}));
}

TEST_F(Registry, ReadsFromAnotherThreadStaySafeWhileWindowsComeAndGo) {
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  // The reader calls every lookup without pumping messages while the main thread creates and
  // closes windows 200 times. The test checks only that the loop finishes and the map ends empty;
  // seen is counted but never checked.
  std::thread reader([&] {
    while (!done) {
      if (registry().FindHandle("w")) ++seen;
      registry().BrowserOf("w");
      registry().IsWindowExist("chatDialog");
      registry().GetLastChatRect();
    }
  });
  for (int i = 0; i < 200; ++i) {
    Create(R"({"id":"w"})");
    Create(R"({"id":"chatDialog"})");
    registry().CloseAll();
    sim.runUntilIdle();
  }
  done = true;
  reader.join();
  EXPECT_TRUE(registry().Ids().empty());
}

}  // namespace
}  // namespace vt::test
