// The sim engine on a sim desktop: one message loop for windows, window
// timers and engine work; browsers in child windows of their host; the
// close sequence; page timers on the virtual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "MemoryScheme.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/engine/SimEngine.h"

using namespace platform::engine;
using platform::sim::SimDesktop;
using platform::sim::SimEngine;
using platform::sim::SimRenderProcess;
using vt::test::MemoryFactory;

namespace {

// The host window procedure returns this value without calling DefWindowProc, so a
// SendMessageTimeout that yields 42 proves the host itself answered.
constexpr UINT kAnswerMessage = WM_USER + 6;  // the host answers 42

// Records the life of its browsers, and ends the loop with the last one.
class RecordingClient : public Client, public LifeSpanHandler, public DisplayHandler {
 public:
  // The client keeps a reference to the engine so that OnBeforeClose can read its browser list and
  // quit its loop. The engine must therefore outlive the client.
  explicit RecordingClient(SimEngine& e) : engine(e) {}
  LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  DisplayHandler* GetDisplayHandler() override { return this; }

  void OnAfterCreated(std::shared_ptr<Browser> browser) override {
    ++live;
    // The handle is captured here to prove that the child window already exists when this callback
    // runs.
    window_at_create = browser->GetHost()->GetWindowHandle();
  }
  bool DoClose(std::shared_ptr<Browser>) override {
    events.push_back("DoClose");
    // Returning true asks to keep the browser. The close test shows that this is honoured for
    // asked and forced closes, but not once the host window has been destroyed.
    return keep;
  }
  void OnBeforeClose(std::shared_ptr<Browser> browser) override {
    events.push_back("OnBeforeClose");
    // Both facts are taken inside this callback because the close sequence must already have
    // destroyed the window and dropped the browser from the engine's list by then.
    window_alive_at_close = platform::IsWindow(browser->GetHost()->GetWindowHandle());
    listed_at_close = false;
    // IsSame compares browser identity, since the engine's list may hold different shared_ptr
    // objects for the same browser.
    for (auto& open : engine.GetBrowsers()) listed_at_close |= open->IsSame(*browser);
    // live is OnAfterCreated calls minus OnBeforeClose calls. Reaching zero means the last browser
    // is gone, and that ends RunMessageLoop.
    if (--live == 0) engine.QuitMessageLoop();
  }
  bool OnConsoleMessage(std::shared_ptr<Browser>, const std::string& message, const std::string&, int) override {
    // Console output from the page is collected so the timer tests can check uncaught errors and
    // ticks.
    console.push_back(message);
    return true;
  }

  SimEngine& engine;
  bool keep = false;  // DoClose's answer
  int live = 0;
  HWND window_at_create = nullptr;
  // Both start true, so a test expecting false passes only if OnBeforeClose actually ran and
  // overwrote them.
  bool window_alive_at_close = true;
  bool listed_at_close = true;
  std::vector<std::string> events, console;
};

// Ends the engine's loop after a real-time safety limit, so that a loop
// that never ends fails the test instead of hanging it.
class LoopWatchdog {
 public:
  // The thread starts during construction and reads mutex_, stop_ and the flags. That is only
  // sound because thread_ is declared after them and so is initialized last.
  explicit LoopWatchdog(Engine& engine)
      : thread_([this, &engine] {
          std::unique_lock lock(mutex_);
          // The predicate covers spurious wakeups and the case where Stop ran before the wait
          // began. wait_for returns false only after 20 real seconds pass with done_ still false.
          if (!stop_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            fired_ = true;
            engine.QuitMessageLoop();
          }
        }) {}
  ~LoopWatchdog() { Stop(); }
  bool Stop() {  // true when the watchdog had to end the loop
    {
      std::lock_guard lock(mutex_);
      // done_ is set under the lock so the waiting thread cannot miss it between checking the
      // predicate and starting to wait.
      done_ = true;
    }
    stop_.notify_all();
    // joinable makes a second call harmless, for example an explicit Stop followed by the
    // destructor.
    if (thread_.joinable()) thread_.join();
    // fired_ is read after the join, so the watchdog thread has finished writing it.
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool done_ = false;
  bool fired_ = false;
  // Keep this member last, because the thread's lambda uses every member above it.
  std::thread thread_;
};

class SimEngineOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    factory = std::make_shared<MemoryFactory>();
    factory->files["/page.html"] = {"text/html", "<script>var page = 'page';</script>"};
    factory->files["/other.html"] = {"text/html", "<script>var page = 'other';</script>"};
    engine = std::make_unique<SimEngine>(AppFactory());
    ASSERT_TRUE(engine->Initialize(CommandLine(), EngineSettings(), nullptr));
    // The tests in this fixture drive real window functions, so they stop here if the engine sees
    // no desktop.
    ASSERT_TRUE(engine->HasDesktop());
    engine->RegisterSchemeHandlerFactory("kvfs", "webkvfs", factory);
    client = std::make_shared<RecordingClient>(*engine);
    host = NewHost();
  }
  void TearDown() override {
    // keep is reset first so that a browser still open at Shutdown is not held back by a DoClose
    // that answers true.
    if (client) client->keep = false;
    if (engine) engine->Shutdown();
    // A test may already have destroyed the host, and checking IsWindow avoids destroying it
    // twice.
    if (platform::IsWindow(host)) platform::DestroyWindow(host);
  }

