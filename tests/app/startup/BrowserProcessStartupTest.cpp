/*
 * Tests for the browser process's start-up and teardown, run through the StartupTest fixture. The
 * fixture drives a start with Start or MakeStartup plus Run, simulated time with Advance and
 * Settle, and page script with Eval. The start appends each step name to the fixture's `steps`
 * vector, and the recording doubles below push their own calls into that same vector, so one list
 * shows the order of both. Parameterised suites vary the language-flag file, the login arguments,
 * a waiting update package and failures at different steps. Several tests end by claiming a fresh
 * SingleInstance, which succeeds only if the run under test released its own claim.
 */
#include <gtest/gtest.h>

#include "core/LanguageFlag.h"
#include "core/UserFolders.h"
#include "app/startup/BrowserEngineSettings.h"
#include "app/startup/SingleInstance.h"
#include "app/startup/StartWindowDescription.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/LocalChannel.h"
#include "platform/os/NamedEvent.h"
#include "app/startup/StartupFixture.h"
#include "bridge/StyledJson.h"
#include "support/TestEnvironment.h"

namespace startup_test {
namespace {

// Updater double that logs each call into the shared step list, so its calls can be checked
// against the start's steps. `package_waiting` decides what SetupLocalFile reports.
class RecordingUpdater : public UpdaterHolder {
 public:
  explicit RecordingUpdater(std::vector<std::string>* log, bool package_waiting = false)
      : log_(log), package_waiting_(package_waiting) {}
  // Logging in the destructor shows when the start lets go of the updater; in the expected lists
  // this comes straight after the start's "updater" step.
  ~RecordingUpdater() override { log_->push_back("updater destroyed"); }
  // Returning true reports a package to hand over. The only_start case shows that the start then
  // ends without bringing up the desktop.
  bool SetupLocalFile() override {
    log_->push_back(package_waiting_ ? "package handed over" : "no package");
    return package_waiting_;
  }
  void StartUpdateThread() override { log_->push_back("update thread"); }
  void ReloadExe() override { log_->push_back("reload"); }

 private:
  // Not owned: the vector must outlive the double. The tests pass the fixture's `steps`.
  std::vector<std::string>* log_;
  bool package_waiting_;
};

// Meeting double whose Release is logged, so the teardown list shows it released right after the
// start's "meeting instance" step.
class RecordingMeeting : public MeetingInstance {
 public:
  explicit RecordingMeeting(std::vector<std::string>* log) : log_(log) {}
  void Release() override { log_->push_back("meeting released"); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(StartupTest, StartsAndTearsDownInOrder) {
  updater = std::make_unique<RecordingUpdater>(&steps);
  parts.meeting = std::make_shared<RecordingMeeting>(&steps);
  ASSERT_EQ(Start({"token-1"}), BrowserProcessStartup::StartOutcome::kRunning);
  // Each step the start logs can be followed by the double's own entry. "waiting package" is
  // followed by "no package" from SetupLocalFile, and the step "update thread" by the updater's
  // "update thread", which is why that name appears twice.
  EXPECT_EQ(steps, (std::vector<std::string>{"login data", "single instance", "waiting package", "no package",
                                             "desktop", "working folder", "toolkit", "sync event", "engine",
                                             "kvfs scheme", "platform manager", "window registry", "start window",
                                             "update thread", "update thread"}));
  // Cleared so that the next list holds only the teardown's steps.
  steps.clear();
  CPlatformMgr::Instance().RequestQuit();
  // Moving simulated time forward lets the quit request reach the engine, which must count exactly
  // one request.
  Advance(100);
  EXPECT_EQ(backend.engine->quit_requests, 1);
  EXPECT_EQ(startup->TearDown(), BrowserProcessStartup::kExitOk);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"close sync event", "engine shutdown", "meeting instance", "meeting released",
                                      "updater", "updater destroyed", "desktop down", "single instance released"}));
  // The instance is free again for the next start.
  SingleInstance next;
  // A fresh claim succeeds only if TearDown released the running start's claim.
  EXPECT_EQ(next.Claim(), SingleInstance::Outcome::kFirstInstance);
}

TEST_F(StartupTest, EngineGetsItsSettingsSchemesAndCookieSchemes) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  const platform::engine::EngineSettings& settings = startup->engine()->GetSettings();
  EXPECT_FALSE(settings.single_process);
  EXPECT_FALSE(settings.multi_threaded_message_loop);
  EXPECT_EQ(settings.cache_path, UserFolders::EngineCacheFolder().string());
  // The cache path must equal both the engine cache folder and the user app folder's
  // "oskerfield_cefcache" subfolder, so those two definitions have to agree.
  EXPECT_EQ(settings.cache_path, (UserFolders::UserAppFolder() / "oskerfield_cefcache").string());
  EXPECT_EQ(settings.user_agent,
            "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/33.0.1750.170 "
            "Safari/537.36 App/veltrion 10204/0.0.1;;;");
  EXPECT_EQ(settings.locale, "zh-CN");
  EXPECT_EQ(settings.log_severity, 3);
  EXPECT_EQ(settings.remote_debugging_port, 0);  // the developer switch is off in tests
  EXPECT_FALSE(settings.ignore_certificate_errors);
  // The app's own scheme must accept cookies alongside http and https.
  EXPECT_EQ(backend.engine->cookie_schemes(), (std::vector<std::string>{"http", "https", "korvane"}));
  // The start page came through the "kvfs" archive handler.
  EXPECT_EQ(Eval("start_007", "started"), "true");
  // The platform manager's window and the registry's both exist.
  EXPECT_NE(CPlatformMgr::Instance().GetPlatformWnd(), nullptr);
  EXPECT_NE(CCefWndMgr::Instance().get_cef_wnd_mgr_wnd(), nullptr);
}

