// The skin selection on the sim desktop: the name table, the paced 1112
// posts on the virtual clock, registration, the message-box template and
// the account's "skinUrl"; and the standard box built from that template.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/CSkinManager.h"
#include "native/NativeBoxHost.h"
#include "native/SAsyncMessageBox.h"
#include "native/SMessageBoxImpl.h"
#include "native/SPromptMsgBox.h"
#include "native/ToolkitFixture.h"
#include "native/toolkit/TabControl.h"
#include "native/toolkit/Utf16Text.h"

using namespace native;
using namespace std::string_literals;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// Installing the manager lets the windows and boxes created in these tests find it. Uninstalling
// it in the destructor leaves nothing installed for the next test.
struct CSkinManagerTest : ToolkitFixture {
  CSkinManager skins;
  // What plain windows received with 1112, read when it was delivered.
  std::vector<std::pair<HWND, std::string>> received;

  CSkinManagerTest() { CSkinManager::Install(&skins); }
  ~CSkinManagerTest() override { CSkinManager::Install(nullptr); }

  // WPARAM points to a zero-terminated UTF-16 skin name. It is copied at delivery, which shows
  // what each queued post holds when it is read.
  HWND plainWindow() {
    return platform::CreateWindowEx(
        0, "SkinProbe", "probe", WS_POPUP, 0, 0, 50, 50, nullptr, [this](HWND h, UINT m, WPARAM w, LPARAM l) {
          if (m == kSkinChangeMessage) {
            received.emplace_back(h, Utf16Text::ZeroTerminatedToUtf8(reinterpret_cast<const char16_t*>(w)));
            return LRESULT{0};
          }
          return platform::DefWindowProc(h, m, w, l);
        });
  }

  std::string faceOf(HWND hwnd) { return shown(hwnd, kCaptionFaceName).skin; }

