/*
 * Tests Process::Spawn, Wait and WaitFor, using echo and this test binary run again as a child.
 * The child test waits on the named event given in VT_GO and exits with the number in VT_CODE. The
 * parent therefore decides both when the child ends and with what status.
 */
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/NamedEvent.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

using platform::Process;

TEST(ProcessChild, DISABLED_WaitForGo) {
  auto go = platform::NamedEvent::Open(std::getenv("VT_GO"));
  ASSERT_TRUE(go && go->Wait(20000));
  // std::exit ends the process before gtest reports, so the exit status is exactly VT_CODE.
  std::exit(std::atoi(std::getenv("VT_CODE")));
}

TEST(Process, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  const auto out = vt::test::makeTempDir("spawn") / "out.txt";
  platform::SpawnOptions options;
  options.search_path = true;
  options.stdout_file = out.string();
  // The shell metacharacters must arrive unchanged. A shell would have run $(id) and the backticks
  // and redirected output into y.
  auto child = Process::Spawn({"echo", "a;b", "$(id)", "`x` > y"}, options);
  ASSERT_TRUE(child);
  platform::ExitStatus status = child->Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vt::test::readFile(out), "a;b $(id) `x` > y\n");
}

TEST(Process, EnvironmentOverridesWorkingFolderAndExitCode) {
  const auto dir = vt::test::makeTempDir("spawn");
  platform::SpawnOptions options;
  options.working_folder = dir.string();
  // nullopt removes HOME from the child's environment instead of setting it.
  options.environment = {{"VT_GO", "go_process_env"}, {"VT_CODE", "3"}, {"HOME", std::nullopt}};
  auto go = platform::NamedEvent::Open("go_process_env");
  // The event is set before the spawn, so the child's Wait returns at once.
  go->Set();
  auto child = Process::Spawn({vt::test::selfExecutable().string(), "--gtest_filter=ProcessChild.DISABLED_WaitForGo",
                               "--gtest_also_run_disabled_tests"},
                              options);
  ASSERT_TRUE(child);
  platform::ExitStatus status = child->Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 3);
  platform::NamedEvent::Unlink("go_process_env");
}

TEST(Process, WaitForAnswersNothingWhileTheChildRuns) {
  auto go = platform::NamedEvent::Open("go_process_wait");
  // Reset first, because the named event may still be set from an earlier run.
  go->Reset();
  auto child =
      vt::test::spawnSelfTest("ProcessChild.DISABLED_WaitForGo", {{"VT_GO", "go_process_wait"}, {"VT_CODE", "0"}});
  ASSERT_TRUE(child);
  // The event is still reset, so after 50 ms the child is waiting and no status exists yet.
  EXPECT_FALSE(child->WaitFor(50).has_value());
  go->Set();
  auto status = child->WaitFor(20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  platform::NamedEvent::Unlink("go_process_wait");
}

TEST(Process, MissingProgramIsAFailureNotACrash) {
  EXPECT_FALSE(Process::Spawn({"/nonexistent/program"}));
  // An empty argument list is refused the same way, without a crash.
  EXPECT_FALSE(Process::Spawn({}));
}