// The debugging port exposes the pages to every local user: only the exact
// developer switch opens it.
TEST(BrowserEngineSettingsTest, RemoteDebuggingPortOnlyWithTheDeveloperSwitch) {
  // Only the exact value "1" opens port 8088. An unset switch, "0", an empty value and "yes" all
  // leave it at 0.
  const struct {
    const char* value;
    int port;
  } cases[] = {{nullptr, 0}, {"0", 0}, {"", 0}, {"yes", 0}, {"1", 8088}};
  for (const auto& c : cases) {
    if (c.value) {
      // The overwrite flag 1 makes each case replace the value the previous case set.
      setenv(BrowserEngineSettings::kRemoteDebuggingSwitch, c.value, 1);
    } else {
      unsetenv(BrowserEngineSettings::kRemoteDebuggingSwitch);
    }
    // The streamed text names the failing case; a null value is printed as "(unset)".
    EXPECT_EQ(BrowserEngineSettings::Make().remote_debugging_port, c.port) << (c.value ? c.value : "(unset)");
  }
  unsetenv(BrowserEngineSettings::kRemoteDebuggingSwitch);
}

TEST_F(StartupTest, StartWindowIsTheHiddenToolWindowOfTheDescription) {
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  const Json::Value description = StartWindowDescription::Make(false);
  // Pins the member count, so adding or dropping a key in the description fails here.
  EXPECT_EQ(description.getMemberNames().size(), 13u);
  EXPECT_EQ(description["title"].asString(), "start");
  EXPECT_FALSE(description["talkwnd"].asBool());
  EXPECT_TRUE(description["unresizable"].asBool());
  EXPECT_FALSE(description["topmost"].asBool());
  EXPECT_FALSE(description["withshadow"].asBool());
  // All four geometry keys must be zero.
  for (const char* key : {"top", "left", "width", "height"}) EXPECT_EQ(description[key].asInt(), 0) << key;

  // The registry must hold the start window alone.
  EXPECT_EQ(CCefWndMgr::Instance().Ids(), std::vector<std::string>{"start_007"});
  HWND start = CCefWndMgr::Instance().FindHandle("start_007");
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(platform::IsWindowVisible(start));
  // WS_EX_TOOLWINDOW keeps a window off the Windows taskbar.
  EXPECT_TRUE(platform::GetWindowExStyle(start) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(platform::IsTopmost(start));
  EXPECT_EQ(platform::GetWindowText(start), "start");
  EXPECT_EQ(platform::GetOwner(start), nullptr);
}

// One language-flag file content and the start address it must produce.
struct FlagCase {
  const char* file_text;  // null: no file
  const char* expected_url;
};

class StartAddressTest : public StartupTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(StartAddressTest, CarriesTheLanguageFlag) {
  const FlagCase& c = GetParam();
  // Removed first so that a file left by an earlier case cannot leak into this one; a null
  // `file_text` then means no file at all.
  std::filesystem::remove(LanguageFlag::FilePath());
  if (c.file_text) vt::test::writeFile(LanguageFlag::FilePath(), c.file_text);
  ASSERT_EQ(Start({}, LanguageFlag::Read()), BrowserProcessStartup::StartOutcome::kRunning);
  auto browser = BrowserOf("start_007");
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), c.expected_url);
}

