// The notification-area icon on a real desktop with a tray host nobody here
// wrote (Debian's trayer, docked at the bottom-right corner): the icon
// docks and shows our drawing, a click reaches the start page as
// "msg_onactivate", a right click opens the tray menu whose about and quit
// items a pointer click chooses (switching the account ends the client and
// a new one starts on its own), closing the main
// panel only hides it while the icon is there to bring it back, and the
// web client's blink and grey codes change what the tray shows. Hovering
// is reported while the pointer rests on the icon.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppE2eFixture.h"
#include "app/DesktopInput.h"
#include "app/TrayerHost.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

// The badge colours of our icons (see native/TrayIconArt).
constexpr Rgb kNormalBlue{0x1E, 0x6F, 0xD9};
constexpr Rgb kBlinkAmber{0xF0, 0xA0, 0x20};
constexpr Rgb kGrey{0x8C, 0x8C, 0x8C};
constexpr int kTrayWidth = TrayerHost::kWidth;
constexpr int kTrayHeight = TrayerHost::kHeight;
// Enough badge pixels that it is the icon, not a stray pixel.
constexpr int kMinIconPixels = 60;
constexpr int kMenuItemHeight = 26;
// Before sign-in the tray menu holds "关于(检查更新)" and "退出".
constexpr int kMenuRowsBeforeSignIn = 2;
constexpr int kAboutRow = 0;
constexpr int kQuitRow = 1;
// After sign-in: "显示主界面", "关于(检查更新)", "切换账号", "退出".
constexpr int kMenuRowsAfterSignIn = 4;
constexpr int kSwitchAccountRow = 2;

// The ids of the running processes whose executable is `program`.
std::vector<pid_t> ProcessesOf(const std::filesystem::path& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!link_error && exe == program) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

struct IconSpot {
  int pixels = 0;
  int x = 0, y = 0;  // the middle of the pixels found
};

class TrayE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    if (HasFatalFailure()) return;
    tray_host_ = TrayerHost::Start();
    ASSERT_TRUE(tray_host_) << "trayer could not be started (scripts/install-deps installs it)";
  }

  void TearDown() override {
    AppE2eTest::TearDown();
    tray_host_.reset();
  }

  // Where the tray shows `colour`, within the tray host's strip.
  IconSpot FindIcon(const Rgb& colour) {
    const int left = input().ScreenWidth() - kTrayWidth, top = input().ScreenHeight() - kTrayHeight;
    const std::vector<Rgb> pixels = input().PixelsIn(left, top, kTrayWidth, kTrayHeight);
    IconSpot spot;
    long sum_x = 0, sum_y = 0;
    for (int y = 0; y < kTrayHeight && !pixels.empty(); ++y) {
      for (int x = 0; x < kTrayWidth; ++x) {
        if (!pixels[static_cast<size_t>(y) * kTrayWidth + x].Near(colour, 12)) continue;
        ++spot.pixels;
        sum_x += x;
        sum_y += y;
      }
    }
    if (spot.pixels) {
      spot.x = left + static_cast<int>(sum_x / spot.pixels);
      spot.y = top + static_cast<int>(sum_y / spot.pixels);
    }
    return spot;
  }

  std::optional<IconSpot> WaitForIcon(const Rgb& colour) {
    IconSpot spot;
    if (!WaitUntil([&] { return (spot = FindIcon(colour)).pixels >= kMinIconPixels; }, kPageTimeoutMs)) {
      Screenshot("tray-icon-missing");
      return std::nullopt;
    }
    return spot;
  }

  int Activations() { return Eval("start", "window.startState.activations").asInt(); }

  // Right-clicks the icon and waits for the tray menu at the pointer (a
  // popup big enough to hold the two items shown before sign-in, beside
  // the icon; the icon's tip is smaller).
  std::optional<X11Window> OpenTrayMenu(const IconSpot& icon) {
    input().Click(icon.x, icon.y, 3);
    std::optional<X11Window> menu;
    const auto menu_open = [&] {
      for (const X11Window& popup : ViewablePopups()) {
        if (popup.height >= 2 * kMenuItemHeight && popup.x <= icon.x + 40 && popup.x + popup.width >= icon.x - 400) {
          menu = popup;
          return true;
        }
      }
      return false;
    };
    if (!WaitUntil(menu_open, kPageTimeoutMs)) {
      ADD_FAILURE() << "no tray menu: " << Screenshot("tray-no-menu");
      return std::nullopt;
    }
    return menu;
  }

  // Clicks the menu's `row`th item (from 0), as a person picks it: the
  // pointer goes there first so the item is highlighted, then clicks.
  void ChooseMenuItem(const X11Window& menu, int row, int rows) {
    const int x = menu.x + menu.width / 2;
    const int y = menu.y + menu.height * (2 * row + 1) / (2 * rows);
    input().GlideTo(x - 20, y, x, y);
    input().Click(x, y);
  }

  std::unique_ptr<TrayerHost> tray_host_;
};

