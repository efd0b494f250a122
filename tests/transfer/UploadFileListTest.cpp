// The file list offered to the pages: only readable, non-empty regular
// files, the notices that name what was left out, and the ids.
#include "transfer/UploadFileList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class UploadFileListTest : public ::testing::Test {
 protected:
  // The folder holds one of each kind the list must sort: a 5-byte file, an empty file, a FIFO, a
  // symlink to a missing target, a symlink to the readable file and a directory. The FIFO must be
  // created or the test stops here.
  void SetUp() override {
    folder_ = vt::test::makeTempDir("list");
    vt::test::writeFile(folder_ / "a b.txt", "hello");
    vt::test::writeFile(folder_ / "empty.txt", "");
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder_ / "gone", folder_ / "dangling");
    fs::create_symlink(folder_ / "a b.txt", folder_ / "link.txt");
    fs::create_directory(folder_ / "photos");
  }
  std::string P(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(UploadFileListTest, OffersReadableNonEmptyFilesAndNamesTheRestOnce) {
  struct Case {
    const char* name;
    UploadFileList::Source source;
    bool english;
    std::string caption;
    std::string text;
  };
  // The notice text names each left-out entry on its own line, in input order, then one closing
  // message. For the pending source that is the empty file, pipe, dangling link and folder, with
  // the message in English when `english` is true. For the clipboard only the folder is named,
  // with the folders message.
  const Case cases[] = {
      {"pending", UploadFileList::Source::kPending, false, "读取文件错误",
       "empty.txt\npipe\ndangling\nphotos\n该文件已被其他应用程序打开，无法上传。"},
      {"pending in English", UploadFileList::Source::kPending, true, "Read File Error",
       "empty.txt\npipe\ndangling\nphotos\nThis file is opened,cannot upload."},
      {"clipboard with a folder", UploadFileList::Source::kClipboard, true, "读取文件错误",
       "photos\n暂不支持文件夹上传。"},
  };
  for (const Case& c : cases) {
    // Fresh counter per case, so the first offered entry must get "id0" from the supplied
    // generator.
    int next = 0;
    const UploadFileList::Result result =
        UploadFileList::Build({P("a b.txt"), P("empty.txt"), P("pipe"), P("dangling"), P("photos"), P("link.txt")},
                              c.source, c.english, [&] { return "id" + std::to_string(next++); });
    EXPECT_TRUE(result.answer["success"].asBool()) << c.name;
    const Json::Value& data = result.answer["data"];
    ASSERT_EQ(data.size(), 2u) << c.name;
    EXPECT_EQ(data[0]["path"].asString(), P("a b.txt")) << c.name;
    EXPECT_EQ(data[0]["name"].asString(), "a b.txt") << c.name;
    EXPECT_EQ(data[0]["size"].asUInt64(), 5u) << c.name;
    EXPECT_EQ(data[0]["fileId"].asString(), "id0") << c.name;
    // The symlink to the readable file is offered under its own name and path, not the target's,
    // as offered_paths shows.
    EXPECT_EQ(data[1]["name"].asString(), "link.txt") << c.name;
    EXPECT_EQ(result.offered_paths, (std::vector<std::string>{P("a b.txt"), P("link.txt")})) << c.name;
    ASSERT_TRUE(result.notice) << c.name;
    EXPECT_EQ(result.notice->caption, c.caption) << c.name;
    EXPECT_EQ(result.notice->text, c.text) << c.name;
  }
}

// With no folder on the clipboard, the unreadable pipe is named with the clipboard's own message
// text.
TEST_F(UploadFileListTest, ClipboardWithoutFoldersNamesTheUnreadableFiles) {
  const UploadFileList::Result result =
      UploadFileList::Build({P("pipe"), P("a b.txt")}, UploadFileList::Source::kClipboard, false);
  ASSERT_TRUE(result.notice);
  EXPECT_EQ(result.notice->text, "pipe\n文件已被其他应用程序打开，无法上传。");
  // A list with only readable, non-empty files yields no notice at all.
  EXPECT_FALSE(UploadFileList::Build({P("a b.txt")}, UploadFileList::Source::kPending, false).notice);
}

TEST(UploadFileIdTest, TenCharactersOfTheAlphabetAndFreshEachTime) {
  std::set<std::string> ids;
  // The alphabet written out here, not the code's constant: a letter lost
  // from either shows here.
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(std::string(UploadFileList::kIdAlphabet), alphabet);
  // 200 draws, each exactly 10 characters from the 62-letter alphabet and all distinct. With 62^10
  // possible ids, a repeat in 200 draws is very unlikely.
  for (int i = 0; i < 200; ++i) {
    const std::string id = UploadFileList::RandomFileId();
    ASSERT_EQ(id.size(), 10u);
    EXPECT_EQ(id.find_first_not_of(alphabet), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
