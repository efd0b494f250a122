// The client handler on the real desktop: right clicks, file drops, the
// application icon and the crash box, with real XTest input on the client
// started as a person starts it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>

#include "support/WaitUntil.h"
#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "core/CrashDump.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ClientHandlerDesktop : public AppE2eTest {
 protected:
  // The main panel's window on the screen.
  X11Window MainWindow() {
    std::optional<X11Window> found;
    EXPECT_TRUE(
        WaitUntil([&] { return (found = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
    return found.value_or(X11Window{});
  }

  // Screen point of the centre of the first element matching `selector`
  // in the main page.
  std::pair<int, int> ElementCentre(const X11Window& window, const std::string& selector) {
    const Json::Value box = Eval("main", "(function () { var r = document.querySelector('" + selector +
                                             "').getBoundingClientRect(); return [r.left + r.width / 2, "
                                             "r.top + r.height / 2]; })()");
    return {window.x + box[0].asInt(), window.y + box[1].asInt()};
  }

  void RightClickAt(int x, int y) {
    input().MoveTo(x, y);
    Pause(100);
    input().Press(3);
    input().Release(3);
  }
};

TEST_F(ClientHandlerDesktop, RightClickOpensNoEngineMenuAndOnlyCopyOverASelection) {
  LaunchAndWaitForMainPanel();
  const X11Window window = MainWindow();
  ASSERT_GT(window.width, 0);
  Eval("main",
       "window.notReloaded = true; window.menus = 0;"
       "document.addEventListener('contextmenu', function () { ++window.menus; }), 0");
  const auto [x, y] = ElementCentre(window, "h2");
  // Where a menu would open, as it looks with the pointer resting there
  // once the page has finished painting.
  auto below = [&, x = x, y = y] { return input().PixelsIn(x + 4, y + 4, 80, 40); };
  input().MoveTo(x, y);
  // The engine paints a fresh page in pieces, some a good while apart: the
  // area counts as settled once it stayed the same for half a second.
  std::vector<Rgb> before;
  int unchanged_samples = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<Rgb> previous = before;
        before = below();
        unchanged_samples = (!before.empty() && before == previous) ? unchanged_samples + 1 : 0;
        return unchanged_samples >= 5;
      },
      10000, 100));

  // Nothing selected: the engine's menu (Back, Reload, Inspect) is gone and
  // nothing replaces it.
  RightClickAt(x, y);
  ASSERT_TRUE(EvalBecomes("main", "window.menus", 1, 10000)) << "the right click never reached the page";
  Pause(500);  // a menu would be up by now
  EXPECT_TRUE(ViewablePopups().empty()) << "a menu opened";
  const std::vector<Rgb> after = below();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::inner_product(after.begin(), after.end(), before.begin(), 0, std::plus<>(), std::not_equal_to<>()), 0)
      << "pixels changed where the menu would be " << Screenshot("after-right-click");

  // Over selected text the one entry left is Copy: a small menu opens.
  Eval("main",
       "(function () { var r = document.createRange(); r.selectNodeContents(document.querySelector('h2'));"
       " getSelection().removeAllRanges(); getSelection().addRange(r); })(), 0");
  RightClickAt(x, y);
  std::vector<X11Window> popups;
  EXPECT_TRUE(WaitUntil([&] { return !(popups = ViewablePopups()).empty(); }, 10000)) << "no menu over the selection";
  if (!popups.empty()) {
    // One entry tall, not a list of commands.
    EXPECT_LT(popups[0].height, 80) << popups[0].height;
    input().Chord({"Escape"});
    EXPECT_TRUE(WaitUntil([&] { return ViewablePopups().empty(); }, 10000));
  }
  EXPECT_EQ(Eval("main", "window.notReloaded"), true);
}