  // The file is written in binary, so zero bytes inside content reach the file unchanged.
  std::filesystem::path writeSettings(const std::string& name, const std::string& content) {
    auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(CSkinManagerTest, SkinNamesMapToCaptionSkins) {
  struct Case {
    const char* name;
    const char* caption;
  } cases[] = {{"skin-default", "_skin.face.blue"},  {"skin-qinghua", "_skin.face.qinghua"},
               {"skin-xiyang", "_skin.face.xiyang"}, {"", "_skin.face.blue"},
               {"skin-QINGHUA", "_skin.face.blue"},  {"_skin.face.xiyang", "_skin.face.blue"}};
  // Before any selection, the current skin is the blue face.
  EXPECT_EQ(skins.currentSkin(), "_skin.face.blue");
  for (const Case& c : cases) {
    // Only the three exact lowercase names map to a skin. An empty name, a wrong case or a caption
    // name itself gives blue.
    skins.selectSkin(c.name);
    EXPECT_EQ(skins.currentSkin(), c.caption) << c.name;
  }
}

TEST_F(CSkinManagerTest, EveryRegisteredWindowIsToldInTurnEvery200MsWithoutBlocking) {
  HWND a = plainWindow(), b = plainWindow(), c = plainWindow();
  ASSERT_TRUE(skins.registerWindow(a));
  ASSERT_TRUE(skins.registerWindow(b));
  // Registering a window twice gives it two turns in each round.
  ASSERT_TRUE(skins.registerWindow(a));  // twice: told twice
  ASSERT_TRUE(skins.registerWindow(c));
  EXPECT_FALSE(skins.registerWindow(nullptr));
  EXPECT_FALSE(skins.registerWindow(reinterpret_cast<HWND>(0x7777)));

  const auto start = sim.clock().nowMs();
  skins.selectSkin("skin-qinghua");
  EXPECT_EQ(sim.clock().nowMs(), start);  // the thread was not held
  // There are four turns in all. The first post leaves at once, which leaves three pending.
  EXPECT_EQ(skins.pendingPosts(), 3u);
  sim.runUntilIdle();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::make_pair(a, std::string("_skin.face.qinghua")));
  // The next turn comes at exactly 200 ms: none at 199 and one at 200. The last two need 400 ms
  // more.
  sim.advance(199);
  EXPECT_EQ(received.size(), 1u);
  sim.advance(1);
  EXPECT_EQ(received.size(), 2u);
  sim.advance(400);
  ASSERT_EQ(received.size(), 4u);
  std::vector<HWND> order;
  for (const auto& [hwnd, skin] : received) {
    order.push_back(hwnd);
    EXPECT_EQ(skin, "_skin.face.qinghua");
  }
  // The turns follow registration order, duplicate included.
  EXPECT_EQ(order, (std::vector<HWND>{a, b, a, c}));
  EXPECT_EQ(skins.pendingPosts(), 0u);
}

TEST_F(CSkinManagerTest, ANewSelectionWhilePostsAreQueuedLeavesEveryWindowWithTheNewest) {
  HWND a = plainWindow(), b = plainWindow();
  skins.registerWindow(a);
  skins.registerWindow(b);
  skins.selectSkin("skin-qinghua");  // a's post is queued, not yet read
  skins.selectSkin("skin-xiyang");
  // Only three arrive. The second selection starts a new round, and b never receives the first
  // skin.
  sim.advance(1000);
  ASSERT_EQ(received.size(), 3u);
  // The queued post still reads the name it was sent with.
  EXPECT_EQ(received[0], std::make_pair(a, std::string("_skin.face.qinghua")));
  EXPECT_EQ(received[1], std::make_pair(a, std::string("_skin.face.xiyang")));
  EXPECT_EQ(received[2], std::make_pair(b, std::string("_skin.face.xiyang")));
}

TEST_F(CSkinManagerTest, UnregisteredAndDeadWindowsAreSkippedSafely) {
  HWND a = plainWindow(), dead = plainWindow(), b = plainWindow();
  skins.registerWindow(a);
  skins.registerWindow(dead);
  skins.registerWindow(b);
  skins.registerWindow(a);
  platform::DestroyWindow(dead);  // without unregistering
  skins.selectSkin("skin-xiyang");
  // Unregistering a removes both of its entries.
  skins.unregisterWindow(a);  // also drops its queued turn
  EXPECT_EQ(skins.registeredWindows(), (std::vector<HWND>{dead, b}));
  sim.advance(1000);
  std::vector<HWND> told;
  for (const auto& entry : received) told.push_back(entry.first);
  // The dead window's turn delivers nothing and raises no error.
  EXPECT_EQ(told, (std::vector<HWND>{a, b}));  // a's first post had gone out already
}

TEST_F(CSkinManagerTest, NativeWindowsRecolourTheirCaptionAndNewOnesStartWithTheSkin) {
  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND owner = settings.create(nullptr);
  // adoptWindow registers the toolkit window, so its caption changes with the skin.
  ASSERT_TRUE(skins.adoptWindow(settings));
  platform::ShowWindow(owner, SW_SHOWNORMAL);
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, MessageBoxRequest{}));
  HWND async_box = platform::GetForegroundWindow();
  ASSERT_NE(async_box, owner);
  // A box opened before any selection starts with the default blue face.
  EXPECT_EQ(faceOf(async_box), "_skin.face.blue");

  skins.selectSkin("skin-xiyang");
  sim.advance(1000);
  EXPECT_EQ(faceOf(owner), "_skin.face.xiyang");
  EXPECT_EQ(faceOf(async_box), "_skin.face.xiyang");

  PromptBoxRequest prompt;
  ASSERT_TRUE(SPromptMsgBox::Show(owner, prompt));
  HWND prompt_box = platform::GetForegroundWindow();
  // A box opened after a selection starts with the current skin without waiting for a post.
  EXPECT_EQ(faceOf(prompt_box), "_skin.face.xiyang");
  ASSERT_TRUE(SMessageBoxImpl::Show(owner, "notice", "caption"));
  EXPECT_EQ(faceOf(platform::GetForegroundWindow()), "_skin.face.xiyang");

  // Boxes leave the list when they go.
  ASSERT_TRUE(port.click(prompt_box, "btn_close"));
  // Closing the prompt box removes it from the registered windows.
  for (HWND hwnd : skins.registeredWindows()) EXPECT_NE(hwnd, prompt_box);
}