TEST_F(TrayE2eTest, TheIconDocksAndBringsTheMainPanelBack) {
  LaunchAndWaitForMainPanel();
  const std::optional<IconSpot> icon = WaitForIcon(kNormalBlue);
  ASSERT_TRUE(icon) << "our icon never showed in the tray";
  // The white V of our drawing lies on the badge.
  EXPECT_GT(FindIcon(Rgb{255, 255, 255}).pixels, 20);

  // Resting the pointer on the icon is a hover; moving away a leave. The
  // main panel's Tray section shows it.
  input().GlideTo(icon->x - 300, icon->y - 200, icon->x, icon->y);
  EXPECT_TRUE(EvalBecomes("main", "document.getElementById('trayTip').textContent", "pointer on the icon"));
  input().GlideTo(icon->x, icon->y, icon->x - 300, icon->y - 200);
  EXPECT_TRUE(EvalBecomes("main", "document.getElementById('trayTip').textContent", "pointer not on the icon"));
  EXPECT_TRUE(EvalBecomes(
      "start", "window.startState.events.some(function (e) { return e.name === 'msg_tray_onmouseleave'; })", true));

  const int before = Activations();
  input().Click(icon->x, icon->y);
  EXPECT_TRUE(EvalBecomes("start", "window.startState.activations", before + 1));
  EXPECT_TRUE(EvalBecomes("start",
                          "window.startState.events.some(function (e) { return e.name === 'msg_onactivate'; })", true));

  // Closing the main panel hides it: the program keeps running.
  ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
  ASSERT_TRUE(PressCloseButton(first_->pid(), "Veltrion"));
  ASSERT_TRUE(WaitUntil([&] { return !HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs))
      << Screenshot("tray-main-not-hidden");
  EXPECT_FALSE(first_->WaitFor(500)) << "closing the main panel ended the program";

  input().Click(icon->x, icon->y);
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs))
      << Screenshot("tray-main-not-back");
}

