/*
 * Drives the platform manager's quit on the started browser process. RequestQuit marks the quit
 * and destroys native component windows at once. A 100 ms timer tick closes every browser window
 * once no native window remains, and the engine then gets exactly one quit request. Fakes record
 * preparation, uploads, message boxes and reloads, so each test can see what holds a quit back: a
 * disabled window, running uploads awaiting an answer, or a request from another thread waiting
 * for the windows' thread. The restart flag reloads the program only when the quit goes ahead.
 */
#include <gtest/gtest.h>

#include <thread>

#include "browser/ClientHandlerServices.h"
#include "browser/ModalBoxHost.h"
#include "browser/WindowServices.h"
#include "core/Log.h"
#include "db/CUserDatabase.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopApi.h"
#include "app/startup/StartupFixture.h"

namespace startup_test {
namespace {

// A native component with one window. DestroyWindows stops nothing at once
// when `destroy_delay_ms` is set: the window goes that much later, the way
// a window that first stops its own timer does.
class FakeComponent : public NativeComponent {
 public:
  explicit FakeComponent(UINT destroy_delay_ms = 0) : destroy_delay_ms_(destroy_delay_ms) {}
  const char* Name() const override { return "fake"; }
  // Keeps the window it was prepared with. It creates a popup whose procedure destroys itself when
  // timer 7, the one DestroyWindows sets, fires.
  void Prepare(HWND platform_window) override {
    prepared_with = platform_window;
    hwnd = platform::CreateWindowEx(0, "fake", "fake", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                    [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                      if (m == WM_TIMER && w == 7) {
                                        platform::DestroyWindow(h);
                                        return 0;
                                      }
                                      return platform::DefWindowProc(h, m, w, l);
                                    });
  }
  std::vector<HWND> Windows() const override {
    // Only a window that still exists is reported, so a delayed window holds back the closing tick
    // until its timer destroys it.
    if (platform::IsWindow(hwnd)) return {hwnd};
    return {};
  }
  void DestroyWindows() override {
    ++destroy_calls;
    if (destroy_delay_ms_ == 0)
      platform::DestroyWindow(hwnd);
    else
      platform::SetTimer(hwnd, 7, destroy_delay_ms_);
  }

  HWND hwnd = nullptr;
  HWND prepared_with = nullptr;
  int destroy_calls = 0;

 private:
  UINT destroy_delay_ms_;
};

// A fresh instance reports running uploads, so it holds a quit with a question. Cancelling counts
// the call and ends the uploads.
class FakeUploads : public UploadActivity {
 public:
  bool AnyUploadRunning() override { return running; }
  void CancelAllUploads() override {
    ++cancels;
    running = false;
  }
  bool running = true;
  int cancels = 0;
};

class RecordingBoxHost : public ModalBoxHost {
 public:
  // Like a real box, it disables its owner until it is answered.
  bool ShowMessageBox(HWND owner, MessageBoxRequest request) override {
    if (platform::IsWindow(owner)) platform::EnableWindow(owner, false);
    owners.push_back(owner);
    requests.push_back(std::move(request));
    return true;
  }
  std::vector<HWND> owners;
  std::vector<MessageBoxRequest> requests;
};

class CountingUpdater : public UpdaterHolder {
 public:
  explicit CountingUpdater(int* reloads) : reloads_(reloads) {}
  // Counts through a pointer because the fixture moves the updater into the start-up, while the
  // count stays in the fixture.
  void ReloadExe() override { ++*reloads_; }

 private:
  int* reloads_;
};

class RequestQuitTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    WritePage("/page.html", "<script>var page = 1;</script>");
    // Made here, before Start() moves it into the start-up.
    updater = std::make_unique<CountingUpdater>(&reloads);
  }
  void TearDown() override {
    // The box hosts are locals of the tests, so the pointer is cleared before they go.
    ModalBoxHost::Install(nullptr);
    StartupTest::TearDown();
  }
  static CPlatformMgr& manager() { return CPlatformMgr::Instance(); }
  static std::string GeneralLog() { return vt::test::readFile(GeneralLogPath()); }

  int reloads = 0;
};

