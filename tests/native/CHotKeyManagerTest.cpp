// The hot-key manager on the sim desktop: one registration per id across
// windows, keys taken by other programs, the foreground poll on the
// virtual clock, and how hot keys read in the settings window.
#include "native/CHotKeyManager.h"

#include <gtest/gtest.h>

#include "native/HotKeyText.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"

using native::CHotKeyManager;
using native::HotKeyText;

namespace {

struct CHotKeyManagerTest : ::testing::Test {
  platform::sim::SimDesktop sim;
  CHotKeyManager keys;
  HWND owner = platform::CreateWindowEx(0, "Owner", "", WS_POPUP, 0, 0, 10, 10, nullptr, {});
  std::vector<std::pair<HWND, int>> hot_keys;  // WM_HOTKEY as received

  CHotKeyManagerTest() { keys.Create(owner); }

  HWND window(const char* name, bool visible = false) {
    HWND hwnd = platform::CreateWindowEx(0, name, name, WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 100, 100, nullptr,
                                         [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                                           if (m == WM_HOTKEY) hot_keys.emplace_back(h, static_cast<int>(w));
                                           return platform::DefWindowProc(h, m, w, l);
                                         });
    return hwnd;
  }
  bool registered(HWND hwnd, int id) {
    auto entry = keys.Entry(hwnd, id);
    return entry && entry->registered;
  }
  std::vector<std::pair<HWND, int>> press(UINT key, UINT modifiers) {
    hot_keys.clear();
    sim.backend().pressKey(key, modifiers);
    sim.runUntilIdle();
    return hot_keys;
  }
};

TEST_F(CHotKeyManagerTest, RegisteredKeyReachesItsWindowAndUnregisterReleasesIt) {
  HWND receiver = window("receiver");
  EXPECT_FALSE(keys.Register(receiver, 1));  // no entry yet
  ASSERT_TRUE(keys.SetKeyParam(1, receiver, 3, 'X', false));
  EXPECT_EQ(platform::SendMessage(keys.hwnd(), CHotKeyManager::kRegisterMessage, reinterpret_cast<WPARAM>(receiver), 1),
            1);
  EXPECT_EQ(press('X', MOD_CONTROL | MOD_ALT), (std::vector<std::pair<HWND, int>>{{receiver, 1}}));
  EXPECT_TRUE(press('X', MOD_CONTROL).empty());

  // A registered entry ignores SetKeyParam: a key changes only through
  // unregister, set, register.
  EXPECT_TRUE(keys.SetKeyParam(1, receiver, 2, 'Y', false));
  EXPECT_EQ(keys.Entry(receiver, 1)->key, static_cast<std::uint32_t>('X'));

  EXPECT_TRUE(keys.Unregister(receiver, 1));
  EXPECT_FALSE(registered(receiver, 1));
  EXPECT_TRUE(press('X', MOD_CONTROL | MOD_ALT).empty());
  EXPECT_FALSE(keys.Unregister(receiver, 9));                                        // no such entry
  EXPECT_FALSE(keys.SetKeyParam(1, reinterpret_cast<HWND>(0x7777), 3, 'X', false));  // not a window
  EXPECT_EQ(platform::SendMessage(keys.hwnd(), CHotKeyManager::kRegisterMessage, 0x7777, 1), 0);
}

TEST_F(CHotKeyManagerTest, KeyTakenByAnotherProgramLeavesThePreviousKeyWorking) {
  HWND receiver = window("receiver");
  ASSERT_TRUE(keys.ChangeKey(receiver, 1, 3, 'X', false));
  sim.backend().takeHotKey(MOD_CONTROL | MOD_ALT, 'Q');

  EXPECT_FALSE(keys.ChangeKey(receiver, 1, 3, 'Q', false));
  ASSERT_TRUE(keys.Entry(receiver, 1));
  EXPECT_TRUE(registered(receiver, 1));
  EXPECT_EQ(keys.Entry(receiver, 1)->key, static_cast<std::uint32_t>('X'));
  EXPECT_EQ(press('X', MOD_CONTROL | MOD_ALT), (std::vector<std::pair<HWND, int>>{{receiver, 1}}));

  // A free key replaces the old one.
  EXPECT_TRUE(keys.ChangeKey(receiver, 1, 4, 'Z', false));
  EXPECT_TRUE(press('X', MOD_CONTROL | MOD_ALT).empty());
  EXPECT_EQ(press('Z', MOD_SHIFT), (std::vector<std::pair<HWND, int>>{{receiver, 1}}));
}

TEST_F(CHotKeyManagerTest, SameIdMovesBetweenWindowsAndThePollGivesItBack) {
  HWND viewer = window("viewer", true);
  HWND box = window("box", true);
  platform::SetForegroundWindow(viewer);
  ASSERT_TRUE(keys.SetKeyParam(2, viewer, 0, VK_ESCAPE, true));
  EXPECT_TRUE(keys.PollRunning());
  EXPECT_FALSE(registered(viewer, 2));
  sim.advance(100);
  EXPECT_TRUE(registered(viewer, 2)) << "the poll registers the foreground window's key";

  // A box registering the same id takes it from the viewer.
  ASSERT_TRUE(keys.SetKeyParam(2, box, 0, VK_ESCAPE, false));
  EXPECT_TRUE(keys.Register(box, 2));
  EXPECT_FALSE(registered(viewer, 2));
  EXPECT_EQ(press(VK_ESCAPE, 0), (std::vector<std::pair<HWND, int>>{{box, 2}}));

  // The box goes; the viewer in front gets its key back from the poll.
  keys.Unregister(box, 2);
  platform::DestroyWindow(box);
  platform::SetForegroundWindow(viewer);
  sim.advance(100);
  EXPECT_TRUE(registered(viewer, 2));

  // Another window in front: the viewer lets the key go.
  HWND other = window("other", true);
  platform::SetForegroundWindow(other);
  sim.advance(100);
  EXPECT_FALSE(registered(viewer, 2));
  EXPECT_TRUE(press(VK_ESCAPE, 0).empty());
}

TEST_F(CHotKeyManagerTest, EntriesOfADestroyedWindowGoAtTheNextRegistrationOfTheirId) {
  HWND first = window("first");
  HWND second = window("second");
  keys.SetKeyParam(2, first, 0, VK_ESCAPE, false);
  ASSERT_TRUE(keys.Register(first, 2));
  platform::DestroyWindow(first);
  keys.SetKeyParam(2, second, 0, VK_ESCAPE, false);
  EXPECT_TRUE(keys.Register(second, 2));
  EXPECT_FALSE(keys.Entry(first, 2));
}

TEST(HotKeyTextTest, ReadsAsTheSettingsWindowShowsIt) {
  struct Case {
    UINT key;
    UINT modifiers;
    const char* text;
  } cases[] = {
      {88, 3, "Ctrl+Alt+X"},
      {0x65, 6, "Ctrl+Shift+Num 5"},
      {0x7B, 0, "F12"},
      {0, 7, "无(None)"},
      {0x0D, 1, "Alt+Enter"},
      {0x1B, 0, "ESC"},
      {0x22, 4, "Shift+PageDown"},
      {0x6E, 5, "Shift+Alt+Num Del"},
      {0x6A, 2, "Ctrl+Num *"},
      {'7', 7, "Ctrl+Shift+Alt+7"},
      {0xBD, 2, "Ctrl+-"},
      {0xC0, 9, "`"},
      {0x2C, 3, "Ctrl+Alt+"},  // Print Screen has no name
  };
  for (const Case& c : cases) EXPECT_EQ(HotKeyText::Of(c.key, c.modifiers), c.text) << c.key << " " << c.modifiers;
}

}  // namespace