  HWND NewHost() {
    return platform::CreateWindowEx(0, "Host", "host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                    [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                      // For WM_TIMER the wparam is the timer id, which is passed
                                      // on to the test's optional on_timer hook.
                                      if (msg == WM_TIMER && on_timer) on_timer(wparam);
                                      // WM_TIMER is below WM_USER, so only application-defined
                                      // messages end up in host_messages.
                                      if (msg >= WM_USER) host_messages.push_back(msg);
                                      // The value is returned directly so the sender sees 42
                                      // instead of whatever DefWindowProc would return.
                                      if (msg == kAnswerMessage) return 42;
                                      return platform::DefWindowProc(hwnd, msg, wparam, lparam);
                                    });
  }
  std::shared_ptr<Browser> OpenIn(HWND parent, const std::string& page = "page.html") {
    WindowInfo info;
    info.parent_window = parent;
    // The browser takes the host's client area. For the 400 by 300 host that is 400 by 300, which
    // is what the child window test checks.
    platform::GetClientRect(parent, &info.rect);
    auto browser = engine->CreateBrowser(info, client, "kvfs://webkvfs/" + page, BrowserSettings());
    // Pumping until idle lets the page load and its scripts run before the browser is handed back.
    EXPECT_TRUE(engine->RunUntilIdle());
    return browser;
  }
  std::string Eval(const std::shared_ptr<Browser>& browser, const std::string& code) {
    auto outcome = engine->EvaluateInFrame(browser->GetMainFrame(), code);
    // Failures come back as text prefixed with "error: ", so every test compares plain strings.
    return outcome.ok ? outcome.text : "error: " + outcome.error.Text();
  }
  // Engine page timers are registered as desktop timers on this thread, so false means none of
  // them remain.
  bool EngineTimersLeft() { return sim.desktop().nextTimerDueMs(std::this_thread::get_id()).has_value(); }

  SimDesktop sim;
  std::shared_ptr<MemoryFactory> factory;
  std::unique_ptr<SimEngine> engine;
  std::shared_ptr<RecordingClient> client;
  HWND host = nullptr;
  // When empty, WM_TIMER falls through to DefWindowProc without any test action.
  std::function<void(WPARAM)> on_timer;
  std::vector<UINT> host_messages;
};

// ---- one loop ----

TEST_F(SimEngineOnDesktop, TheLoopRunsWindowTimersAndEngineWorkAndEndsWithTheLastBrowser) {
  auto browser = OpenIn(host);
  // The way a quit request closes a window from its timer: the browser is
  // asked to close, then the host window is destroyed at once.
  on_timer = [&](WPARAM id) {
    // The timer records its id first, so the event order shows the timer ran before the close
    // sequence began.
    client->events.push_back("timer " + std::to_string(id));
    // The timer is killed first so it cannot fire again while the close is under way.
    platform::KillTimer(host, id);
    // This is an asked close. Destroying the host right afterwards still carries it through, as
    // the close test's host-destroyed cases show.
    browser->GetHost()->CloseBrowser(false);
    platform::DestroyWindow(host);
  };
  std::thread clock_mover;
  // Posting the task delays both the SetTimer call and the clock move until RunMessageLoop is
  // running. The clock is moved from another thread because the loop thread is the one waiting for
  // the timer.
  engine->PostUiTask([&] {
    platform::SetTimer(host, 300, 500);
    // Time passes while the loop waits.
    clock_mover = std::thread([&] { sim.clock().advanceBy(500); });
  });
  // The watchdog is created just before the loop, so a loop the client never quits ends after 20
  // seconds and is reported below.
  LoopWatchdog watchdog(*engine);
  engine->RunMessageLoop();
  // Stop returns true only if the watchdog, not the last OnBeforeClose, ended the loop.
  EXPECT_FALSE(watchdog.Stop()) << "the loop did not end with the last browser";
  // The mover thread captures sim by reference, so it must be joined before the fixture is torn
  // down.
  clock_mover.join();
  EXPECT_EQ(client->events, (std::vector<std::string>{"timer 300", "DoClose", "OnBeforeClose"}));
  EXPECT_FALSE(platform::IsWindow(host));
  EXPECT_TRUE(engine->GetBrowsers().empty());
}

