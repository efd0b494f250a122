/*
 * Checks the update package format end to end: PackageArchive::Write packs a folder and
 * PackageArchive::Extract unpacks it into another. Extract must also refuse hand-built archives
 * whose paths or bytes are wrong. Entry builds single raw records to put after the magic line, so
 * the extractor meets shapes the writer would not make. Each test works in its own TempTree, which
 * is removed at scope end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "update/PackageArchive.h"
#include "update/UpdateTestKit.h"

namespace {

using update_test::ReadFile;
using update_test::TempTree;
using update_test::WriteFile;

// One hand-made entry, so that the extractor meets what our writer never
// produces.
std::string Entry(const std::string& path, const std::string& data, std::uint8_t kind = 1, std::uint32_t mode = 0644) {
  // Record layout, integers little-endian: one kind byte, 4 mode bytes, 4 path-length bytes, the
  // path, 8 data-size bytes, then the data; the default mode 0644 is 0x1A4, written A4 01 00 00.
  std::string out(1, static_cast<char>(kind));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((mode >> (8 * i)) & 0xff));
  const std::uint32_t length = static_cast<std::uint32_t>(path.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  out += path;
  const std::uint64_t size = data.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  return out + data;
}

TEST(PackageArchiveTest, RoundTripKeepsTreeContentAndModes) {
  TempTree tree;
  const auto source = tree.root() / "src";
  WriteFile(source / "veltrion", "#!/bin/sh\n");
  ::chmod((source / "veltrion").c_str(), 04755);
  // Eight bytes with a zero inside, so content must be copied by length and not as a C string.
  WriteFile(source / "ui" / "deep" / "page.html", std::string("<p>\0</p>", 8));
  std::filesystem::create_directories(source / "empty");
  std::filesystem::create_symlink("/etc/passwd", source / "link");

  std::string error;
  ASSERT_TRUE(PackageArchive::Write(source, tree.root() / "p.vtpkg", "application", "2", error)) << error;
  const auto out = tree.root() / "out";
  std::filesystem::create_directories(out);
  // A file already in the target must be replaced by the packaged one.
  WriteFile(out / "veltrion", "old");
  ASSERT_TRUE(PackageArchive::Extract(tree.root() / "p.vtpkg", out, error)) << error;

  EXPECT_EQ(ReadFile(out / "veltrion"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFile(out / "ui" / "deep" / "page.html"), std::string("<p>\0</p>", 8));
  EXPECT_TRUE(std::filesystem::is_directory(out / "empty"));
  // symlink_status is used so that even a dangling link would count as present; the source link
  // must not come back.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out / "link")));
  struct stat info {};
  ASSERT_EQ(::stat((out / "veltrion").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // the set-id bit is dropped
}

TEST(PackageArchiveTest, RefusesPathsLeavingTheFolderAndDamagedArchives) {
  const std::string magic = "VTUPKG1\n";
  // In "truncated data" the record is 24 bytes (18 of header, 6 of data) and only 20 are kept, so
  // the declared size outruns the file.
  const std::pair<const char*, std::string> cases[] = {
      {"parent", magic + Entry("../escape", "x")},
      {"inner parent", magic + Entry("ui/../../escape", "x")},
      {"absolute", magic + Entry("/tmp/escape", "x")},
      {"empty part", magic + Entry("ui//x", "x")},
      {"dot", magic + Entry("./x", "x")},
      {"not UTF-8", magic + Entry("web\x90\x89"
                                  "fs.dat",
                                  "x")},
      {"truncated data", magic + Entry("a", "abcdef").substr(0, 20)},
      {"unknown kind", magic + Entry("a", "", 7)},
      {"no magic", Entry("a", "x")},
  };
  for (const auto& [name, bytes] : cases) {
    TempTree tree;
    WriteFile(tree.root() / "bad.vtpkg", bytes);
    // With the target at a/out, one level of escape lands at a/escape and two at escape, the two
    // places checked below.
    const auto out = tree.root() / "a" / "out";
    std::filesystem::create_directories(out);
    std::string error;
    EXPECT_FALSE(PackageArchive::Extract(tree.root() / "bad.vtpkg", out, error)) << name;
    EXPECT_FALSE(std::filesystem::exists(tree.root() / "a" / "escape")) << name;
    EXPECT_FALSE(std::filesystem::exists(tree.root() / "escape")) << name;
  }
}

TEST(PackageArchiveTest, NeverWritesThroughALinkAtTheTarget) {
  TempTree tree;
  const auto out = tree.root() / "out";
  std::filesystem::create_directories(out);
  WriteFile(tree.root() / "victim", "keep");
  // The target name is already a link to a file outside; extraction must replace the link, not
  // write through it.
  std::filesystem::create_symlink(tree.root() / "victim", out / "webkvfs.dat");
  WriteFile(tree.root() / "p.vtpkg", "VTUPKG1\n" + Entry("webkvfs.dat", "new"));
  std::string error;
  ASSERT_TRUE(PackageArchive::Extract(tree.root() / "p.vtpkg", out, error)) << error;
  EXPECT_EQ(ReadFile(tree.root() / "victim"), "keep");
  EXPECT_EQ(ReadFile(out / "webkvfs.dat"), "new");
}

}  // namespace
