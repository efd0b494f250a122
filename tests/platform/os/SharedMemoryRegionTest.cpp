/*
 * Tests shared memory regions backed by files in the runtime folder. The fixture points
 * XDG_RUNTIME_DIR at a fresh 0700 temp folder for each test. fileOf predicts each region's backing
 * file from KernelObjectName plus ".shm". open requests an int-sized region whose callback writes
 * 42 into the payload. The tests plant unwanted entries at the predicted path and check that Open
 * refuses them without creating or repairing anything.
 */
#include "platform/os/SharedMemoryRegion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/os/KernelObjectName.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::SharedMemoryRegion;

namespace {

// Each test gets a runtime folder of its own, so that the objects of one
// never meet another's and a planted entry is easy to place.
class RegionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    runtime_ = vt::test::makeTempDir("shm_runtime");
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_) ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
  }
  fs::path fileOf(const std::string& name) const { return runtime_ / (platform::KernelObjectName(name) + ".shm"); }
  static std::shared_ptr<SharedMemoryRegion> open(const std::string& name) {
    // The callback writes 42, which the first test reads back to confirm the callback ran on the
    // payload.
    return SharedMemoryRegion::Open(name, sizeof(int), 7, [](void* p) { *static_cast<int*>(p) = 42; });
  }

  fs::path runtime_;
  std::optional<std::string> old_runtime_;
};

}  // namespace

TEST_F(RegionFixture, LivesInThePrivateRuntimeFolderAsAFileOnlyWeMayUse) {
  auto region = open("Global\\region_a");
  ASSERT_TRUE(region);
  EXPECT_EQ(*static_cast<int*>(region->payload()), 42);
  struct stat st {};
  ASSERT_EQ(::lstat(fileOf("Global\\region_a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0600: only the owning account may read or write the backing file.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(SharedMemoryRegion::Unlink("Global\\region_a"));
  EXPECT_FALSE(fs::exists(fileOf("Global\\region_a")));
}

// Whatever stands under the name and is not a private file of ours is
// refused, never used or repaired.
TEST_F(RegionFixture, RefusesAnEntryThatIsNotAPrivateFileOfOurs) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& at);
  } cases[] = {
      {"readable_by_others",
       [](const fs::path& at) {
         // A regular file of ours whose only defect is that others may read it.
         vt::test::writeFile(at, std::string(128, '\0'));
         ::chmod(at.c_str(), 0644);
       }},
      {"link",
       [](const fs::path& at) {
         vt::test::writeFile(at.string() + ".target", std::string(128, '\0'));
         ::chmod((at.string() + ".target").c_str(), 0600);
         // The link points to a 0600 file of ours, so only the link itself can cause the refusal.
         fs::create_symlink(at.string() + ".target", at);
       }},
      {"fifo", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(fileOf(c.name));
    EXPECT_FALSE(open(c.name));
  }
}

TEST_F(RegionFixture, RefusesAFileOfAnotherAccount) {
  const fs::path at = fileOf("foreign");
  vt::test::writeFile(at, std::string(128, '\0'));
  ::chmod(at.c_str(), 0600);
  // Giving the file to another uid needs privilege. Where that is not allowed, the test is skipped
  // rather than passing with a file we own.
  if (::chown(at.c_str(), ::getuid() + 1, ::getgid()) != 0) GTEST_SKIP() << "files cannot be given away here";
  EXPECT_FALSE(open("foreign"));
}

TEST_F(RegionFixture, NoPrivateRuntimeFolderMeansNoRegion) {
  ::chmod(runtime_.c_str(), 0777);
  EXPECT_FALSE(open("anywhere"));
  EXPECT_FALSE(fs::exists(fileOf("anywhere")));
}