TEST_F(SimEngineOnDesktop, TheTestPumpsRunDesktopAndEngineWorkTogether) {
  auto browser = OpenIn(host);
  // The engine's pump delivers window messages and due window timers.
  platform::PostMessage(host, WM_USER + 1, 0, 0);
  // Advancing the virtual clock by exactly the 50 ms interval makes the timer due before the pump
  // runs.
  platform::SetTimer(host, 7, 50);
  sim.clock().advanceBy(50);
  int timer_fired = 0;
  // The hook is installed before the pump, because the pump is what delivers WM_TIMER. Killing the
  // timer inside the hook keeps the count at one.
  on_timer = [&](WPARAM id) {
    platform::KillTimer(host, id);
    ++timer_fired;
  };
  ASSERT_TRUE(engine->RunUntilIdle());
  // The timer's WM_TIMER is not in this list, since only messages from WM_USER upward are
  // recorded.
  EXPECT_EQ(host_messages, std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(timer_fired, 1);

  // The desktop's pump runs engine tasks.
  bool ran = false;
  engine->PostUiTask([&] { ran = true; });
  // This shows the reverse direction: the desktop's own pump also drains engine UI tasks.
  sim.runUntilIdle();
  EXPECT_TRUE(ran);

  // A render thread that sends to a window is answered while the test
  // waits for that render thread (the way other threads queue work for the
  // user-interface thread).
  LRESULT answer = 0;
  // Real time is measured to show the send was answered while the test waited, well before the
  // 15-second timeout would have ended it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine->RunInRenderProcess(browser, [&](SimRenderProcess&) {
    // SMTO_BLOCK makes the render thread wait for the reply. The reply can only come because the
    // test's wait keeps delivering sent messages to the host.
    platform::SendMessageTimeout(host, kAnswerMessage, 0, 0, platform::SMTO_BLOCK, 15000, &answer);
  }));
  EXPECT_EQ(answer, 42);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A WM_QUIT the engine's pump meets is left for the loop it is meant for.
  platform::PostQuitMessage(3);
  // The engine's pump leaves WM_QUIT in the queue. The desktop's pump then finds it and records
  // code 3.
  ASSERT_TRUE(engine->RunUntilIdle());
  sim.runUntilIdle();
  EXPECT_EQ(sim.quitCode(), 3);
}

// ---- browser windows ----

TEST_F(SimEngineOnDesktop, ABrowserDrawsInAChildWindowOfItsHost) {
  auto browser = OpenIn(host);
  HWND child = browser->GetHost()->GetWindowHandle();
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, host);
  EXPECT_EQ(client->window_at_create, child) << "the window exists before OnAfterCreated";
  // The host is the owner of the browser window as well as its parent.
  EXPECT_EQ(platform::GetOwner(child), host);
  EXPECT_TRUE(platform::GetWindowStyle(child) & WS_CHILD);
  EXPECT_TRUE(platform::IsWindowVisible(child));
  RECT rect;
  ASSERT_TRUE(platform::GetWindowRect(child, &rect));
  // The 400 by 300 size is the host's client area, which OpenIn passed in.
  EXPECT_EQ(rect.width(), 400);
  EXPECT_EQ(rect.height(), 300);
  // Sizing the browser's window leaves the host where it is.
  platform::SetWindowPos(child, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT host_rect;
  platform::GetWindowRect(host, &host_rect);
  // The RECT is left, top, right, bottom for the host created at 100,100 with size 400 by 300.
  EXPECT_EQ(host_rect, (RECT{100, 100, 500, 400}));

  // Browsers without a parent, pop-ups among them, have no window here.
  auto loose = engine->CreateBrowser(WindowInfo(), client, "kvfs://webkvfs/other.html", BrowserSettings());
  EXPECT_EQ(loose->GetHost()->GetWindowHandle(), nullptr);
  Eval(browser, "open('other.html')");
  ASSERT_TRUE(engine->RunUntilIdle());
  auto browsers = engine->GetBrowsers();
  // There are three browsers: the hosted one, the loose one and the pop-up opened by script, which
  // is listed last.
  ASSERT_EQ(browsers.size(), 3u);
  ASSERT_TRUE(browsers[2]->IsPopup());
  EXPECT_EQ(browsers[2]->GetHost()->GetWindowHandle(), nullptr);
}

