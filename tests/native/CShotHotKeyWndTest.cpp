// The screenshot receiver with a real capture program (a stand-in that
// speaks the protocol) on the sim desktop: the result over the channel,
// cancel, a program that dies or is killed, one capture at a time, the
// hot keys, and answers that do not come from the running capture.
#include "native/CShotHotKeyWnd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/SettingsTestEnvironment.h"
#include "native/CHotKeyManager.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"

using native::CHotKeyManager;
using native::CShotHotKeyWnd;

namespace {

// VT_SNAP_STANDIN_ARGS names the file where the capture program writes its arguments, one per
// line. Each completion appends whether it came back empty.
struct CShotHotKeyWndTest : ::testing::Test {
  platform::sim::SimDesktop sim;
  vt::test::ScopedEnv env;
  HWND owner = platform::CreateWindowEx(0, "Owner", "", WS_POPUP, 0, 0, 10, 10, nullptr, {});
  CShotHotKeyWnd shot;
  std::vector<bool> completions;  // "empty" of each completion
  std::filesystem::path args_file = vt::test::makeTempDir("snap") / "args.txt";

  // The hot-key manager is created before the receiver and destroyed after it, so it brackets the
  // receiver's whole life. The program path and the completion are set before Create.
  CShotHotKeyWndTest() {
    CHotKeyManager::Instance().Create(owner);
    env.set("VT_SNAP_STANDIN_ARGS", args_file.string());
    shot.SetProgramPath(VT_SNAP_STANDIN_PATH);
    shot.SetCompletion([this](bool empty) { completions.push_back(empty); });
    EXPECT_TRUE(shot.Create(owner));
  }
  ~CShotHotKeyWndTest() override {
    shot.Destroy();
    CHotKeyManager::Instance().Destroy();
  }

  // The child is a real process: its answer comes in real time.
  bool waitFor(const std::function<bool()>& done) {
    // The deadline is 30 s of wall time. Each turn dispatches the sim's queued messages, checks
    // the condition and sleeps 5 ms. A timeout returns false so the caller's ASSERT fails instead
    // of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      sim.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool waitForCompletions(std::size_t count) {
    return waitFor([&] { return completions.size() >= count; });
  }
  // This is empty until the child has written its arguments, which lets a caller tell that the
  // child has started.
  std::vector<std::string> childArguments() {
    std::vector<std::string> lines;
    std::ifstream in(args_file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(CShotHotKeyWndTest, FinishedCaptureHandsThePicturesPathToTheCompletion) {
  ASSERT_TRUE(shot.StartCapture(false));
  EXPECT_TRUE(shot.CaptureRunning());
  // A second start is refused while one capture runs, and it does not end the running one.
  EXPECT_FALSE(shot.StartCapture(true)) << "one capture at a time";
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(completions, std::vector<bool>{false});
  EXPECT_FALSE(shot.CaptureRunning());
  EXPECT_FALSE(shot.StartedByHotKey());

  const std::filesystem::path picture = shot.ResultText();
  ASSERT_TRUE(std::filesystem::exists(picture)) << picture;
  EXPECT_TRUE(picture.is_absolute());
  struct stat info {};
  ASSERT_EQ(::stat(picture.c_str(), &info), 0);
  // The picture is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The output path the child was given is the same path reported as the result.
  EXPECT_EQ(childArguments(),
            (std::vector<std::string>{"--channel", shot.ChannelName(), "--output", picture.string(), "--lang", "zh"}));
  // The child's end after its answer completes nothing twice.
  ASSERT_TRUE(waitFor([&] { return shot.ChildPid() == 0; }));
  EXPECT_EQ(completions.size(), 1u);
}

TEST_F(CShotHotKeyWndTest, EndsWithoutAPictureCompleteAsEmptyAndFreeTheNextCapture) {
  struct Case {
    const char* mode;
    const char* why;
  } cases[] = {
      {"cancel", "the person cancelled"},
      {"die", "the program crashed without a word"},
      {"other-path", "an answer naming another file is not a picture of ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    completions.clear();
    // The mode is set before StartCapture, since the child takes it from its environment. The loop
    // reuses one receiver, so each case also proves the last capture freed the slot.
    env.set("VT_SNAP_STANDIN_MODE", c.mode);
    ASSERT_TRUE(shot.StartCapture(true));
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(shot.ResultText(), "");
    EXPECT_TRUE(shot.StartedByHotKey());
    EXPECT_FALSE(shot.CaptureRunning());
  }
}

TEST_F(CShotHotKeyWndTest, KilledCaptureProgramLetsTheNextCaptureStart) {
  env.set("VT_SNAP_STANDIN_MODE", "hang");
  ASSERT_TRUE(shot.StartCapture(false));
  // Killing the child before it has written its arguments would test a start that never happened.
  ASSERT_TRUE(waitFor([&] { return !childArguments().empty(); }));
  const pid_t child = shot.ChildPid();
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(completions, std::vector<bool>{true});

  // The next capture runs in "finish" mode and must come back with a picture, not empty.
  env.set("VT_SNAP_STANDIN_MODE", "finish");
  ASSERT_TRUE(shot.StartCapture(false));
  ASSERT_TRUE(waitForCompletions(2));
  EXPECT_EQ(completions.back(), false);
}

TEST_F(CShotHotKeyWndTest, HotKeysOneAndFiveStartACaptureAndOthersDoNothing) {
  sim.backend().pressKey('K', MOD_CONTROL | MOD_ALT);
  sim.runUntilIdle();
  EXPECT_TRUE(shot.CaptureRunning());
  EXPECT_TRUE(shot.StartedByHotKey());
  ASSERT_TRUE(waitForCompletions(1));

  // SendMessage is handled before it returns, so the check needs no idle run. Id 3 starts nothing.
  platform::SendMessage(shot.hwnd(), WM_HOTKEY, 3, 0);
  EXPECT_FALSE(shot.CaptureRunning());
  sim.backend().pressKey('X', MOD_CONTROL | MOD_ALT);
  sim.runUntilIdle();
  EXPECT_TRUE(shot.CaptureRunning());
  ASSERT_TRUE(waitForCompletions(2));

  // Without a completion nothing starts, and nothing is left "running".
  shot.SetCompletion(nullptr);
  // With no completion, both an explicit start and a hot key are refused.
  EXPECT_FALSE(shot.StartCapture(false));
  sim.backend().pressKey('X', MOD_CONTROL | MOD_ALT);
  sim.runUntilIdle();
  EXPECT_FALSE(shot.CaptureRunning());
}

TEST_F(CShotHotKeyWndTest, MissingProgramCompletesAsEmpty) {
  shot.SetProgramPath(vt::test::makeTempDir("none") / "veltrion-snaptool");
  EXPECT_FALSE(shot.StartCapture(false));
  sim.runUntilIdle();
  // The completion still fires, reporting empty, even though the start failed.
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(shot.CaptureRunning());
}

}  // namespace
