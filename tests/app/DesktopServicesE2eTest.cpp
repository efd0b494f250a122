// The desktop services behind bridge calls, on the real desktop: the folder
// chooser of code 208, the simulated paste and the Caps Lock state, driven
// by real key input (XTest) into the real client.
#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/WaitUntil.h"
#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderDialogTitle = "请选择目录";

class DesktopServicesE2eTest : public AppE2eTest {
 protected:
  // Sends code 208 from the main page and waits until the chooser is the
  // active window, so that the keys typed next reach it.
  std::optional<X11Window> OpenFolderChooser() {
    Eval("main", "demo.command(208, {}), 0");
    std::optional<X11Window> dialog;
    const bool active = WaitUntil(
        [&] {
          dialog = FindViewableWindow(first_->pid(), kFolderDialogTitle);
          return dialog && ActiveWindow() == dialog->id;
        },
        kPageTimeoutMs);
    EXPECT_TRUE(active) << "no active \"" << kFolderDialogTitle << "\" window";
    return active ? dialog : std::nullopt;
  }

  // A click into the middle of the element `id` of the page `page`, shown
  // in the main window (the page fills its window).
  void ClickField(const std::string& page, const std::string& id) {
    const std::optional<X11Window> main = FindViewableWindow(first_->pid(), "Veltrion");
    ASSERT_TRUE(main);
    const Json::Value rect = Eval(page, "(function () { var r = document.getElementById('" + id +
                                            "').getBoundingClientRect();"
                                            " return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()");
    input().Click(main->x + rect["x"].asInt(), main->y + rect["y"].asInt());
  }
};

TEST_F(DesktopServicesE2eTest, Code208ChooserAnswersTheTypedFolderAndCancelAnswersEmpty) {
  LaunchAndWaitForMainPanel();
  Eval("main",
       "window.chosen = []; demo.on('msg_choosedownloaddir', function (args) { window.chosen.push(args[0]); }), 0");
  // A plain name, typed character by character.
  const fs::path folder = fs::path("/tmp") / ("vt-pick-" + std::to_string(getpid()));
  fs::create_directories(folder);

  const std::optional<X11Window> dialog = OpenFolderChooser();
  ASSERT_TRUE(dialog);
  // Over its owner, the main window.
  const std::optional<X11Window> main = FindViewableWindow(first_->pid(), "Veltrion");
  ASSERT_TRUE(main);
  EXPECT_TRUE(dialog->Contains(main->x + main->width / 2, main->y + main->height / 2))
      << "the chooser is not over the main window" << Screenshot("chooser");
  input().Chord({"Control_L", "l"});
  input().Type(folder.string());
  input().Chord({"Return"});
  EXPECT_TRUE(EvalBecomes("main", "window.chosen.length", 1));
  EXPECT_EQ(Eval("main", "window.chosen[0]").asString(), folder.string());
  EXPECT_TRUE(WaitUntil([&] { return !HasViewableWindow(first_->pid(), kFolderDialogTitle); }, kPageTimeoutMs))
      << "the chooser stayed on the screen";

  ASSERT_TRUE(OpenFolderChooser());
  input().Chord({"Escape"});
  EXPECT_TRUE(EvalBecomes("main", "window.chosen.length", 2));
  EXPECT_EQ(Eval("main", "window.chosen[1]").asString(), "");
  // Every key reached a widget that could take it.
  EXPECT_EQ(readFile(platform::ProgramFolder() / "veltrion-stderr.txt").find("Gtk-CRITICAL"), std::string::npos);
  fs::remove_all(folder);
}

// The chooser's loop is the program's loop: what the other windows ask
// for meanwhile is done at once, not when the chooser closes.
TEST_F(DesktopServicesE2eTest, OtherWindowsKeepWorkingWhileTheChooserIsOpen) {
  LaunchAndWaitForMainPanel();
  Eval("main",
       "window.chosen = []; demo.on('msg_choosedownloaddir', function (args) { window.chosen.push(args[0]); }), 0");
  Eval("main", "document.querySelector('[data-action=openChat]').click()");
  ASSERT_FALSE(WaitForRecord("chat", "ready").isNull());
  ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Chat"); }, kPageTimeoutMs));

  ASSERT_TRUE(OpenFolderChooser());
  // The chat page closes its own window (code 104 posts the close to it),
  // a moment after it answered the probe: a closed page answers nothing.
  Eval("chat", "setTimeout(function () { demo.command(104, {}); }, 300), 0");
  EXPECT_TRUE(WaitUntil([&] { return !HasViewableWindow(first_->pid(), "Chat"); }, 10000))
      << "the chat window waited for the chooser" << Screenshot("chat-stayed");
  EXPECT_TRUE(HasViewableWindow(first_->pid(), kFolderDialogTitle));

  input().Chord({"Escape"});
  EXPECT_TRUE(EvalBecomes("main", "window.chosen.length", 1));
  EXPECT_EQ(Eval("main", "window.chosen[0]").asString(), "");
}

TEST_F(DesktopServicesE2eTest, SendPasteEventPastesTheClipboardIntoTheFocusedField) {
  LaunchAndWaitForMainPanel();
  Eval("main",
       "var source = document.createElement('input'); source.id = 'pasteSource'; source.value = 'pasted 42 text';"
       "source.addEventListener('copy', function () { window.copied = true; });"
       "var target = document.createElement('input'); target.id = 'pasteTarget';"
       "document.body.prepend(target); document.body.prepend(source); 0");
  // The user clicks into the text and copies it with the keyboard ...
  ClickField("main", "pasteSource");
  ASSERT_TRUE(EvalBecomes("main", "document.hasFocus() && document.activeElement.id", "pasteSource"))
      << "the click did not reach the field";
  Eval("main", "source.select(), 0");
  input().Chord({"Control_L", "c"});
  ASSERT_TRUE(EvalBecomes("main", "window.copied === true", true)) << "Ctrl+C never reached the page";

  // ... clicks into another field, and the page has the client paste there.
  ClickField("main", "pasteTarget");
  ASSERT_TRUE(EvalBecomes("main", "document.activeElement.id", "pasteTarget"));
  EXPECT_EQ(Eval("main", "appMgr.SendPasteEvent(), document.activeElement.id"), "pasteTarget");
  EXPECT_TRUE(EvalBecomes("main", "target.value", "pasted 42 text"));
  EXPECT_EQ(Eval("main", "source.value"), "pasted 42 text");
}

TEST_F(DesktopServicesE2eTest, GetCapsLockStatusFollowsTheXKeyboard) {
  LaunchAndWaitForMainPanel();
  ASSERT_FALSE(input().CapsLockOn());
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);

  // Pressed: the lock is on, but a key held down does not count.
  input().KeyDown("Caps_Lock");
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);
  input().KeyUp("Caps_Lock");
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), true);

  input().Chord({"Caps_Lock"});
  EXPECT_EQ(Eval("main", "appMgr.GetCapsLockStatus()"), false);
}

}  // namespace
}  // namespace vt::test
