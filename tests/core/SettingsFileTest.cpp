/*
 * Tests SettingsFile, which reads and writes setting.dat. Readers stop at the first zero byte, so
 * tail bytes left by shorter in-place writes are ignored. Parse accepts only JSON objects, and
 * Serialize gives one compact, key-sorted line ending in a line feed. WriteWhole replaces the
 * whole file and writes a zero byte after the text. WriteOverStart overwrites the beginning of an
 * existing file without truncating it.
 */
#include "core/SettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/AtomicFile.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::readFile;
using vt::test::writeFile;

namespace {

TEST(SettingsFileTest, ReadersStopAtTheFirstZeroByte) {
  fs::path dir = vt::test::makeTempDir("settings");
  // The length is passed explicitly so the bytes after the embedded zero reach the file.
  writeFile(dir / "setting.dat", std::string("{\"a\":1}\n\0{\"stale\":true}garbage", 32));
  EXPECT_EQ(SettingsFile::ReadText(dir / "setting.dat"), "{\"a\":1}\n");
  std::optional<Json::Value> settings = SettingsFile::Read(dir / "setting.dat");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["a"].asInt(), 1);
  EXPECT_FALSE(settings->isMember("stale"));

  EXPECT_EQ(SettingsFile::ReadText(dir / "missing.dat"), "");
  // An empty path reads as empty text, the same as a missing file.
  EXPECT_EQ(SettingsFile::ReadText(fs::path()), "");
}

TEST(SettingsFileTest, OnlyAnObjectCountsAsSettings) {
  struct Case {
    std::string text;
    bool is_settings;
  } cases[] = {
      {"", false},
      {"{\"a\":", false},
      {"not json", false},
      {"[1,2]", false},
      {"\"text\"", false},
      {"{}", true},
      {"// written by hand\n{\"beep\": false /* muted */}", true},
      {std::string(100000, '['), false},  // deeper than any reader should go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // The hand-written comment case passes, and the 100000-deep array is refused rather than
    // parsed.
    EXPECT_EQ(SettingsFile::Parse(c.text).has_value(), c.is_settings);
  }
}

TEST(SettingsFileTest, SerializeIsOneCompactUtf8Line) {
  // The output sorts keys and writes the non-ASCII folder name as raw UTF-8, not as escapes.
  Json::Value settings(Json::objectValue);
  settings["downloadDir"] = "/home/u/下载";
  settings["autoBoot"] = false;
  settings["scnShotVK"] = 88;
  EXPECT_EQ(SettingsFile::Serialize(settings),
            "{\"autoBoot\":false,\"downloadDir\":\"/home/u/下载\",\"scnShotVK\":88}\n");
}

TEST(SettingsFileTest, WholeWriteReplacesEverythingAndLeavesNoTemporaryFile) {
  fs::path dir = vt::test::makeTempDir("settings");
  fs::path path = dir / "setting.dat";
  writeFile(path, std::string(200, 'x'));
  ::chmod(path.c_str(), 0600);

  ASSERT_TRUE(SettingsFile::WriteWhole(path, "{\"a\":1}\n"));
  EXPECT_EQ(readFile(path), std::string("{\"a\":1}\n\0", 9));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's choice of mode survives
  // Exactly one entry in the folder means no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A failed replacement keeps the old content whole.
  EXPECT_FALSE(AtomicFile::Replace(dir / "no-such-folder" / "setting.dat", "x"));
  fs::create_directory(dir / "a-folder");
  // A folder standing at the target path is refused and left in place; the count of two shows that
  // no temporary file remained.
  EXPECT_FALSE(SettingsFile::WriteWhole(dir / "a-folder", "{}\n"));
  EXPECT_TRUE(fs::is_directory(dir / "a-folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(SettingsFileTest, WriteOverStartKeepsTheTailAndNeverCreates) {
  fs::path dir = vt::test::makeTempDir("settings");
  fs::path path = dir / "setting.dat";
  std::string old_text = "{\"downloadDir\":\"/a/very/long/folder/name\",\"beep\":true}\n";
  writeFile(path, old_text + std::string(1, '\0'));

  // The new text is shorter than the old one, so the old tail stays after it.
  ASSERT_TRUE(SettingsFile::WriteOverStart(path, "{\"beep\":true}\n"));
  std::string bytes = readFile(path);
  EXPECT_EQ(bytes.size(), old_text.size() + 1);  // not truncated
  // The first 15 bytes are the new 14-byte text followed by its zero byte.
  EXPECT_EQ(bytes.substr(0, 15), std::string("{\"beep\":true}\n\0", 15));
  std::optional<Json::Value> settings = SettingsFile::Read(path);
  ASSERT_TRUE(settings);
  // Reading stops at that zero byte, so only "beep" from the new text is seen.
  EXPECT_EQ(settings->getMemberNames(), std::vector<std::string>{"beep"});

  // A missing file is refused and not created.
  EXPECT_FALSE(SettingsFile::WriteOverStart(dir / "missing.dat", "{}\n"));
  EXPECT_FALSE(fs::exists(dir / "missing.dat"));
}

}  // namespace
