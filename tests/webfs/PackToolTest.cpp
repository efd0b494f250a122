// The build's packing tool, run as the build runs it, read back through the
// archive storage with the configured password.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/TestEnvironment.h"
#include "webfs/ArchivePassword.h"
#include "webfs/AtStatus.h"
#include "webfs/CMinizipRFS.h"

// Declared here so that the spawned tool inherits this process's environment through
// `posix_spawn`.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vt::test::makeTempDir;
using vt::test::writeFile;

// Runs the packing tool the way the build does: the tool path as `argv[0]`, then the folder and
// the archive path. It waits for the child and returns its exit code. It returns -1 when spawning
// fails, when `waitpid` reports another child, or when the child did not exit normally, for
// example when a signal killed it. So only a real exit code of 0 passes the tests' `ASSERT_EQ(...,
// 0)`.
int runPackTool(const fs::path& folder, const fs::path& archive) {
  std::string tool = WEBKVFS_PACK_TOOL;
  std::string folder_arg = folder.string();
  std::string archive_arg = archive.string();
  // The `argv` pointers refer to the three local strings, which stay alive until `waitpid`
  // returns. The trailing `nullptr` ends the list.
  char* argv[] = {tool.data(), folder_arg.data(), archive_arg.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Leaves `status` at the `OpenStream` result and returns an empty body when opening fails.
// Otherwise it reads in 300-byte pieces until `ReadSome` returns 0 or a negative value. A negative
// value becomes `status`, so a failed read yields a partial body plus the error. The 200000-byte
// entry takes about 667 reads.
std::string readEntry(CMinizipRFS& storage, const std::string& name, int& status) {
  AtPtr<IAtStream> stream;
  status = storage.OpenStream(name, stream, 0);
  std::string body;
  if (status != 0) return body;
  char buffer[300];
  std::int64_t n;
  while ((n = stream->ReadSome(buffer, sizeof buffer)) > 0) body.append(buffer, static_cast<size_t>(n));
  if (n < 0) status = static_cast<int>(n);
  return body;
}

TEST(PackTool, PacksTheFolderTreeEncryptedWithTheConfiguredPassword) {
  fs::path ui = makeTempDir("ui");
  std::string big(200000, 'b');
  writeFile(ui / "start.html", "<html>start</html>");
  writeFile(ui / "js" / "app.js", big);
  writeFile(ui / "css" / "deep" / "site.css", "body{}");
  writeFile(ui / "empty.txt", "");
  writeFile(ui / ".gitkeep", "");
  writeFile(ui / ".git" / "config", "x");
  fs::create_directories(ui / "images");
  // The "nested" folder is not created here, so the tool must create missing parent folders of the
  // archive itself.
  fs::path archive = makeTempDir("out") / "nested" / "webkvfs.dat";

  ASSERT_EQ(runPackTool(ui, archive), 0);
  auto storage = AtPtr<CMinizipRFS>::Make(ArchivePassword());
  ASSERT_EQ(storage->Open(archive.string(), 0, 0), 0);
  // The empty "images" folder adds no entry either: only the four files listed below are counted.
  EXPECT_EQ(storage->EntryCount(), 4u);  // hidden names left out
  struct Case {
    std::string name, body;
  };
  const Case cases[] = {
      {"/start.html", "<html>start</html>"}, {"/js/app.js", big}, {"/css/deep/site.css", "body{}"}, {"/empty.txt", ""}};
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_TRUE(readEntry(*storage, c.name, status) == c.body) << c.name;
    EXPECT_EQ(status, 0) << c.name;
  }
  int status = 0;
  readEntry(*storage, "/.gitkeep", status);
  EXPECT_EQ(status, AtStatus::kEntryNotFound);

  // The entries really are encrypted: another password cannot read them.
  auto wrong = AtPtr<CMinizipRFS>::Make("another password");
  ASSERT_EQ(wrong->Open(archive.string(), 0, 0), 0);
  readEntry(*wrong, "/start.html", status);
  // `Open` succeeds with the wrong password; the failure only shows when entry data is read.
  EXPECT_EQ(status, AtStatus::kReadFault);
}

TEST(PackTool, EmptyOrMissingFolderGivesAnEmptyArchive) {
  fs::path out = makeTempDir("out");
  // Both an empty folder and a path that does not exist must pack successfully. Each pass
  // overwrites the same archive path.
  for (const fs::path& folder : {makeTempDir("empty-ui"), out / "no-such-folder"}) {
    fs::path archive = out / "webkvfs.dat";
    ASSERT_EQ(runPackTool(folder, archive), 0) << folder;
    auto storage = AtPtr<CMinizipRFS>::Make(ArchivePassword());
    ASSERT_EQ(storage->Open(archive.string(), 0, 0), 0) << folder;
    EXPECT_EQ(storage->EntryCount(), 0u);
    // The zip reader declines an archive without entries, so requests fail
    // as for an unreadable archive.
    int status = 0;
    readEntry(*storage, "/start.html", status);
    EXPECT_EQ(status, AtStatus::kNotOpen);
  }
}

// Only checks that the archive produced by the build opens with the configured password; its
// entries are not examined.
TEST(PackTool, TheBuildsArchiveOpens) {
  auto storage = AtPtr<CMinizipRFS>::Make(ArchivePassword());
  ASSERT_EQ(storage->Open(WEBKVFS_BUILD_ARCHIVE, 0, 0), 0);
}

}  // namespace
