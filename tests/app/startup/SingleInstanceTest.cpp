#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/startup/ProcessEntry.h"
#include "app/startup/SimPlatformBackend.h"
#include "platform/sim/engine/SimEngine.h"
#include "platform/os/KernelObjectName.h"
#include "platform/os/Paths.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace {

// The start page of the running instance: when told to come forward, it
// quits the program, but only while its login data is still its own.
constexpr const char* kStartPage = R"(<script>
appMsg.setMessageCallback("msg_onactivate", function (args) {
  if (args.length === 1 && args[0] === "" && appMgr.GetThirdPartLoginData() === "first-login")
    appMsg.sendMessage("COMMAND", [JSON.stringify([{code: 200, param: {}}])]);
});
</script>)";

std::filesystem::path ReadyMarker() { return platform::ProgramFolder() / "first-ready"; }

// The headless backend that also tells the test when the start page has
// loaded (before that, a "come forward" would find no page to tell).
class SignallingBackend : public SimPlatformBackend {
 public:
  void RunMessageLoop(platform::engine::Engine& engine) override {
    static_cast<platform::sim::SimEngine&>(engine).RunUntilIdle();
    vt::test::writeFile(ReadyMarker(), "ready");
    SimPlatformBackend::RunMessageLoop(engine);
  }
};

// The running instance, in a child process of its own.
TEST(SingleInstanceProcess, DISABLED_RunningInstance) {
  SignallingBackend backend;
  char name[] = "veltrion";
  char login[] = "first-login";
  char* argv[] = {name, login};
  EXPECT_EQ(ProcessEntry::Run(2, argv, backend, StartupParts()), 0);
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(SingleInstanceProcess, SecondStartBringsTheFirstForwardAndEndsWithOne) {
  vt::test::writeFile(platform::ProgramFolder() / "ui" / "start.html", kStartPage);
  auto first = vt::test::spawnSelfTest("SingleInstanceProcess.DISABLED_RunningInstance");
  ASSERT_TRUE(first);
  if (!WaitFor([] { return std::filesystem::exists(ReadyMarker()); }, 30000)) {
    first->Kill(SIGKILL);
    FAIL() << "the first instance did not come up";
  }

  platform::SpawnOptions options;
  options.environment["VELTRION_BACKEND"] = "sim";
  auto second = platform::Process::Spawn({VELTRION_APP_PATH, "second-login"}, options);
  ASSERT_TRUE(second);
  const platform::ExitStatus second_status = second->Wait();
  EXPECT_TRUE(second_status.exited);
  EXPECT_EQ(second_status.code, 1);

  // The first quits only on "msg_onactivate" with its own login data.
  const std::optional<platform::ExitStatus> first_status = first->WaitFor(30000);
  if (!first_status) first->Kill(SIGKILL);
  ASSERT_TRUE(first_status) << "the first instance was never told to come forward";
  EXPECT_TRUE(first_status->exited);
  EXPECT_EQ(first_status->code, 0);

  // Its window went with it: the next start is the first again and runs.
  vt::test::writeFile(platform::ProgramFolder() / "ui" / "start.html",
                      "<script>appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]);</script>");
  auto third = platform::Process::Spawn({VELTRION_APP_PATH}, options);
  ASSERT_TRUE(third);
  const std::optional<platform::ExitStatus> third_status = third->WaitFor(30000);
  if (!third_status) third->Kill(SIGKILL);
  ASSERT_TRUE(third_status);
  EXPECT_EQ(third_status->code, 0);
}

}  // namespace
