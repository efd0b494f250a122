// The install as a power cut or a crash meets it, the rollback of a new
// version that does not work, and the packages that must never be
// installed: run with the real updater program on temporary folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/desktop/MonotonicClock.h"
#include "siblings/applyupd/PackageInstaller.h"
#include "update/AutoUpdateEx.h"
#include "update/InstallDrill.h"
#include "update/InstallJournal.h"
#include "update/InstallResult.h"
#include "update/UpdateTestKit.h"
#include "update/VerifiedPackage.h"

namespace {

using install_drill::Drill;
using update_test::TempTree;

class InstallRecoveryTest : public ::testing::Test {
 protected:
  TempTree tree_;
  Drill drill_{tree_.root() / "drill", VT_APPLYUPD_PROGRAM};
};

// Every step boundary of the install: killed there, the next start finds
// one version, whole, and runs it. Up to the swap that is the old version;
// from the swap on, the new one.
TEST_F(InstallRecoveryTest, KilledAfterAnyStepTheNextStartRunsOneWholeVersion) {
  for (int step = 1; step <= install_drill::kLastStep; ++step) {
    const install_drill::Outcome outcome = drill_.CrashAfter(step);
    EXPECT_TRUE(outcome.killed) << "step " << step;
    EXPECT_TRUE(outcome.whole) << "step " << step << ": " << outcome.detail;
    EXPECT_EQ(outcome.version, step < 6 ? "1" : "2") << "step " << step;
    EXPECT_TRUE(outcome.client_ran) << "step " << step;
  }
}

// A new version that dies before its start page has loaded and the
// updater is gone too (killed after the swap): its next start finds it
// unconfirmed a second time and puts the old version back.
TEST_F(InstallRecoveryTest, ANewVersionThatFailsAtItsFirstStartIsRolledBackAtTheSecond) {
  ASSERT_TRUE(drill_.Prepare());
  const platform::ExitStatus status = drill_.RunUpdater(9);
  ASSERT_TRUE(status.signaled);
  EXPECT_EQ(drill_.NextStart(/*confirm=*/false).version, "2");  // first start: counted
  const install_drill::Outcome second = drill_.NextStart();
  EXPECT_EQ(second.version, "1") << second.detail;
  EXPECT_TRUE(second.client_ran);
  EXPECT_FALSE(std::filesystem::exists(InstallJournal(drill_.App()).Previous()));
  EXPECT_FALSE(std::filesystem::exists(InstallJournal(drill_.App()).JournalPath()));
}

// The updater waits for the new version's confirmation: one that runs but
// never confirms, and one that crashes at once, are both replaced by the
// old version, which is started again; the reason is kept for the window.
TEST_F(InstallRecoveryTest, ANewVersionThatNeverConfirmsIsRolledBackByTheUpdater) {
  const struct {
    const char* why;
    const char* client;
  } cases[] = {
      {"silent", "#!/bin/sh\nexec sleep 600\n"},
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(drill_.Prepare(c.client));
    const platform::ExitStatus status = drill_.RunUpdater(0, /*health_ms=*/1500);
    EXPECT_TRUE(status.exited && status.code == PackageInstaller::kExitRolledBack) << c.why;
    // The old client was started by the updater.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (install_drill::ReadFile(drill_.Root() / "ran.log").empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(install_drill::ReadFile(drill_.Root() / "ran.log"), "version 1\n") << c.why;
    EXPECT_EQ(drill_.NextStart().version, "1") << c.why;
    const std::optional<InstallResult> result = InstallResult::Read(drill_.Package().parent_path());
    ASSERT_TRUE(result) << c.why;
    EXPECT_FALSE(result->ok);
    EXPECT_NE(result->reason.find("previous version was restored"), std::string::npos) << result->reason;
  }
}

// What the updater extracts is what it verified: the package file changed
// after the check cannot reach the folder.
TEST_F(InstallRecoveryTest, ExtractionUsesTheBytesThatWereVerified) {
  ASSERT_TRUE(drill_.Prepare());
  std::string error;
  const PackageVerifier verifier(drill_.PublicPem());
  ASSERT_TRUE(verifier.HasKey());
  std::unique_ptr<VerifiedPackage> package =
      VerifiedPackage::Open(drill_.Package(), PackageVerifier::SignaturePathOf(drill_.Package()), verifier, error);
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->Manifest().version, "20161114");
  // Swapped on disk after the check.
  install_drill::WriteFile(drill_.Package(), "VTUPKG1\n");
  const auto out = tree_.root() / "out";
  std::filesystem::create_directories(out);
  const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(package->ExtractInto(fd, error)) << error;
  ::close(fd);
  EXPECT_EQ(install_drill::ReadFile(out / "version.txt"), "2");
  EXPECT_EQ(install_drill::ReadFile(out / "lib" / "new.so"), "new");
}

}  // namespace