TEST_F(RequestQuitTest, ClosesEveryWindowOnTheFirstTickAfterHundredMs) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  // "login" closes only when the program closes it (wParam 100): closed by
  // its user (wParam 0) it would ask for the quit instead.
  HWND login = OpenWindow("login");
  HWND chat = OpenWindow("chatDialog");
  HWND start = CCefWndMgr::Instance().FindHandle("start_007");
  HWND registry_window = CCefWndMgr::Instance().get_cef_wnd_mgr_wnd();
  HWND platform_window = manager().GetPlatformWnd();
  ASSERT_TRUE(login && chat && start && registry_window && platform_window);

  WindowServices::Current().RequestQuit();  // as a window or a command asks for it
  EXPECT_TRUE(manager().IsQuitting());
  Advance(99);
  // Three windows: login, chat and the start window.
  EXPECT_EQ(CCefWndMgr::Instance().Ids().size(), 3u);
  EXPECT_TRUE(platform::IsWindow(platform_window));

  // Stepping the clock without Settle shows that the registry empties within the tick itself.
  backend.sim->advance(1);
  EXPECT_TRUE(CCefWndMgr::Instance().Ids().empty());  // emptied at once
  Settle();
  for (HWND hwnd : {login, chat, start, registry_window, platform_window}) EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(backend.engine->quit_requests, 1);  // the last browser closed
  // Without the restart flag the program is never reloaded.
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(GeneralLog().find("In ReloadExe"), std::string::npos);

  // Gone for good: later requests change nothing.
  manager().RequestQuit();
  Advance(1000);
  EXPECT_EQ(backend.engine->quit_requests, 1);
}

TEST_F(RequestQuitTest, AQuitAskedOnAnotherThreadIsCarriedOutOnTheWindowsThread) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  std::thread other([] { CPlatformMgr::Instance().RequestQuit(); });
  other.join();
  // The other thread only queues the request; IsQuitting turns true once Settle runs the windows'
  // thread.
  EXPECT_FALSE(manager().IsQuitting());  // not there: the windows' thread has not run yet
  Settle();
  EXPECT_TRUE(manager().IsQuitting());
  Advance(100);
  Settle();
  EXPECT_TRUE(CCefWndMgr::Instance().Ids().empty());
  EXPECT_EQ(backend.engine->quit_requests, 1);
}

TEST_F(RequestQuitTest, RestartFlagReloadsTheProgramAfterTheWindowsAreAsked) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  ClientHandlerServices::Current().SetRestartFlag();  // the crash dialog's "restart"
  manager().RequestQuit();
  Advance(100);
  EXPECT_EQ(reloads, 1);
  EXPECT_NE(GeneralLog().find("In ReloadExe"), std::string::npos);
  // The platform window is gone after the reload.
  EXPECT_EQ(manager().GetPlatformWnd(), nullptr);
}

// Switching the account: the quit goes ahead and the program starts again,
// or the quit does not happen and leaves no restart for a later plain quit.
enum class QuitHold { kNothing, kModalWindow, kUploadsKept };

class QuitAndRestartTest : public RequestQuitTest, public ::testing::WithParamInterface<QuitHold> {};

TEST_P(QuitAndRestartTest, RestartsOnlyWhenThatQuitGoesAhead) {
  const QuitHold hold = GetParam();
  auto uploads = std::make_shared<FakeUploads>();
  // Uploads run only in the case that answers the question with "keep".
  uploads->running = hold == QuitHold::kUploadsKept;
  parts.uploads = uploads;
  RecordingBoxHost boxes;
  ModalBoxHost::Install(&boxes);
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  HWND main = OpenWindow("main");
  if (hold == QuitHold::kModalWindow) platform::EnableWindow(main, false);

  WindowServices::Current().RequestQuitAndRestart();
  if (hold == QuitHold::kModalWindow) {
    // A disabled window refuses the quit, and with it the restart.
    EXPECT_FALSE(manager().IsQuitting());
    platform::EnableWindow(main, true);
  } else if (hold == QuitHold::kUploadsKept) {
    ASSERT_EQ(boxes.requests.size(), 1u);
    platform::EnableWindow(main, true);
    boxes.requests[0].on_done(ASYNC_BOX_RETURN{"", 7});  // no: the uploads go on
    uploads->running = false;                            // ... and end by themselves
  }
  // A later plain quit, where one is still needed, restarts nothing.
  if (!manager().IsQuitting()) manager().RequestQuit();
  EXPECT_TRUE(manager().IsQuitting());
  Advance(100);
  // Only the case whose own quit went ahead reloads, so a refused restart leaves nothing for the
  // later plain quit.
  EXPECT_EQ(reloads, hold == QuitHold::kNothing ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Holds, QuitAndRestartTest,
                         ::testing::Values(QuitHold::kNothing, QuitHold::kModalWindow, QuitHold::kUploadsKept),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores. The final
                           // return covers any value outside the three cases.
                           switch (info.param) {
                             case QuitHold::kNothing: return std::string("nothing");
                             case QuitHold::kModalWindow: return std::string("modal");
                             case QuitHold::kUploadsKept: return std::string("uploads_kept");
                           }
                           return std::string();
                         });

