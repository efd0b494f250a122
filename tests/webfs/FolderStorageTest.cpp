// The loose "ui" folder storage, its confinement to the folder, and the
// choice between folder and archive at start-up.
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "platform/os/Paths.h"
#include "webfs/ArchivePassword.h"
#include "webfs/AtStatus.h"
#include "webfs/CDataStorage.h"
#include "webfs/CMinizipRFS.h"
#include "webfs/WebStorage.h"
#include "webfs/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using vt::test::makeTempDir;
using vt::test::writeFile;

std::string readAll(IAtStream& stream) {
  std::string body;
  char buffer[256];
  // Any result of 0 or below ends the loop, so a read fault looks like the end here.
  for (std::int64_t n; (n = stream.ReadSome(buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<size_t>(n));
  return body;
}

class FolderStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = makeTempDir("program");
    // Bait beside the root: secret.txt one level up, and uistart.html, which a plain string join
    // of the root and "start.html" would reach.
    root_ = program_ / "ui";
    writeFile(root_ / "start.html", "start page");
    writeFile(root_ / "sub" / "page.html", "sub page");
    writeFile(program_ / "secret.txt", "secret");
    writeFile(program_ / "uistart.html", "sibling");
    storage_ = AtPtr<CDataStorage>::Make();
    ASSERT_EQ(storage_->Open(root_.string(), 0, 0), 0);
  }
  fs::path program_;
  fs::path root_;
  AtPtr<CDataStorage> storage_;
};

TEST_F(FolderStorage, ServesFilesBelowTheRoot) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Dot parts, ".." and doubled slashes are resolved, and allowed while the result stays below the
  // root.
  const Case cases[] = {{"/start.html", "start page"},
                        {"/sub/page.html", "sub page"},
                        {"/sub/../start.html", "start page"},
                        {"/./sub//page.html", "sub page"}};
  for (const Case& c : cases) {
    AtPtr<IAtStream> stream;
    ASSERT_EQ(storage_->OpenStream(c.name, stream, 0), 0) << c.name;
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(stream->GetSize(), static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(readAll(*stream), c.expected) << c.name;
  }
}

TEST_F(FolderStorage, MissingFileOpensWithoutAStream) {
  // The request starts and fails at its first read.
  AtPtr<IAtStream> stream;
  // Starting with a live stream shows that the missing file below clears the slot even though the
  // call returns 0.
  ASSERT_EQ(storage_->OpenStream("/start.html", stream, 0), 0);
  EXPECT_EQ(storage_->OpenStream("/missing.html", stream, 0), 0);
  EXPECT_FALSE(stream);
  auto empty_root = AtPtr<CDataStorage>::Make();
  // The result of opening an empty root is not checked; a lookup on it is refused with
  // kNotSupported.
  empty_root->Open("", 0, 0);
  EXPECT_EQ(empty_root->OpenStream("", stream, 0), AtStatus::kNotSupported);
}

TEST_F(FolderStorage, RefusesEveryWayOutOfTheRoot) {
  fs::create_directories(program_ / "outside");
  writeFile(program_ / "outside" / "data.txt", "outside");
  fs::create_symlink(program_ / "secret.txt", root_ / "link-to-secret.txt");
  fs::create_directory_symlink(program_ / "outside", root_ / "linked-folder");
  fs::create_symlink("/etc/passwd", root_ / "passwd");

  // Each is refused: ".." past the root, a file or folder link pointing outside even to a file not
  // yet present, a link to an absolute system file, and a name carrying a zero byte.
  const std::string names[] = {
      "/../secret.txt",
      "/sub/../../secret.txt",
      "/../ui/../secret.txt",
      "start.html",  // no leading "/": would name the sibling "uistart.html"
      "/link-to-secret.txt",
      "/linked-folder/data.txt",
      "/linked-folder/not-yet-there.txt",
      "/passwd",
      "/..",
      std::string("/../secret.txt\0/../ui/start.html", 32),  // the system would stop at the zero byte
  };
  for (const std::string& name : names) {
    AtPtr<IAtStream> stream;
    EXPECT_EQ(storage_->OpenStream(name, stream, 0), AtStatus::kAccessDenied) << name;
    EXPECT_FALSE(stream) << name;
  }
  // Not even for writing.
  AtPtr<IAtStream> stream;
  EXPECT_EQ(storage_->OpenStream("/../planted.txt", stream, 1), AtStatus::kAccessDenied);
  // The refusal comes before anything is created on disk.
  EXPECT_FALSE(fs::exists(program_ / "planted.txt"));
}

