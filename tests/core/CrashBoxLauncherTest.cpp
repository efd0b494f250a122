#include "core/CrashBoxLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/CrashDump.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

// Child: a process set up like the desktop client (dumps, the box program
// as the box) with one descriptor left open across exec, then a crash.
TEST(CrashBoxChild, DISABLED_CrashWithBoxProgram) {
  ASSERT_TRUE(CrashDump::Install());
  ASSERT_TRUE(CrashBoxLauncher::Prepare(std::getenv("VT_BOX_PROGRAM")));
  CrashDump::SetBoxHook(&CrashBoxLauncher::Show);
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(::dup2(leaked, 57), 0);
  ::raise(SIGSEGV);
}

// The box program stands in for veltrion-crashbox: it waits (at most 10 s)
// until the test releases it, then records what it was given.
TEST(CrashBoxLauncher, CrashStartsTheBoxProgramWithTitleAndTextAndEndsWithoutWaitingForIt) {
  const fs::path folder = vt::test::makeTempDir("crashbox");
  const fs::path box = folder / "box program";  // a space: argv, not a shell line
  const fs::path release = folder / "release";
  const fs::path record = folder / "record";
  vt::test::writeFile(box,
                      "#!/bin/sh\n"
                      "i=0\n"
                      "while [ ! -e \"$VT_BOX_RELEASE\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                      "{ [ -e \"$VT_BOX_RELEASE\" ] && echo released || echo timeout\n"
                      "  printf '%s\\n' \"$#\" \"$1\" \"$2\"\n"
                      "  [ -e /proc/$$/fd/57 ] && echo fd-inherited || echo fd-closed\n"
                      "} > \"$VT_BOX_RECORD.tmp\" && mv \"$VT_BOX_RECORD.tmp\" \"$VT_BOX_RECORD\"\n");
  fs::permissions(box, fs::perms::owner_all);

  const platform::ExitStatus status =
      vt::test::runSelfTest("CrashBoxChild.DISABLED_CrashWithBoxProgram", {{"VELTRION_PROGRAM_DIR", folder.string()},
                                                                           {"VT_BOX_PROGRAM", box.string()},
                                                                           {"VT_BOX_RELEASE", release.string()},
                                                                           {"VT_BOX_RECORD", record.string()}});
  // The crashed process is gone while its box still waits.
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.signal, SIGSEGV);
  vt::test::writeFile(release, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(record)) << "the box program never ran";
  EXPECT_EQ(vt::test::readFile(record),
            std::string("released\n2\n") + CrashDump::kBoxTitle + "\n" + CrashDump::kBoxText + "\nfd-closed\n");
  EXPECT_FALSE(fs::is_empty(folder / "error_dump"));
}