TEST_F(CSkinManagerTest, TheStandardBoxFollowsTheTemplateAndASelectionReloadsIt) {
  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND owner = settings.create(nullptr);
  platform::ShowWindow(owner, SW_SHOWNORMAL);
  NativeBoxHost host;
  host.SetTemplateButtonText("yes", "Sure");
  // A button name that contains a path is refused.
  EXPECT_FALSE(skins.setMessageBoxButtonText("ok/../yes", "x"));

  std::vector<int> buttons;
  // The lambda opens a box and returns it together with the page of btnSwitch that is showing,
  // which holds the buttons for that type.
  auto show = [&](std::int32_t type) {
    EXPECT_TRUE(SMessageBoxImpl::Show(owner, "Disk full", "Notice", type, [&](int b) { buttons.push_back(b); }));
    HWND box = platform::GetForegroundWindow();
    auto* tabs = toolkit.host(box)->findChildByName<TabControl>("btnSwitch");
    return std::make_pair(box, tabs->page(tabs->currentPage()));
  };
  // Type 4 is MB_YESNO. The first button takes the template text set on the host, and the second
  // keeps its default text.
  auto [box, page] = show(4);
  EXPECT_EQ(page->findChildByName("button1st")->text(), "Sure");
  EXPECT_EQ(page->findChildByName("button2nd")->text(), "否");
  EXPECT_EQ(shown(box, "msgtext").text, "Disk full");
  // The owner is disabled while the box is open and enabled again after the click. The click
  // reports 6, which is IDYES.
  EXPECT_FALSE(platform::IsWindowEnabled(owner));
  ASSERT_TRUE(port.click(page->findChildByName("button1st")->nodeId()));
  EXPECT_EQ(buttons, std::vector<int>{6});
  EXPECT_TRUE(platform::IsWindowEnabled(owner));

  // A selection reloads the template: the caption takes the skin, the
  // texts set earlier are gone.
  skins.selectSkin("skin-qinghua");
  auto [box2, page2] = show(4);
  EXPECT_EQ(faceOf(box2), "_skin.face.qinghua");
  EXPECT_EQ(page2->findChildByName("button1st")->text(), "是");
  // Texts set after the selection keep its skin.
  skins.setMessageBoxButtonText("ok", "Fine");
  // Type 0 is MB_OK. Its first button shows the text set after the selection.
  auto [box3, page3] = show(0);
  EXPECT_EQ(page3->findChildByName("button1st")->text(), "Fine");
  EXPECT_EQ(faceOf(box3), "_skin.face.qinghua");
}

TEST_F(CSkinManagerTest, TheAccountsSkinUrlSelectsOnlyWhenThereIsOne) {
  struct Case {
    std::string content;
    bool selects;
  } cases[] = {
      {R"({"skinUrl":"skin-qinghua","other":1})", true},
      {"{\"skinUrl\":\"skin-qinghua\"}\0\0\0"s, true},  // zero bytes after the text
      {R"({"other":1})", false},
      {R"({"skinUrl":""})", false},
      {R"({"skinUrl":7})", false},
      {R"({"skinUrl":"skin-qinghua")", false},
      {"", false},
      {R"(["skin-qinghua"])", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case first selects the other skin, so a successful re-read is visible as a change.
    skins.selectSkin("skin-xiyang");
    auto path = writeSettings("settings" + std::to_string(n++) + ".json", c.content);
    EXPECT_EQ(skins.reReadFromSettings(path), c.selects) << c.content;
    // Only an object whose skinUrl is a non-empty string selects. A number, an empty string,
    // truncated text, an empty file or an array all leave the skin as it was.
    EXPECT_EQ(skins.currentSkin(), c.selects ? "_skin.face.qinghua" : "_skin.face.xiyang") << c.content;
  }
  // An empty path and a file that does not exist both return false and keep the current skin.
  EXPECT_FALSE(skins.reReadFromSettings({}));
  EXPECT_FALSE(skins.reReadFromSettings(std::filesystem::path(::testing::TempDir()) / "no-such-settings.json"));
  EXPECT_EQ(skins.currentSkin(), "_skin.face.xiyang");
}

}  // namespace
