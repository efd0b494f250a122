// Windows as a person meets them on the real desktop, with openbox alone
// and with a compositing manager: what the screen shows of a browser
// window and of a native box (read from the screen, not from the window),
// the native windows being ordinary managed windows (in the client list,
// active when shown, taking the keyboard, moved by their caption), and a
// minimised browser window coming back on Show. Real input through XTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/AppE2eFixture.h"
#include "app/DesktopInput.h"
#include "app/PlainX11Window.h"
#include "app/X11WindowState.h"
#include "app/X11Windows.h"
#include "siblings/netfetch/RangeFileServer.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

// The demo pages' own colours (ui/style.css): the header and the page.
constexpr Rgb kHeaderBlue{0x25, 0x63, 0xEB};
constexpr Rgb kPageGrey{0xF7, 0xF8, 0xFB};
// The native boxes' caption face and body.
constexpr Rgb kCaptionBlue{0x27, 0x71, 0xC6};
constexpr Rgb kBoxWhite{0xFF, 0xFF, 0xFF};

std::uintmax_t LandedSize(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

std::string Describe(const Rgb& rgb) {
  std::ostringstream text;
  text << rgb.red << "/" << rgb.green << "/" << rgb.blue;
  return text.str();
}

class WindowsE2eTest : public AppE2eTest, public ::testing::WithParamInterface<bool> {
 protected:
  DesktopOptions desktop_options() const override {
    DesktopOptions options;
    options.compositor = GetParam();
    return options;
  }

  // The viewable window of ours titled `title`, once it has its size and
  // has stayed in one place for a moment (a window may be placed after it
  // was mapped).
  std::optional<X11Window> WaitForWindow(const std::string& title, int timeout_ms = kPageTimeoutMs) {
    std::optional<X11Window> found, before;
    int same = 0;
    WaitUntil(
        [&] {
          before = found;
          found = FindViewableWindow(first_->pid(), title);
          if (!found || found->width <= 1 || found->height <= 1) return false;
          const bool still = before && before->x == found->x && before->y == found->y &&
                             before->width == found->width && before->height == found->height;
          same = still ? same + 1 : 0;
          if (same < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return same >= 3;
        },
        timeout_ms);
    return found;
  }

  // The screen (not the window) shows `colour` at the point.
  bool ScreenShows(int x, int y, const Rgb& colour, int tolerance = 16) {
    const bool shown = WaitUntil([&] { return input().PixelAt(x, y).Near(colour, tolerance); }, 15000);
    if (!shown) ADD_FAILURE() << "at " << x << "," << y << " the screen shows " << Describe(input().PixelAt(x, y));
    return shown;
  }

  void ClickDemoButton(const std::string& selector) {
    ASSERT_EQ(Eval("main", "document.querySelector(" + Json::Value(selector).toStyledString() + ").click(), 'ok'"),
              Json::Value("ok"));
  }

  static bool InClientList(unsigned long id) {
    const auto clients = ClientList();
    return std::find(clients.begin(), clients.end(), id) != clients.end();
  }
};

// The modal browser window and a native prompt over the main panel: each
// is realised with the screen's visual (or an RGBA one under the
// compositor) and the screen shows its content, not a black box. The
// prompt is a managed window that took the keyboard: Escape answers it.
TEST_P(WindowsE2eTest, ModalWindowAndPromptShowTheirContentOnTheScreen) {
  LaunchAndWaitForMainPanel();
  const std::optional<X11Window> main = WaitForWindow("Veltrion");
  ASSERT_TRUE(main);
  EXPECT_TRUE(UsesScreenVisual(main->id));

  ClickDemoButton("[data-action=openModal]");
  const std::optional<X11Window> modal = WaitForWindow("Modal");
  ASSERT_TRUE(modal) << "no modal window";
  EXPECT_EQ(modal->width, 400);
  EXPECT_EQ(modal->height, 300);
  EXPECT_TRUE(UsesScreenVisual(modal->id)) << "the modal window has a visual of its own";
  EXPECT_TRUE(ScreenShows(modal->x + 8, modal->y + 8, kHeaderBlue));
  EXPECT_TRUE(ScreenShows(modal->x + 8, modal->y + modal->height - 8, kPageGrey));
  Screenshot(std::string("modal-") + (GetParam() ? "composited" : "plain"));
  // Closed by the page command so the panel takes input again.
  Eval("main", "demo.command(104, { id: 'modalDemo' }), 0");
  ASSERT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "Modal"); }, kPageTimeoutMs));

  ClickDemoButton("[data-action=prompt][data-switch='']");
  const std::optional<X11Window> prompt = WaitForWindow("Prompt");
  ASSERT_TRUE(prompt) << "no prompt";
  EXPECT_EQ(prompt->width, 350);
  EXPECT_EQ(prompt->height, 173);
  EXPECT_FALSE(prompt->override_redirect) << "the prompt is outside the window manager";
  EXPECT_TRUE(UsesScreenVisual(prompt->id, GetParam()));
  EXPECT_TRUE(ScreenShows(prompt->x + 4, prompt->y + 12, kCaptionBlue, 32));
  EXPECT_TRUE(ScreenShows(prompt->x + 8, prompt->y + prompt->height - 8, kBoxWhite, 12));
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == prompt->id; }, 15000)) << "the prompt never became active";
  Screenshot(std::string("prompt-") + (GetParam() ? "composited" : "plain"));
  input().Chord({"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "Prompt"); }, kPageTimeoutMs))
      << "Escape did not reach the prompt";
}

// The download window is a window like any other: the window manager lists
// it, activates it when shown, Alt+Tab goes away and back to it, its folder
// box takes typing (the file lands in the folder typed), another program's
// window covers it, its caption moves it, its minimise button minimises it.
TEST_P(WindowsE2eTest, DownloadWindowIsAManagedWindowThatTakesTheKeyboard) {
  const std::string body(50000, 'w');
  RangeFileServer server(body, "\"e2e\"");
  // A visible folder of the home: the configuration and data folders are
  // refused unless chosen in the folder dialog.
  const std::filesystem::path typed = std::filesystem::path(std::getenv("HOME")) / "typed";
  LaunchAndWaitForMainPanel();
  const Json::Value offer(server.url("/typed.bin"));
  ASSERT_EQ(Eval("main", "appMgr.AddDownloadTask(" + offer.toStyledString() + ", 'typed.bin', '/nowhere', '" +
                             std::to_string(body.size()) + "'), 'sent'"),
            Json::Value("sent"));
  std::optional<X11Window> tool = WaitForWindow("下载管理");
  ASSERT_TRUE(tool) << "no download window";
  EXPECT_FALSE(tool->override_redirect);
  EXPECT_TRUE(UsesScreenVisual(tool->id, GetParam()));
  EXPECT_TRUE(WaitUntil([&] { return InClientList(tool->id); }, 15000)) << "not in _NET_CLIENT_LIST";
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == tool->id; }, 15000)) << "not active when shown";
  EXPECT_TRUE(ScreenShows(tool->x + 4, tool->y + 15, kCaptionBlue, 32));

  // Another program's window raised above it covers it; Alt+Tab then goes
  // back to the download window and again to the other program. (The main
  // panel is hidden first, so that the two are all Alt+Tab offers.)
  Eval("main", "demo.command(105, { id: 'main' }), 0");
  ASSERT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
  {
    PlainX11Window other("other program", tool->x + 100, tool->y + 150, 200, 150, 0xC03030);
    ASSERT_NE(other.id(), 0u);
    EXPECT_TRUE(ScreenShows(tool->x + 200, tool->y + 225, {0xC0, 0x30, 0x30}, 8))
        << "the other program's window did not cover it";
    if (!WaitUntil([&] { return ActiveWindow() == other.id(); }, 3000)) input().Click(tool->x + 200, tool->y + 225);
    Screenshot(std::string("download-covered-") + (GetParam() ? "composited" : "plain"));
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == other.id(); }, 15000)) << "the other window not active";
    // Alt stays down until the window manager's switcher holds the
    // keyboard, or it never sees the release that ends the switch.
    auto alt_tab = [&] {
      input().KeyDown("Alt_L");
      input().Chord({"Tab"});
      input().Sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      input().KeyUp("Alt_L");
    };
    alt_tab();
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == tool->id; }, 15000))
        << "Alt+Tab never reached it; active " << ActiveWindow() << " other " << other.id() << " tool " << tool->id
        << " states " << ::testing::PrintToString(NetWmState(tool->id)) << " " << Screenshot("alt-tab");
    alt_tab();
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == other.id(); }, 15000)) << "Alt+Tab did not leave it";
  }
  // A click on its body (the offered file's line) activates it again.
  if (!WaitUntil([&] { return ActiveWindow() == tool->id; }, 3000)) input().Click(tool->x + 300, tool->y + 60);
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == tool->id; }, 15000)) << "a click did not activate it";

  // A folder typed into the folder box (the second line) is where the file
  // lands once "下载" (right end of the third line) is pressed.
  input().Click(tool->x + 200, tool->y + 97);
  input().Chord({"Control_L", "a"});
  input().Type(typed.string());
  Screenshot(std::string("download-typed-") + (GetParam() ? "composited" : "plain"));
  input().Click(tool->x + 558, tool->y + 130);
  EXPECT_TRUE(WaitUntil([&] { return LandedSize(typed / "typed.bin") == body.size(); }, kPageTimeoutMs))
      << "the file did not land in the folder typed";

  // The same file again: the duplicate warning opens over the download
  // window (its caption is what the screen shows there) and its second
  // button, No, answers a click.
  input().Click(tool->x + 558, tool->y + 130);
  const std::optional<X11Window> warning = WaitForWindow("重复下载警告");
  ASSERT_TRUE(warning) << "no duplicate warning";
  EXPECT_FALSE(warning->override_redirect);
  EXPECT_TRUE(ScreenShows(warning->x + 4, warning->y + 15, kCaptionBlue, 32)) << "the warning is not on top";
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == warning->id; }, 15000)) << "the warning is not active";
  Screenshot(std::string("download-duplicate-") + (GetParam() ? "composited" : "plain"));
  input().Click(warning->x + warning->width - 10 - 40, warning->y + warning->height - 10 - 20);
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "重复下载警告"); }, kPageTimeoutMs))
      << "the warning did not answer the click";
  EXPECT_EQ(LandedSize(typed / "typed.bin"), body.size()) << "No changed the file";

  // The caption moves it through the window manager.
  const int grab_x = tool->x + 200, grab_y = tool->y + 15;
  input().MoveTo(grab_x, grab_y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  input().Press();
  input().GlideTo(grab_x, grab_y, grab_x - 150, grab_y + 90, 20, 20);
  input().Release();
  std::optional<X11Window> moved;
  EXPECT_TRUE(WaitUntil([&] {
    moved = FindViewableWindow(first_->pid(), "下载管理");
    return moved && moved->x == tool->x - 150 && moved->y == tool->y + 90;
  })) << "the caption drag did not move it";

  // Its minimise button (left of the close button) minimises it.
  if (moved) tool = moved;
  input().Click(tool->x + tool->width - 45, tool->y + 15);
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "下载管理"); }, 15000))
      << "the minimise button left it on the screen";
  Screenshot(std::string("download-minimised-") + (GetParam() ? "composited" : "plain"));
}