TEST_F(SimEngineOnDesktop, CloseAsksTheClientThenDestroysTheWindowBeforeOnBeforeClose) {
  struct Case {
    const char* name;
    bool force;
    bool keep;          // DoClose answers "keep it"
    bool destroy_host;  // the host window goes right after the request
    bool closes;
  };
  // Each row gives the case label, the force flag, DoClose's answer, whether the host is destroyed
  // right after the request, and whether the browser ends up closed.
  const Case cases[] = {
      {"asked", false, false, false, true},
      {"forced", true, false, false, true},
      {"kept when asked", false, true, false, false},
      {"kept when forced", true, true, false, false},
      {"host destroyed after the request", false, false, true, true},
      {"host destroyed though the client would keep it", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND parent = NewHost();
    auto browser = OpenIn(parent);
    HWND child = browser->GetHost()->GetWindowHandle();
    client->events.clear();
    client->keep = c.keep;
    // CloseBrowser runs DoClose in every case, forced or not. Whether the browser then closes
    // depends on DoClose's answer, unless the host window is destroyed.
    browser->GetHost()->CloseBrowser(c.force);
    if (c.destroy_host) platform::DestroyWindow(parent);
    // A forced close is done at once; an asked one waits its turn.
    const std::vector<std::string> at_once = client->events;
    ASSERT_TRUE(engine->RunUntilIdle());
    const std::vector<std::string> expected =
        c.closes ? std::vector<std::string>{"DoClose", "OnBeforeClose"} : std::vector<std::string>{"DoClose"};
    EXPECT_EQ(client->events, expected);
    // A forced close runs its whole sequence inside CloseBrowser. An asked close records nothing
    // until the pump runs.
    EXPECT_EQ(at_once, c.force ? expected : std::vector<std::string>{});
    EXPECT_EQ(platform::IsWindow(child), !c.closes);
    // The frames of a closed browser become invalid even while the test still holds the browser.
    EXPECT_EQ(browser->GetMainFrame()->IsValid(), !c.closes);
    if (c.closes) {
      EXPECT_FALSE(client->window_alive_at_close);
      EXPECT_FALSE(client->listed_at_close);
    }
    // Per-case cleanup: a kept browser is force-closed, and a surviving host is destroyed so the
    // next case starts from a fresh NewHost.
    client->keep = false;
    browser->GetHost()->CloseBrowser(true);
    if (platform::IsWindow(parent)) platform::DestroyWindow(parent);
  }
}

TEST_F(SimEngineOnDesktop, AHostDestroyedWithoutACloseTakesItsBrowserWithIt) {
  auto browser = OpenIn(host);
  platform::DestroyWindow(host);
  EXPECT_TRUE(client->events.empty()) << "the browser follows one task later";
  ASSERT_TRUE(engine->RunUntilIdle());
  // Even without a close request, the client is still asked DoClose before OnBeforeClose.
  EXPECT_EQ(client->events, (std::vector<std::string>{"DoClose", "OnBeforeClose"}));
  EXPECT_TRUE(engine->GetBrowsers().empty());
}

// ---- page timers ----

TEST_F(SimEngineOnDesktop, PageTimersFireAtTheirVirtualTimes) {
  auto browser = OpenIn(host);
  // The schedule in virtual time is: 'c' at 50, which adds 'nested' at 80; interval ticks at 60
  // and 120, after which it clears itself; 'a' at 100; 'code' at 250. The 150 timeout is cleared
  // before it can run.
  Eval(browser,
       "var fired = [];"
       "setTimeout(function(what) { fired.push(what); }, 100, 'a');"
       "clearTimeout(setTimeout(function() { fired.push('cleared'); }, 150));"
       "var ticks = 0, interval = setInterval(function() {"
       "  fired.push('i'); if (++ticks == 2) clearInterval(interval); }, 60);"
       "setTimeout(function() { fired.push('c');"
       "  setTimeout(function() { fired.push('nested'); }, 30); }, 50);"
       "setTimeout('fired.push(\"code\")', 250);");
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(Eval(browser, "fired.join()"), "") << "nothing fires before the clock moves";
  // After 99 ms, only the timers due at 50, 60 and 80 have fired, in time order.
  ASSERT_TRUE(engine->AdvanceClock(sim, 99));
  EXPECT_EQ(Eval(browser, "fired.join()"), "c,i,nested");
  // The extra millisecond reaches exactly 100, so 'a' fires. The due time is inclusive.
  ASSERT_TRUE(engine->AdvanceClock(sim, 1));
  EXPECT_EQ(Eval(browser, "fired.join()"), "c,i,nested,a");
  // The clock now stands at 600, which covers the second tick at 120 and the code string at 250.
  ASSERT_TRUE(engine->AdvanceClock(sim, 500));
  EXPECT_EQ(Eval(browser, "fired.join()"), "c,i,nested,a,i,code");
  // The interval cleared itself after two ticks and every timeout has run, so no desktop timer is
  // left.
  EXPECT_FALSE(EngineTimersLeft());

  // The desktop's own advance fires them too.
  Eval(browser, "setTimeout(function() { fired.push('desktop'); }, 20)");
  // sim.advance moves the same virtual clock. The pump that follows delivers the timer that became
  // due.
  sim.advance(20);
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(Eval(browser, "fired[fired.length - 1]"), "desktop");
}

TEST_F(SimEngineOnDesktop, ZeroDelayTimersRunAfterTheScriptAndErrorsReachTheConsole) {
  auto browser = OpenIn(host);
  // A missing delay and the delay of -5 both behave like zero. All the timers run after the script
  // finishes, in the order they were scheduled, which is why 'script' comes first.
  Eval(browser,
       "var log = [];"
       "setTimeout(function() { log.push('zero'); }, 0);"
       "setTimeout(function() { throw new Error('boom'); });"
       "setTimeout('log.push(\"code\")', -5);"
       "log.push('script');");
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(Eval(browser, "log.join()"), "script,zero,code");
  // The throwing callback stops only itself. Its error reaches the client's console handler and
  // the later 'code' timer still runs.
  EXPECT_EQ(client->console, std::vector<std::string>{"Uncaught Error: boom"});
}

TEST_F(SimEngineOnDesktop, TimersEndWithTheirPageProcessOrBrowser) {
  // With a 10 ms interval, a surviving timer would log ten ticks over the 100 ms advance.
  const char* kTick = "setInterval(function() { console.log('tick'); }, 10)";
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<Browser>&)> end;
  };
  const Case cases[] = {
      {"navigation",
       [](const std::shared_ptr<Browser>& b) { b->GetMainFrame()->LoadURL("kvfs://webkvfs/other.html"); }},
      {"render process crash",
       [this](const std::shared_ptr<Browser>& b) {
         engine->TerminateRenderProcess(b, TerminationStatus::ProcessCrashed);
       }},
      {"close", [](const std::shared_ptr<Browser>& b) { b->GetHost()->CloseBrowser(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto browser = OpenIn(host);
    Eval(browser, kTick);
    ASSERT_TRUE(engine->RunUntilIdle());
    // The test confirms the interval is registered before ending it, so the false check below is
    // meaningful.
    ASSERT_TRUE(EngineTimersLeft());
    c.end(browser);
    ASSERT_TRUE(engine->RunUntilIdle());
    // Any ticks logged before the end are cleared, so only ticks after it would count.
    client->console.clear();
    ASSERT_TRUE(engine->AdvanceClock(sim, 100));
    EXPECT_TRUE(client->console.empty());
    EXPECT_FALSE(EngineTimersLeft());
    // The browser is force-closed so that the next case's OpenIn starts without it.
    browser->GetHost()->CloseBrowser(true);
  }
}

}  // namespace