// The dropped file goes to the pending uploads and the drag on into the
// page, whose drop handler then asks for them: this engine hands pages
// neither File objects nor the addresses of dropped files. A page that
// takes no drops is not replaced by the file.
TEST_F(ClientHandlerDesktop, DroppedFileReachesThePendingUploadsAndThePage) {
  LaunchAndWaitForMainPanel();
  const X11Window window = MainWindow();
  ASSERT_GT(window.width, 0);
  // A name its file:// address must escape: the file is kept from
  // replacing the page by that address, as the engine spells it.
  const fs::path file = makeTempDir("drop") / "report 100% é.txt";
  writeFile(file, "dropped");
  const std::string page = Eval("main", "location.href").asString();
  auto source = platform::Process::Spawn(
      {VT_DRAG_SOURCE_PATH, file.string(), std::to_string(window.x + window.width + 40), std::to_string(window.y)},
      platform::SpawnOptions{});
  ASSERT_TRUE(source);
  std::optional<X11Window> from;
  ASSERT_TRUE(WaitUntil([&] { return (from = FindViewableWindow(source->pid(), "drag source")).has_value(); }, 10000));
  // With `page_takes_it`, the drop waits until the page has answered a
  // motion over it (its dragover handler accepts the drag): on a busy
  // machine that answer may come well after the pointer stopped.
  auto drag_to_the_panel = [&, from = *from](bool page_takes_it) {
    const int start_x = from.x + from.width / 2, start_y = from.y + from.height / 2;
    const int end_x = window.x + window.width / 2, end_y = window.y + window.height / 2;
    input().MoveTo(start_x, start_y);
    Pause(200);
    input().Press();
    input().GlideTo(start_x, start_y, end_x, end_y, 20, 50);
    Pause(500);
    if (page_takes_it) {
      EXPECT_TRUE(EvalBecomes("main", "window.overs > 0", true, 15000)) << "the page never saw the drag";
      // One more motion, answered after the page's acceptance.
      const Json::Value seen = Eval("main", "window.overs");
      input().MoveTo(end_x + 2, end_y + 2);
      EXPECT_TRUE(EvalBecomes("main", "window.overs > " + std::to_string(seen.asInt()), true, 15000));
      Pause(200);
    }
    input().Release();
  };
  auto drops_logged = [] {
    const std::string log = readFile(platform::ProgramFolder() / "Veltrion.log");
    const std::string line = "1 dropped file(s) pending upload";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  };

  // A page without a drop handler: the engine would show the file in its
  // place; the drop only feeds the pending uploads.
  Eval("main", "window.notReloaded = true");
  drag_to_the_panel(false);
  // The upload manager is not built yet: the services log the list they
  // were handed.
  EXPECT_TRUE(WaitUntil([&] { return drops_logged() == 1; }, 5000));
  Pause(1000);  // the drop is over and a navigation to the file would have begun
  EXPECT_EQ(Eval("main", "window.notReloaded"), true);
  EXPECT_EQ(Eval("main", "location.href").asString(), page);

  // A page that takes drops hears of this one.
  Eval("main",
       "window.drops = []; window.overs = 0;"
       "document.addEventListener('dragover', function (e) { e.preventDefault(); ++window.overs; });"
       "document.addEventListener('drop', function (e) { e.preventDefault();"
       " window.drops.push(Array.prototype.join.call(e.dataTransfer.types, ',')); }), 0");
  drag_to_the_panel(true);
  EXPECT_TRUE(EvalBecomes("main", "window.drops.length", 1, 10000)) << "the drag did not go on into the page";
  EXPECT_NE(Eval("main", "window.drops[0]").asString().find("text/uri-list"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return drops_logged() == 2; }, 5000));
  source->Kill(SIGTERM);
  source->Wait();
}

TEST_F(ClientHandlerDesktop, BrowserWindowOffersTheApplicationIconInEverySize) {
  LaunchAndWaitForMainPanel();
  std::optional<X11Window> main;
  ASSERT_TRUE(
      WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
  std::vector<std::string> sizes = IconSizes(main->id);
  std::sort(sizes.begin(), sizes.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}));
}

TEST_F(ClientHandlerDesktop, CrashWritesTheDumpAndShowsTheCrashBoxOnTheScreen) {
  LaunchAndWaitForMainPanel();
  ASSERT_EQ(::kill(first_->pid(), SIGSEGV), 0);
  const auto status = WaitForExit(20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->signaled);
  EXPECT_EQ(status->signal, SIGSEGV);

  std::optional<X11Window> box;
  EXPECT_TRUE(WaitUntil([&] { return (box = FindViewableWindow(0, CrashDump::kBoxTitle)).has_value(); }, 20000))
      << "no crash box on the screen";
  if (box) {
    EXPECT_NE(box->pid, first_->pid()) << "the box is a process of its own";
    // Drawn (a moment after it is mapped): a warning box is not one flat
    // colour.
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::vector<Rgb> pixels = input().PixelsIn(box->x, box->y, box->width, box->height);
          return !pixels.empty() && std::count(pixels.begin(), pixels.end(), pixels[0]) != std::ssize(pixels);
        },
        5000))
        << "the crash box shows one flat colour";
    // Return presses OK, which closes it.
    input().Chord({"Return"});
    const bool closed = WaitUntil([&] { return !FindViewableWindow(box->pid, CrashDump::kBoxTitle); }, 5000);
    EXPECT_TRUE(closed) << "Return did not close the crash box";
    if (!closed) ::kill(box->pid, SIGTERM);
  }
  std::size_t dumps = 0;
  for (const auto& entry : fs::directory_iterator(platform::ProgramFolder() / "error_dump")) {
    if (entry.path().extension() == ".dmp" && readFile(entry.path()).find("signal: 11 (SIGSEGV)") != std::string::npos)
      ++dumps;
  }
  EXPECT_EQ(dumps, 1u);
}

// The web processes run WebKit's executable, yet a crash of one is a crash
// of the program's render process: it leaves a dump named after the
// program, in the program's dump folder, and the client logs it.
TEST_F(ClientHandlerDesktop, AWebProcessCrashLeavesADumpNamedAfterTheProgram) {
  LaunchAndWaitForMainPanel();
  std::optional<pid_t> web_process;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != first_->pid()) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec).filename() == "WebKitWebProcess") {
      web_process = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  ASSERT_TRUE(web_process) << "no web process of the client found";
  ASSERT_EQ(::kill(*web_process, SIGSEGV), 0);

  const fs::path folder = platform::ProgramFolder() / "error_dump";
  std::vector<std::string> dumps;
  EXPECT_TRUE(WaitUntil(
      [&] {
        dumps.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
          if (entry.path().extension() == ".dmp" &&
              readFile(entry.path()).find("signal: 11 (SIGSEGV)") != std::string::npos) {
            dumps.push_back(entry.path().filename().string());
          }
        }
        return !dumps.empty();
      },
      kPageTimeoutMs))
      << "no dump from the web process";
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].rfind("veltrion_6.0.3_20161113_", 0), 0u) << dumps[0];
  EXPECT_TRUE(WaitUntil(
      [&] {
        return readFile(platform::ProgramFolder() / "Veltrion.log").find("render process terminated") !=
               std::string::npos;
      },
      kPageTimeoutMs));
  EXPECT_FALSE(first_->WaitFor(0)) << "the client itself goes on";
}

}  // namespace
}  // namespace vt::test
