// The client handler on the real desktop: right clicks, file drops, the
// application icon and the crash box, with real XTest input on the client
// started as a person starts it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/AppE2eFixture.h"
#include "app/DesktopProbe.h"
#include "core/CrashDump.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ClientHandlerDesktop : public AppE2eTest {
 protected:
  // The main panel's window on the screen.
  ScreenRect MainWindow() {
    std::optional<FoundWindow> found;
    EXPECT_TRUE(WaitUntil([&] { return (found = FindViewableWindowOf(first_->pid(), "Veltrion")).has_value(); },
                          kPageTimeoutMs));
    return found ? found->rect : ScreenRect{};
  }

  // Screen point of the centre of the first element matching `selector`
  // in the main page.
  std::pair<int, int> ElementCentre(const ScreenRect& window, const std::string& selector) {
    const Json::Value box = Eval("main", "(function () { var r = document.querySelector('" + selector +
                                             "').getBoundingClientRect(); return [r.left + r.width / 2, "
                                             "r.top + r.height / 2]; })()");
    return {window.x + box[0].asInt(), window.y + box[1].asInt()};
  }

  void RightClickAt(int x, int y) {
    MovePointer(x, y);
    Pause(100);
    PressButton(3);
    ReleaseButton(3);
  }
};

// Not yet passing: after the right click the area below the pointer turns
// from the page's white to the theme's grey although no pop-up window shows.
TEST_F(ClientHandlerDesktop, DISABLED_RightClickOpensNoEngineMenuAndOnlyCopyOverASelection) {
  LaunchAndWaitForMainPanel();
  const ScreenRect window = MainWindow();
  ASSERT_GT(window.width, 0);
  Eval("main", "window.notReloaded = true");
  const auto [x, y] = ElementCentre(window, "h2");
  const ScreenRect below{x + 4, y + 4, 80, 40};  // where a menu would open
  const std::vector<std::uint32_t> before = ReadPixels(below);

  // Nothing selected: the engine's menu (Back, Reload, Inspect) is gone and
  // nothing replaces it.
  RightClickAt(x, y);
  Pause(1000);
  EXPECT_TRUE(ViewablePopups(first_->pid()).empty()) << "a menu opened";
  EXPECT_EQ(ReadPixels(below), before) << "something was drawn where the menu would be";
  EXPECT_EQ(Eval("main", "window.notReloaded"), true);

  // Over selected text the one entry left is Copy: a small menu opens.
  Eval("main",
       "(function () { var r = document.createRange(); r.selectNodeContents(document.querySelector('h2'));"
       " getSelection().removeAllRanges(); getSelection().addRange(r); })(), 0");
  RightClickAt(x, y);
  std::vector<FoundWindow> popups;
  EXPECT_TRUE(WaitUntil([&] { return !(popups = ViewablePopups(first_->pid())).empty(); }, 10000))
      << "no menu over the selection";
  if (!popups.empty()) {
    // One entry tall, not a list of commands.
    EXPECT_LT(popups[0].rect.height, 80) << popups[0].rect.height;
    PressKey("Escape");
    EXPECT_TRUE(WaitUntil([&] { return ViewablePopups(first_->pid()).empty(); }, 10000));
  }
  EXPECT_EQ(Eval("main", "window.notReloaded"), true);
}

// Not yet passing: the drop reaches the drag handler (the log line) but the
// page's drop listener does not see the file.
TEST_F(ClientHandlerDesktop, DISABLED_DroppedFileReachesThePendingUploadsAndThePage) {
  LaunchAndWaitForMainPanel();
  const ScreenRect window = MainWindow();
  ASSERT_GT(window.width, 0);
  // A name that needs decoding from its file:// address.
  const fs::path file = makeTempDir("drop") / "report 100% é.txt";
  writeFile(file, "dropped");
  Eval("main",
       "document.addEventListener('dragover', function (e) { e.preventDefault(); });"
       "document.addEventListener('drop', function (e) { e.preventDefault();"
       " window.dropped = Array.prototype.map.call(e.dataTransfer.files, function (f) { return f.name; }).join('|');"
       "}), 0");

  platform::SpawnOptions options;
  auto source = platform::Process::Spawn(
      {VT_DRAG_SOURCE_PATH, file.string(), std::to_string(window.x + window.width + 40), std::to_string(window.y)},
      options);
  ASSERT_TRUE(source);
  std::optional<FoundWindow> from;
  ASSERT_TRUE(WaitUntil([&] { return (from = FindViewableWindowOf(source->pid(), "drag source")).has_value(); }, 10000));

  const int start_x = from->rect.x + from->rect.width / 2, start_y = from->rect.y + from->rect.height / 2;
  const int end_x = window.x + window.width / 2, end_y = window.y + window.height / 2;
  MovePointer(start_x, start_y);
  Pause(200);
  PressButton(1);
  for (int step = 1; step <= 20; ++step) {
    MovePointer(start_x + (end_x - start_x) * step / 20, start_y + (end_y - start_y) * step / 20);
    Pause(50);
  }
  Pause(500);
  ReleaseButton(1);

  EXPECT_TRUE(EvalBecomes("main", "window.dropped || ''", "report 100% é.txt", 10000)) << "the page got no drop";
  // The upload manager is not built yet: the services log the list they
  // were handed.
  EXPECT_TRUE(WaitUntil(
      [&] { return readFile(platform::ProgramFolder() / "Veltrion.log").find("1 dropped file(s)") != std::string::npos; },
      5000));
  source->Kill(SIGTERM);
  source->Wait();
}

TEST_F(ClientHandlerDesktop, BrowserWindowOffersTheApplicationIconInEverySize) {
  LaunchAndWaitForMainPanel();
  std::optional<FoundWindow> main;
  ASSERT_TRUE(WaitUntil([&] { return (main = FindViewableWindowOf(first_->pid(), "Veltrion")).has_value(); },
                        kPageTimeoutMs));
  std::vector<std::string> sizes = IconSizes(main->id);
  std::sort(sizes.begin(), sizes.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}));
}

TEST_F(ClientHandlerDesktop, CrashWritesTheDumpAndShowsTheCrashBoxOnTheScreen) {
  LaunchAndWaitForMainPanel();
  ASSERT_EQ(::kill(first_->pid(), SIGSEGV), 0);
  const auto status = WaitForExit(20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->signaled);
  EXPECT_EQ(status->signal, SIGSEGV);

  std::optional<FoundWindow> box;
  EXPECT_TRUE(WaitUntil([&] { return (box = FindViewableWindowOf(0, CrashDump::kBoxTitle)).has_value(); }, 20000))
      << "no crash box on the screen";
  if (box) {
    EXPECT_NE(box->pid, first_->pid()) << "the box is a process of its own";
    // Drawn: a warning box is not one flat colour.
    const std::vector<std::uint32_t> pixels = ReadPixels(box->rect);
    ASSERT_FALSE(pixels.empty());
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), pixels[0]), static_cast<long>(pixels.size()));
    // OK closes it.
    PressKey("Return");
    if (!WaitUntil([&] { return !FindViewableWindowOf(box->pid, CrashDump::kBoxTitle); }, 5000)) {
      ::kill(box->pid, SIGTERM);
    }
  }
  std::size_t dumps = 0;
  for (const auto& entry : fs::directory_iterator(platform::ProgramFolder() / "error_dump")) {
    if (entry.path().extension() == ".dmp" && readFile(entry.path()).find("signal: 11 (SIGSEGV)") != std::string::npos)
      ++dumps;
  }
  EXPECT_EQ(dumps, 1u);
}

}  // namespace
}  // namespace vt::test
