// The browsers a handler keeps, the end of the message loop with the last
// browser of the process, and the render-process crash notice.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ClientHandlerFixture.h"
#include "platform/sim/engine/SimBrowser.h"

namespace vt::test {
namespace {

using platform::engine::TerminationStatus;

using ClientHandlerLifecycle = ClientHandlerFixture;

TEST_F(ClientHandlerLifecycle, TheWindowsBrowserIsTheMainBrowserUntilTheWindowCloses) {
  HWND hwnd = OpenWindow("page", "page.html");
  auto handler = HandlerOf("page");
  ASSERT_NE(handler, nullptr);
  auto browser = std::dynamic_pointer_cast<platform::sim::SimBrowser>(BrowserOf("page"));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(handler->GetWindowHandle(), hwnd);
  EXPECT_EQ(handler->GetBrowser(), browser);
  EXPECT_EQ(handler->GetMainBrowserId(), browser->GetIdentifier());
  EXPECT_FALSE(handler->IsClosing());
  const int live = ClientHandler::LiveBrowserCount();

  CloseWindow(hwnd);
  Settle();
  EXPECT_TRUE(handler->IsClosing());
  EXPECT_TRUE(browser->parent_will_close());
  EXPECT_EQ(handler->GetBrowser(), nullptr);
  EXPECT_EQ(handler->GetWindowHandle(), nullptr);
  EXPECT_EQ(ClientHandler::LiveBrowserCount(), live - 1);
}

// Ends the engine's loop after a real-time safety limit, so that a loop
// that never ends fails the test instead of hanging it.
class LoopWatchdog {
 public:
  explicit LoopWatchdog(platform::engine::Engine& engine)
      : thread_([this, &engine] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            fired_ = true;
            engine.QuitMessageLoop();
          }
        }) {}
  ~LoopWatchdog() { Stop(); }
  // True when the watchdog had to end the loop.
  bool Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST_F(ClientHandlerLifecycle, ClosingTheLastOfThreeWindowsEndsTheMessageLoopAndTheFirstTwoDoNot) {
  ASSERT_EQ(ClientHandler::LiveBrowserCount(), 0);
  HWND first = OpenWindow("first", "page.html");
  HWND second = OpenWindow("second", "page.html");
  HWND third = OpenWindow("third", "start.html");
  ASSERT_EQ(ClientHandler::LiveBrowserCount(), 3);

  int count_after_two = -1;
  bool ran_after_two = false;
  engine->PostUiTask([&] {
    CloseWindow(first);
    CloseWindow(second);
    // Queued behind whatever the two closes queued: it runs only if the
    // loop is still going.
    engine->PostUiTask([&] {
      ran_after_two = true;
      count_after_two = ClientHandler::LiveBrowserCount();
      CloseWindow(third);
    });
  });
  LoopWatchdog watchdog(*engine);
  engine->RunMessageLoop();
  EXPECT_FALSE(watchdog.Stop()) << "the message loop did not end";
  EXPECT_TRUE(ran_after_two) << "the loop ended before the last window closed";
  EXPECT_EQ(count_after_two, 1);
  EXPECT_EQ(ClientHandler::LiveBrowserCount(), 0);
}

// ---- the render-process crash notice ----

TEST_F(ClientHandlerLifecycle, TheFirstCrashAsksOnceAndOkRestartsTheProgram) {
  HWND hwnd = OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  engine->TerminateRenderProcess(page, TerminationStatus::ProcessCrashed);
  Settle();
  ASSERT_EQ(box_host.boxes.size(), 1u);
  const MessageBoxRequest& box = box_host.boxes[0];
  EXPECT_EQ(box.caption, "Veltrion错误");
  EXPECT_EQ(box.message, "很抱歉，Veltrion桌面遇到异常，请点击“确定”，程序会重新启动。\n错误代码：2");
  EXPECT_EQ(box.type, 0x31);  // OK and Cancel with the warning icon
  EXPECT_EQ(box_host.owners[0], hwnd);

  // Later crashes of this process, in any window, show nothing.
  OpenWindow("other", "start.html");
  engine->TerminateRenderProcess(BrowserOf("other"), TerminationStatus::ProcessWasKilled);
  Settle();
  EXPECT_EQ(box_host.boxes.size(), 1u);

  EXPECT_EQ(services.quit_requests, 0);
  box.on_done({"", 1});
  EXPECT_TRUE(handler_services.restart_flag);
  EXPECT_EQ(services.quit_requests, 1);
}

TEST_F(ClientHandlerLifecycle, CancelQuitsWithoutRestart) {
  OpenWindow("page", "page.html");
  engine->TerminateRenderProcess(BrowserOf("page"), TerminationStatus::AbnormalTermination);
  Settle();
  ASSERT_EQ(box_host.boxes.size(), 1u);
  EXPECT_NE(box_host.boxes[0].message.find("错误代码：0"), std::string::npos);
  box_host.boxes[0].on_done({"", 2});
  EXPECT_FALSE(handler_services.restart_flag);
  EXPECT_EQ(services.quit_requests, 1);
}

TEST_F(ClientHandlerLifecycle, OkWhileAWindowWaitsOnAModalChildShowsThatWindowInsteadOfQuitting) {
  HWND owner = OpenWindow("owner", "page.html");
  OpenWindow("dialog", "page.html", owner, R"(,"modal":true)");
  ASSERT_FALSE(platform::IsWindowEnabled(owner));
  engine->TerminateRenderProcess(BrowserOf("dialog"), TerminationStatus::ProcessCrashed);
  Settle();
  ASSERT_EQ(box_host.boxes.size(), 1u);
  box_host.boxes[0].on_done({"", 1});
  EXPECT_FALSE(handler_services.restart_flag);
  EXPECT_EQ(services.quit_requests, 0);
}

}  // namespace
}  // namespace vt::test