TEST_F(TrayE2eTest, ChoosingQuitInTheTrayMenuEndsTheProgram) {
  LaunchAndWaitForMainPanel();
  const std::optional<IconSpot> icon = WaitForIcon(kNormalBlue);
  ASSERT_TRUE(icon) << "our icon never showed in the tray";

  const std::optional<X11Window> menu = OpenTrayMenu(*icon);
  ASSERT_TRUE(menu);
  Screenshot("tray-menu");
  // "退出" tells the pages and ends the program about a second later.
  ChooseMenuItem(*menu, kQuitRow, kMenuRowsBeforeSignIn);
  EXPECT_FALSE(WaitForRecord("start", "event", "msg_tray_quit_app").isNull()) << "the pages were not told";
  const std::optional<platform::ExitStatus> status = first_->WaitFor(kPageTimeoutMs);
  ASSERT_TRUE(status) << "the program did not quit: " << Screenshot("tray-no-quit");
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST_F(TrayE2eTest, SwitchingTheAccountEndsTheClientAndANewOneShowsTheMainPanel) {
  // The restart goes through the updater program, as the client ships it.
  std::filesystem::copy_file(VT_APPLYUPD_PROGRAM, platform::ProgramFolder() / "applyupd",
                             std::filesystem::copy_options::overwrite_existing);
  LaunchAndWaitForMainPanel();
  const std::optional<IconSpot> icon = WaitForIcon(kNormalBlue);
  ASSERT_TRUE(icon) << "our icon never showed in the tray";
  // The menu offers switching the account only after sign-in.
  ASSERT_TRUE(Eval("main", "document.querySelector('[data-action=dataSignIn]').click(), true").asBool());

  const std::optional<X11Window> menu = OpenTrayMenu(*icon);
  ASSERT_TRUE(menu);
  Screenshot("tray-menu-signed-in");
  ChooseMenuItem(*menu, kSwitchAccountRow, kMenuRowsAfterSignIn);
  EXPECT_FALSE(WaitForRecord("start", "event", "msg_tray_logout").isNull()) << "the pages were not told";
  const std::optional<platform::ExitStatus> status = first_->WaitFor(kPageTimeoutMs);
  ASSERT_TRUE(status) << "the program did not quit: " << Screenshot("tray-no-switch");
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);

  // A second client, started by the updater once the first had gone,
  // loads the start page and the main panel again.
  const auto main_panels = [this] {
    int count = 0;
    for (const Json::Value& record : probe_.Records()) {
      if (record["page"].asString() == "main" && record["kind"].asString() == "ready") ++count;
    }
    return count;
  };
  const bool restarted = WaitUntil([&] { return main_panels() >= 2; }, kPageTimeoutMs);
  const std::vector<pid_t> clients = ProcessesOf(platform::ProgramFolder() / "veltrion");
  EXPECT_TRUE(restarted) << "no new main panel: " << Screenshot("tray-no-new-client");
  ASSERT_EQ(clients.size(), 1u);
  // Its main panel is on the screen, drawn (not one flat colour).
  std::optional<X11Window> panel;
  EXPECT_TRUE(WaitUntil(
      [&] {
        panel = FindViewableWindow(clients[0], "Veltrion");
        if (!panel) return false;
        const std::vector<Rgb> pixels = input().PixelsIn(panel->x, panel->y, panel->width, panel->height);
        return !pixels.empty() && std::count(pixels.begin(), pixels.end(), pixels[0]) != std::ssize(pixels);
      },
      kPageTimeoutMs))
      << "the new client's main panel is not drawn: " << Screenshot("new-client-blank");
  Screenshot("new-client");
  // The new client is no child of this test: it ends in order, by its id.
  for (pid_t client : clients) {
    ::kill(client, SIGTERM);
    WaitUntil([&] { return ProcessesOf(platform::ProgramFolder() / "veltrion").empty(); }, kPageTimeoutMs);
  }
  EXPECT_TRUE(ProcessesOf(platform::ProgramFolder() / "veltrion").empty());
}

TEST_F(TrayE2eTest, ChoosingAboutInTheTrayMenuOpensTheAboutWindow) {
  LaunchAndWaitForMainPanel();
  const std::optional<IconSpot> icon = WaitForIcon(kNormalBlue);
  ASSERT_TRUE(icon) << "our icon never showed in the tray";
  const std::optional<X11Window> menu = OpenTrayMenu(*icon);
  ASSERT_TRUE(menu);
  ChooseMenuItem(*menu, kAboutRow, kMenuRowsBeforeSignIn);
  EXPECT_TRUE(WaitUntil([&] { return FindViewableWindow(first_->pid(), "关于").has_value(); }, kPageTimeoutMs))
      << Screenshot("tray-no-about");
  Screenshot("tray-about");
  EXPECT_FALSE(first_->WaitFor(0)) << "choosing about ended the program";
}

TEST_F(TrayE2eTest, BlinkAndGreyChangeTheIcon) {
  LaunchAndWaitForMainPanel();
  ASSERT_TRUE(WaitForIcon(kNormalBlue));
  // The main panel's buttons, as a person uses them.
  Eval("main", "document.querySelector('[data-action=trayBlink][data-count=\"3\"]').click(), 0");
  ASSERT_TRUE(WaitForIcon(kBlinkAmber)) << "no blinking icon";
  // It blinks: within a second the icon is blank at least once.
  EXPECT_TRUE(WaitUntil([&] { return FindIcon(kBlinkAmber).pixels == 0; }, 3000)) << Screenshot("tray-no-blink");
  EXPECT_TRUE(WaitUntil([&] { return FindIcon(kBlinkAmber).pixels >= kMinIconPixels; }, 3000));

  Eval("main", "document.querySelector('[data-action=trayGray][data-gray=\"true\"]').click(), 0");
  ASSERT_TRUE(WaitForIcon(kGrey)) << "no grey icon";
  EXPECT_EQ(FindIcon(kBlinkAmber).pixels, 0);
  EXPECT_EQ(FindIcon(kNormalBlue).pixels, 0);

  Eval("main", "document.querySelector('[data-action=trayGray][data-gray=\"false\"]').click(), 0");
  EXPECT_TRUE(WaitForIcon(kNormalBlue));
  EXPECT_EQ(FindIcon(kGrey).pixels, 0);
}

}  // namespace
}  // namespace vt::test