// Minimise then Show brings the chat window back where it was; centred and
// made topmost it shows its page, not a black box.
TEST_P(WindowsE2eTest, MinimisedWindowComesBackWhereItWasOnShow) {
  LaunchAndWaitForMainPanel();
  ClickDemoButton("[data-action=openChat]");
  const std::optional<X11Window> chat = WaitForWindow("Chat");
  ASSERT_TRUE(chat) << "no chat window";
  Eval("main", "demo.command(101, { id: 'chatDialog' }), 0");
  ASSERT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), "Chat"); }, kPageTimeoutMs))
      << "minimise left it on the screen";
  Eval("main", "demo.command(106, { id: 'chatDialog' }), 0");
  const std::optional<X11Window> back = WaitForWindow("Chat");
  ASSERT_TRUE(back) << "Show left the minimised window unmapped";
  EXPECT_EQ(back->x, chat->x);
  EXPECT_EQ(back->y, chat->y);
  EXPECT_EQ(back->width, chat->width);
  EXPECT_EQ(back->height, chat->height);
  EXPECT_TRUE(ScreenShows(back->x + 8, back->y + 8, kHeaderBlue));
  Screenshot(std::string("chat-shown-again-") + (GetParam() ? "composited" : "plain"));

  // Centred and made topmost, it shows its page at its new place.
  Eval("main",
       "demo.command(108, { id: 'chatDialog', left: 'center', top: 'center', width: 520, height: 420 }),"
       " demo.command(114, { id: 'chatDialog', topmost: true }), 0");
  std::optional<X11Window> centred;
  ASSERT_TRUE(WaitUntil([&] {
    centred = FindViewableWindow(first_->pid(), "Chat");
    return centred && centred->width == 520 && centred->height == 420;
  })) << "not moved";
  EXPECT_TRUE(ScreenShows(centred->x + 8, centred->y + 8, kHeaderBlue));
  EXPECT_TRUE(ScreenShows(centred->x + 8, centred->y + centred->height - 8, kPageGrey));
  Screenshot(std::string("chat-centred-topmost-") + (GetParam() ? "composited" : "plain"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowsE2eTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithCompositor" : "OpenboxAlone";
                         });

}  // namespace
}  // namespace vt::test