TEST_F(RequestQuitTest, NativeWindowsGoFirstAndHoldTheTimerWhileTheyExist) {
  auto quick = std::make_shared<FakeComponent>();
  auto slow = std::make_shared<FakeComponent>(250);
  parts.native_components = {quick, slow};
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  // Both components are prepared with the platform window.
  EXPECT_EQ(quick->prepared_with, manager().GetPlatformWnd());
  EXPECT_EQ(slow->prepared_with, manager().GetPlatformWnd());

  manager().RequestQuit();
  // Each component is asked exactly once, at the request itself, before any tick.
  EXPECT_EQ(quick->destroy_calls, 1);
  EXPECT_EQ(slow->destroy_calls, 1);
  EXPECT_FALSE(platform::IsWindow(quick->hwnd));
  EXPECT_FALSE(startup->instance_window().hwnd());  // the instance window is a native window too
  Advance(200);                                     // two ticks: the slow window still exists
  // Ticks at 100 and 200 ms still see the slow window, so only the start window's id remains.
  EXPECT_EQ(CCefWndMgr::Instance().Ids().size(), 1u);
  Advance(50);  // the slow window goes
  EXPECT_EQ(CCefWndMgr::Instance().Ids().size(), 1u);
  Advance(50);  // the next tick closes the browser windows
  // The first tick after the slow window went, at 300 ms, closes the browser windows.
  EXPECT_TRUE(CCefWndMgr::Instance().Ids().empty());
  EXPECT_EQ(backend.engine->quit_requests, 1);

  manager().RequestQuit();  // ignored: a quit is under way for good
  // The first request's destroy calls are not repeated.
  EXPECT_EQ(quick->destroy_calls, 1);
}

TEST_F(RequestQuitTest, ModalWindowRefusesTheQuitAndComesForward) {
  auto component = std::make_shared<FakeComponent>();
  parts.native_components = {component};
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  HWND chat = OpenWindow("chatDialog");
  HWND main = OpenWindow("main");
  platform::SetForegroundWindow(main);

  for (HWND blocked : {chat, component->hwnd}) {
    platform::EnableWindow(blocked, false);
    manager().RequestQuit();
    EXPECT_FALSE(manager().IsQuitting());
    EXPECT_EQ(component->destroy_calls, 0);
    // Whether the blocked window is a browser window or a component's native window, it is raised
    // to the top and no component window is destroyed.
    EXPECT_EQ(platform::Desktop::current()->zOrder().front(), blocked);  // raised over the others
    Advance(500);
    // Start, chat and main all remain after 500 ms, so a refused quit leaves nothing pending.
    EXPECT_EQ(CCefWndMgr::Instance().Ids().size(), 3u);
    platform::EnableWindow(blocked, true);
  }
  manager().RequestQuit();  // nothing blocks any more
  EXPECT_TRUE(manager().IsQuitting());
}

struct UploadCase {
  bool chat_open;
  std::int32_t answer;
  int expected_cancels;
  bool quits;
};