// Of these contents only "true\n" yields Flag=true. A missing file, "false\n", "true false" and an
// empty file all yield Flag=false.
INSTANTIATE_TEST_SUITE_P(Flags, StartAddressTest,
                         ::testing::Values(FlagCase{nullptr, "kvfs://webkvfs/start.html?Flag=false"},
                                           FlagCase{"true\n", "kvfs://webkvfs/start.html?Flag=true"},
                                           FlagCase{"false\n", "kvfs://webkvfs/start.html?Flag=false"},
                                           FlagCase{"true false", "kvfs://webkvfs/start.html?Flag=false"},
                                           FlagCase{"", "kvfs://webkvfs/start.html?Flag=false"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Start arguments and the "logindata" switch value that every render process must then carry.
struct LoginCase {
  std::vector<std::string> arguments;
  const char* login_data;  // null: no "logindata" switch
};

class ChildSwitchesTest : public StartupTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ChildSwitchesTest, EveryRenderProcessGetsTheSwitches) {
  const LoginCase& c = GetParam();
  ASSERT_EQ(Start(c.arguments), BrowserProcessStartup::StartOutcome::kRunning);
  std::vector<std::string> switch_names;
  std::string login_switch = "absent";
  // Runs in the start window's render process and collects its switch names in command-line order.
  ASSERT_TRUE(backend.engine->RunInRenderProcess(BrowserOf("start_007"), [&](platform::sim::SimRenderProcess& p) {
    for (const auto& [name, value] : p.GetCommandLine().GetSwitches()) switch_names.push_back(name);
    if (p.GetCommandLine().HasSwitch("logindata")) login_switch = p.GetCommandLine().GetSwitchValue("logindata");
  }));
  // Expected order: "type", then "logindata" only when login data is present, then the three
  // process and GPU switches.
  std::vector<std::string> expected{"type"};
  if (c.login_data) expected.push_back("logindata");
  for (const char* name : {"process-per-site", "disable-gpu", "disable-gpu-compositing"}) expected.push_back(name);
  EXPECT_EQ(switch_names, expected);
  EXPECT_EQ(login_switch, c.login_data ? c.login_data : "absent");
  // The page reads the login data back, unchanged.
  EXPECT_EQ(Eval("start_007", "appMgr.GetThirdPartLoginData()"), c.login_data ? c.login_data : "");
  EXPECT_EQ(startup->app().login_data(), c.login_data ? c.login_data : "");
}

// An empty argument list and a single empty argument both give no switch. Text with spaces, dashes
// and quotes passes through unchanged. Of two arguments only the first is used.
INSTANTIATE_TEST_SUITE_P(Logins, ChildSwitchesTest,
                         ::testing::Values(LoginCase{{}, nullptr}, LoginCase{{""}, nullptr},
                                           LoginCase{{"tok=1 --x \"y\""}, "tok=1 --x \"y\""},
                                           LoginCase{{"first", "second"}, "first"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Behaviour depends on the process type argument. With an empty type (the browser process) the
// value from SetLoginData is kept and the switch is ignored. With "renderer" the login data comes
// from the switch, and "disable-gpu-compositing" ends up last among the switches.
TEST_F(StartupTest, ClientAppSwitchesByProcessRole) {
  ClientApp browser_side;
  platform::engine::CommandLine browser_line;
  browser_line.AppendSwitchWithValue("logindata", "ignored-here");
  browser_side.SetLoginData("kept");
  browser_side.OnBeforeCommandLineProcessing("", browser_line);
  EXPECT_EQ(browser_side.login_data(), "kept");  // the browser process keeps its argument

  ClientApp render_side;
  platform::engine::CommandLine render_line;
  render_line.AppendSwitchWithValue("logindata", "from-switch");
  render_side.OnBeforeCommandLineProcessing("renderer", render_line);
  EXPECT_EQ(render_side.login_data(), "from-switch");
  EXPECT_EQ(render_line.GetSwitches().back().first, "disable-gpu-compositing");
}

// The event lives in shared memory beyond the processes that used it: one
// left set by a run that crashed must not wake the first waiting call.
TEST_F(StartupTest, TheSyncEventIsOpenedAtStartAndStartsNonSignalled) {
  // Opens the same named event the start uses and sets it beforehand, standing in for a set event
  // left by an earlier run.
  auto leftover = platform::NamedEvent::Open("Global\\veltrion_sync_event_001");
  ASSERT_TRUE(leftover);
  leftover->Set();
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  // The start must have cleared the event, so it no longer reads as set.
  EXPECT_FALSE(leftover->IsSet());  // the start opened this very event
}

TEST(BrowserProcessStartupWorkingFolder, IsTheParentOfTheProgramFolderHoweverItIsWritten) {
  const struct {
    const char* program_folder;
    const char* working_folder;
  } cases[] = {{"/opt/veltrion", "/opt"},
               {"/opt/veltrion/", "/opt"},
               {"/opt/veltrion/.", "/opt"},
               {"/opt/a/../veltrion//", "/opt"},
               {"/veltrion/", "/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(BrowserProcessStartup::WorkingFolderFor(c.program_folder), c.working_folder) << c.program_folder;
  }
}

// Another program's copy-data text takes the road the product gives it:
// the instance window's local socket, the hand-over to the user-interface
// thread, the tray's forward, the start page's callback.
TEST_F(StartupTest, AnotherProgramsCopyDataReachesTheStartPageUnchanged) {
  // The page's callback pushes the first argument of each "msg_thirdpartlogindata" message into
  // `got`.
  WritePage("/start.html",
            "<script>var got = [];"
            "appMsg.setMessageCallback('msg_thirdpartlogindata', function (a) { got.push(a[0]); });"
            "</script>");
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  const std::string text = R"({"code":"abc","name":"Ann"})";
  std::int32_t answer = -1;
  // Sends the text as WM_COPYDATA over the channel named after the instance window. `answer`
  // receives the reply, which must be 1.
  ASSERT_TRUE(platform::SendToChannel(SingleInstance::kWindowName, WM_COPYDATA, text, &answer, 5000));
  EXPECT_EQ(answer, 1);
  // Lets the hand-over to the user-interface thread and the tray's forward run before the page is
  // read.
  Settle();
  // The page must receive the text as one JSON string, not as a parsed object. Compacting it the
  // way the bridge does gives the exact array that JSON.stringify produces.
  EXPECT_EQ(Eval("start_007", "JSON.stringify(got)"), "[" + bridge::CompactJsonText(Json::Value(text)) + "]");
}

// The tray position as the pages' appMgr asks the browser process for it:
// the work area's width and height (not its right and bottom), and the
// edge of the panel that the browser process sees on the desktop.
TEST_F(StartupTest, GetTrayPosAnswersTheWorkAreasSizeAndThePanelsEdge) {
  // RECT is {left, top, right, bottom}. For {64, 0, 1920, 1080} the width is 1920 - 64 = 1856 and
  // the height is 1080, each reported twice, with edge 0 (left). A top of 32 gives a height of
  // 1080 - 32 = 1048 and edge 1 (top). Right is edge 2 and bottom is edge 3.
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  const struct {
    RECT work_area;
    const char* answer;
  } cases[] = {
      {{0, 0, 1920, 1040}, "1920,1040,1920,1040,3"},   // panel at the bottom
      {{64, 0, 1920, 1080}, "1856,1080,1856,1080,0"},  // at the left
      {{0, 32, 1920, 1080}, "1920,1048,1920,1048,1"},  // at the top
      {{0, 0, 1880, 1080}, "1880,1080,1880,1080,2"},   // at the right
  };
  for (const auto& c : cases) {
    // Sets the full screen and then the work area; Settle lets the browser process see the change
    // before the page asks.
    backend.sim->backend().setScreen({0, 0, 1920, 1080}, c.work_area);
    Settle();
    EXPECT_EQ(Eval("start_007",
                   "(function () { var p = appMgr.GetTrayPos();"
                   " return [p.left, p.top, p.right, p.bottom, p.taskbaredge].join(); })()"),
              c.answer);
  }
}

TEST_F(StartupTest, SecondStartInTheSameSessionEndsBeforeTheDesktop) {
  SingleInstance running;
  ASSERT_EQ(running.Claim(), SingleInstance::Outcome::kFirstInstance);
  // Nobody listens under the running instance's name: the notice is lost,
  // the start still ends.
  EXPECT_FALSE(SingleInstance::NotifyRunningInstance());
  MakeStartup();
  // The second start stops right after the single-instance step. A null `backend.sim` shows the
  // desktop was never brought up.
  EXPECT_EQ(startup->Run(platform::engine::CommandLine(), {"second"}), BrowserProcessStartup::kExitSecondInstance);
  EXPECT_EQ(steps, (std::vector<std::string>{"login data", "single instance"}));
  EXPECT_EQ(backend.sim, nullptr);
}

// A package left by an earlier run is handed to the updater only by the
// start that holds the single instance: a later start that defers to the
// running client must not have it replaced under that client.
struct WaitingPackageCase {
  const char* name;
  bool another_running;
  int exit_code;
  std::vector<std::string> steps;
};

// Lets GoogleTest print the case's name in failure messages instead of its raw bytes.
void PrintTo(const WaitingPackageCase& c, std::ostream* out) { *out << c.name; }

class WaitingPackageTest : public StartupTest, public ::testing::WithParamInterface<WaitingPackageCase> {};

// In second_start the local `running` holds the instance; in only_start it stays unclaimed. After
// Release, the final claim checks that the run released its own claim too.
TEST_P(WaitingPackageTest, IsHandedOverOnlyByTheOneInstance) {
  const WaitingPackageCase& c = GetParam();
  SingleInstance running;
  if (c.another_running) {
    ASSERT_EQ(running.Claim(), SingleInstance::Outcome::kFirstInstance);
  }
  updater = std::make_unique<RecordingUpdater>(&steps, true);
  MakeStartup();
  EXPECT_EQ(startup->Run(platform::engine::CommandLine(), {}), c.exit_code);
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(backend.sim, nullptr);  // no desktop either way
  running.Release();
  SingleInstance next;
  EXPECT_EQ(next.Claim(), SingleInstance::Outcome::kFirstInstance);
}

// In only_start the package is handed over and the updater released, and the run ends with kExitOk
// without a desktop, so no "desktop" step appears.
INSTANTIATE_TEST_SUITE_P(Starts, WaitingPackageTest,
                         ::testing::Values(WaitingPackageCase{"second_start",
                                                              true,
                                                              BrowserProcessStartup::kExitSecondInstance,
                                                              {"login data", "single instance"}},
                                           WaitingPackageCase{"only_start",
                                                              false,
                                                              BrowserProcessStartup::kExitOk,
                                                              {"login data", "single instance", "waiting package",
                                                               "package handed over", "updater", "updater destroyed",
                                                               "single instance released"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case sets exactly one of these causes for the start to fail.
struct FailureCase {
  bool fail_desktop;
  bool fail_engine;
  bool missing_start_page;
};

class StartFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, EndsWithTwoAndFreesTheInstance) {
  const FailureCase& c = GetParam();
  backend.fail_desktop = c.fail_desktop;
  backend.fail_engine = c.fail_engine;
  MakeStartup();
  // A start window whose registry window is gone cannot be created.
  if (c.missing_start_page)
    startup->SetStepObserver([](const std::string& step) {
      if (step == "start window") CCefWndMgr::Instance().DestroyManagerWindow();
    });
  // Every failure must end with kExitStartFailed and still leave the instance free to claim.
  EXPECT_EQ(startup->Run(platform::engine::CommandLine(), {}), BrowserProcessStartup::kExitStartFailed);
  SingleInstance next;
  EXPECT_EQ(next.Claim(), SingleInstance::Outcome::kFirstInstance);
}

INSTANTIATE_TEST_SUITE_P(Failures, StartFailureTest,
                         ::testing::Values(FailureCase{true, false, false}, FailureCase{false, true, false},
                                           FailureCase{false, false, true}),
                         [](const auto& info) {
                           // Names each case after the flag it sets; the case with neither of the
                           // first two set is the start-window one.
                           return info.param.fail_desktop  ? "desktop"
                                  : info.param.fail_engine ? "engine"
                                                           : "start_window";
                         });

TEST_F(StartupTest, RunEndsWithZeroWhenThePageQuits) {
  // A COMMAND message with code 200. The test expects this to end the run, with Run returning
  // kExitOk.
  WritePage("/start.html",
            "<script>appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]);</script>");
  MakeStartup();
  EXPECT_EQ(startup->Run(platform::engine::CommandLine(), {}), BrowserProcessStartup::kExitOk);
  // Releasing the instance must be the very last step of the run.
  EXPECT_EQ(steps.back(), "single instance released");
  // Each step is in the log, so a start that hangs shows where.
  const std::string log = vt::test::readFile(platform::ProgramFolder() / "Veltrion.log");
  EXPECT_NE(log.find("start-up step: start window\n"), std::string::npos) << log;
  EXPECT_NE(log.find("start-up step: message loop\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace startup_test
