// What a page reaches on the real desktop: a program, script or launcher a
// page asks to open is shown in its folder by the desktop's opener and
// never run, and a remote link clicked in a window opens through the
// desktop's opener while the window keeps its page. The desktop's opener
// here is a stand-in "xdg-open" first on the search path, which writes down
// what it was asked to open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppE2eFixture.h"
#include "app/PageServer.h"
#include "app/X11Windows.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

class PageReachE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    const fs::path bin = makeTempDir("opener-bin");
    opened_ = bin / "opened.txt";
    writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_.string() + "'\nexit 0\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // No file manager on the bus either: the folder goes to the opener.
    writeFile(bin / "dbus-send", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin / "dbus-send", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    AppE2eTest::TearDown();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  std::string Opened() const { return readFile(opened_); }

  fs::path opened_;
  std::string saved_path_;
};

TEST_F(PageReachE2eTest, OpenFileOnAScriptShowsItsFolderAndRunsNothing) {
  const fs::path folder = fs::path(std::getenv("HOME")) / "from-a-page";
  const fs::path ran = folder / "ran";
  writeFile(folder / "tool.sh", "#!/bin/sh\ntouch '" + ran.string() + "'\n");
  fs::permissions(folder / "tool.sh", fs::perms::owner_all);
  writeFile(folder / "start.desktop", "[Desktop Entry]\nType=Application\nExec=touch " + ran.string() + "\n");
  LaunchAndWaitForMainPanel();

  for (const char* name : {"tool.sh", "start.desktop"}) {
    const Json::Value code =
        Eval("main", "appMgr.OpenFile(" + Json::Value((folder / name).string()).toStyledString() + ")");
    EXPECT_EQ(code, 0) << name;
  }
  const std::string shown = folder.string() + "\n";
  EXPECT_TRUE(WaitUntil([&] { return Opened() == shown + shown; }, kPageTimeoutMs)) << Opened();
  EXPECT_FALSE(fs::exists(ran)) << "a program a page named was run";
}

TEST_F(PageReachE2eTest, RemoteLinkClickedInAWindowOpensThroughTheDesktopOpener) {
  PageServer remote("<!doctype html><html><body>remote page</body></html>");
  ASSERT_TRUE(remote.Start());
  LaunchAndWaitForMainPanel();
  std::optional<X11Window> window;
  ASSERT_TRUE(
      WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
  const std::string link = remote.origin() + "/news";
  Eval("main", "(function () { var a = document.createElement('a'); a.id = 'remote-link'; a.href = '" + link +
                   "'; a.textContent = 'remote'; a.style.cssText = 'position:fixed;left:20px;top:60px;width:160px;"
                   "height:60px;display:block;z-index:2147483647;background:#f0f;';"
                   " document.body.appendChild(a); })(), 0");
  // The link is painted before it is clicked.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return input().PixelAt(window->x + 100, window->y + 90).Near({0xFF, 0x00, 0xFF}, 24);
      },
      10000))
      << Screenshot("remote-link-unpainted");
  input().Click(window->x + 100, window->y + 90);
  EXPECT_TRUE(WaitUntil([&] { return Opened() == link + "\n"; }, kPageTimeoutMs)) << Opened();
  EXPECT_EQ(Eval("main", "location.protocol + ' ' + typeof appMgr"), "kvfs: object");
  Screenshot("remote-link-clicked");
}

}  // namespace
}  // namespace vt::test