TEST_F(FolderStorage, ALinkThatStaysInsideIsServed) {
  // A link whose target stays inside the root passes the check the escaping links fail.
  fs::create_symlink(root_ / "start.html", root_ / "alias.html");
  AtPtr<IAtStream> stream;
  ASSERT_EQ(storage_->OpenStream("/alias.html", stream, 0), 0);
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(*stream), "start page");
}

TEST_F(FolderStorage, RootReachedThroughALinkStillConfines) {
  fs::path linked_root = program_ / "ui-link";
  // With the root itself opened through a link, start.html is still served and the parent's
  // secret.txt still refused.
  fs::create_directory_symlink(root_, linked_root);
  auto storage = AtPtr<CDataStorage>::Make();
  storage->Open(linked_root.string(), 0, 0);
  AtPtr<IAtStream> stream;
  ASSERT_EQ(storage->OpenStream("/start.html", stream, 0), 0);
  EXPECT_TRUE(stream);
  EXPECT_EQ(storage->OpenStream("/../secret.txt", stream, 0), AtStatus::kAccessDenied);
}

TEST(WebStorageSelection, TheFolderWinsAndIsChosenOnce) {
  fs::path program = makeTempDir("program");
  // Only the archive exists at first, so an archive storage is chosen.
  vt::test::writeZip(program / "webkvfs.dat", {{"start.html", "from the archive"}}, "pw");

  AtPtr<IAtStorage> archive = SelectWebStorage(program, "pw");
  ASSERT_NE(dynamic_cast<CMinizipRFS*>(archive.get()), nullptr);
  AtPtr<IAtStream> stream;
  ASSERT_EQ(archive->OpenStream("/start.html", stream, 0), 0);
  EXPECT_EQ(readAll(*stream), "from the archive");

  // Once the ui folder holds start.html, the next selection picks the folder over the archive.
  writeFile(program / "ui" / "start.html", "from the folder");
  AtPtr<IAtStorage> folder = SelectWebStorage(program, "pw");
  ASSERT_NE(dynamic_cast<CDataStorage*>(folder.get()), nullptr);
  ASSERT_EQ(folder->OpenStream("/start.html", stream, 0), 0);
  EXPECT_EQ(readAll(*stream), "from the folder");

  // An archive that is missing still gives a storage, which serves nothing.
  fs::path bare = makeTempDir("bare");
  // With neither present the result is still non-null and answers kNotOpen.
  AtPtr<IAtStorage> missing = SelectWebStorage(bare, "pw");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->OpenStream("/start.html", stream, 0), AtStatus::kNotOpen);
}

TEST(WebStorageSelection, TheProcessWideStorageIsTheSameObjectAfterTheDiskChanges) {
  // The test environment points the program folder at a scratch folder.
  fs::path program = platform::ProgramFolder();
  // The archive is written with ArchivePassword() so the process-wide storage can read it.
  vt::test::writeZip(program / "webkvfs.dat", {{"start.html", "archived"}}, ArchivePassword());
  AtPtr<IAtStorage> first = GlobalWebStorage();
  // The folder appears after the first call; the second call must still return the first object,
  // which keeps serving the archive.
  writeFile(program / "ui" / "start.html", "loose");
  AtPtr<IAtStorage> second = GlobalWebStorage();
  EXPECT_EQ(first.get(), second.get());
  AtPtr<IAtStream> stream;
  ASSERT_EQ(second->OpenStream("/start.html", stream, 0), 0);
  EXPECT_EQ(readAll(*stream), "archived");
  // The ui folder is removed so later tests using this program folder see only the archive.
  fs::remove_all(program / "ui");
}

}  // namespace