class UploadGuardTest : public RequestQuitTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadGuardTest, TheQuitWaitsForTheAnswerAndGoesOnOnlyAfterAYes) {
  const UploadCase& c = GetParam();
  auto uploads = std::make_shared<FakeUploads>();
  parts.uploads = uploads;
  RecordingBoxHost boxes;
  ModalBoxHost::Install(&boxes);
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  HWND main = OpenWindow("main");
  HWND chat = c.chat_open ? OpenWindow("chatDialog") : nullptr;
  // The question belongs to the chat window when one is open, otherwise to the main window.
  HWND owner = c.chat_open ? chat : main;

  manager().RequestQuit();
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.owners[0], owner);
  EXPECT_EQ(boxes.requests[0].caption, "文件上传提醒");
  EXPECT_EQ(boxes.requests[0].message, "会话组仍有文件正在上传，是否取消上传？");
  EXPECT_EQ(boxes.requests[0].type & 0xF, 4);  // yes / no
  EXPECT_FALSE(manager().IsQuitting());
  manager().RequestQuit();  // while the question is open: no second question
  EXPECT_EQ(boxes.requests.size(), 1u);
  // The open question alone holds the quit; time passing does not carry it on.
  Advance(500);
  EXPECT_FALSE(manager().IsQuitting());
  EXPECT_EQ(uploads->cancels, 0);

  // The recording host disabled the owner, which would otherwise block the quit as a modal window.
  platform::EnableWindow(owner, true);  // the box gives its owner back as it answers
  boxes.requests[0].on_done(ASYNC_BOX_RETURN{"", c.answer});
  EXPECT_EQ(uploads->cancels, c.expected_cancels);
  Settle();
  EXPECT_EQ(manager().IsQuitting(), c.quits);
  Advance(100);
  EXPECT_EQ(backend.engine->quit_requests, c.quits ? 1 : 0);
  if (!c.quits) {
    // A "keep" answer does not stop the uploads, so the next quit shows a second question.
    manager().RequestQuit();  // the uploads still run: the next quit asks again
    EXPECT_EQ(boxes.requests.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadGuardTest,
                         ::testing::Values(UploadCase{true, 6, 1, true}, UploadCase{true, 7, 0, false},
                                           UploadCase{false, 1, 1, true}, UploadCase{false, 2, 0, false}),
                         [](const auto& info) {
                           return std::string(info.param.chat_open ? "chat" : "nochat") + "_answer" +
                                  std::to_string(info.param.answer);
                         });

TEST_F(RequestQuitTest, AQuestionThatCannotBeShownDoesNotHoldTheQuit) {
  // After the previous test's TearDown no box host is installed, so the question cannot be shown
  // and the quit goes on despite running uploads.
  parts.uploads = std::make_shared<FakeUploads>();  // running, and no box windows installed
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  manager().RequestQuit();
  EXPECT_TRUE(manager().IsQuitting());
}

TEST_F(RequestQuitTest, NoQuestionWithoutRunningUploads) {
  auto uploads = std::make_shared<FakeUploads>();
  uploads->running = false;
  parts.uploads = uploads;
  RecordingBoxHost boxes;
  ModalBoxHost::Install(&boxes);
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  manager().RequestQuit();
  EXPECT_TRUE(boxes.requests.empty());
  EXPECT_TRUE(manager().IsQuitting());
}

TEST_F(RequestQuitTest, ClosesTheAccountDatabase) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  auto database = std::make_shared<CUserDatabase>();
  database->SetPath((vt::test::makeTempDir("db") / "userdb.dat").string());
  ASSERT_EQ(database->Open(), 0);
  ASSERT_EQ(database->InitPersonTable(), 0);
  ASSERT_EQ(database->InitFileTable(), 0);
  // The manager is handed the open database so the quit can close it, which removes access to its
  // file table.
  manager().SetUserDatabase(database);
  ASSERT_TRUE(database->HasFileTable());
  manager().RequestQuit();
  EXPECT_FALSE(database->HasFileTable());
}

TEST_F(RequestQuitTest, NothingBeforeThePlatformWindowExists) {
  // The reset leaves the manager with no platform window, since Start() is never called, and a
  // quit request then does nothing.
  CPlatformMgr::Instance().ResetForTesting();
  CPlatformMgr::Instance().RequestQuit();
  EXPECT_FALSE(CPlatformMgr::Instance().IsQuitting());
}

}  // namespace
}  // namespace startup_test
