// The clipboard service on the sim clipboard: kinds by the owner's format
// order, the private format's byte layout, and the file list it re-puts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/SimClipboard.h"
#include "services/ClipBoardManager.h"
#include "support/TestEnvironment.h"

namespace {

namespace fmt = platform::clipboard_format;
using platform::ClipboardEntry;

// Installs a simulated clipboard before each test. ClipBoardManager::Instance is one object shared
// by all tests, and it works on whatever clipboard is installed when it is called.
class ClipBoardManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Clipboard::Install(&clipboard_); }
  // Uninstalling stops later code from reaching clipboard_, which is destroyed together with the
  // fixture.
  void TearDown() override { platform::Clipboard::Install(nullptr); }

  ClipBoardManager& manager() { return ClipBoardManager::Instance(); }

  platform::sim::SimClipboard clipboard_;
};

// kind uses the numbers the cases below show: 0 nothing, 1 text, 2 picture, 3 files, 4 private
// content.
struct ClassifyCase {
  const char* name;
  std::vector<std::string> formats;
  int kind;
};

TEST_F(ClipBoardManagerTest, ClassifiesByTheStrongestFormatPresent) {
  // The strongest format present wins regardless of its position. For example, "private first,
  // files after" gives 4. "veltrion_js_data2" is not the private name, so only UTF8_STRING counts
  // and the result is 1.
  const ClassifyCase cases[] = {
      {"empty", {}, 0},
      {"unknown only", {"application/x-other", "TARGETS"}, 0},
      {"utf8 text", {"UTF8_STRING"}, 1},
      {"plain text with charset", {"text/plain;charset=utf-8"}, 1},
      {"text and picture", {"UTF8_STRING", "image/png"}, 2},
      {"picture before text", {"image/png", "STRING"}, 2},
      {"file list", {"text/uri-list"}, 3},
      {"file manager copy with text", {"x-special/gnome-copied-files", "UTF8_STRING"}, 3},
      {"text, picture and private", {"UTF8_STRING", "image/png", "veltrion_js_data"}, 4},
      {"private first, files after", {"veltrion_js_data", "text/uri-list", "image/png"}, 4},
      {"near miss of the private name", {"veltrion_js_data2", "UTF8_STRING"}, 1},
  };
  for (const ClassifyCase& c : cases) {
    std::vector<ClipboardEntry> entries;
    // Each format carries the dummy bytes "x"; classification looks only at format names.
    for (const std::string& format : c.formats) entries.push_back({format, "x"});
    ASSERT_TRUE(clipboard_.Replace(entries));
    EXPECT_EQ(manager().Classify(), c.kind) << c.name;
  }
}

TEST_F(ClipBoardManagerTest, ClipboardThatCannotOpenIsNothing) {
  clipboard_.Replace({{fmt::kText, "hello"}});
  clipboard_.set_open_fails(true);
  // While the clipboard cannot open, every call reports nothing or failure.
  EXPECT_EQ(manager().Classify(), 0);
  EXPECT_FALSE(manager().WritePrivate("abc"));
  EXPECT_EQ(manager().Describe()["type"].asInt(), 0);
  clipboard_.set_open_fails(false);
  // The entry put in before the failure is untouched.
  EXPECT_EQ(clipboard_.entries().size(), 1u);
}

TEST_F(ClipBoardManagerTest, PrivateContentIsTheOnlyFormatWithItsByteCount) {
  clipboard_.Replace({{fmt::kText, "old"}, {fmt::kPng, "png"}});
  ASSERT_TRUE(manager().WritePrivate("abc"));
  const std::vector<ClipboardEntry> entries = clipboard_.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].format, "veltrion_js_data");
  // The layout is a 4-byte little-endian count followed by the bytes: "abc" gives 03 00 00 00 'a'
  // 'b' 'c', 7 bytes in all. The write replaces both earlier entries.
  EXPECT_EQ(entries[0].bytes, std::string("\x03\x00\x00\x00"
                                          "abc",
                                          7));
  const Json::Value described = manager().Describe();
  EXPECT_EQ(described["type"].asInt(), 4);
  EXPECT_EQ(described["value"].asString(), "abc");
}

TEST_F(ClipBoardManagerTest, MalformedPrivateContentReadsAsEmpty) {
  // Each case must read as no private value. The count is 5 but only 2 bytes follow; the count is
  // zero; fewer than 4 bytes hold no count; or 0xffffffff far exceeds the 4 bytes present.
  const std::pair<const char*, std::string> cases[] = {
      {"shorter than its count", std::string("\x05\x00\x00\x00"
                                             "ab",
                                             6)},
      {"count zero", std::string("\x00\x00\x00\x00", 4)},
      {"no count at all", "ab"},
      {"count near 4 GiB", std::string("\xff\xff\xff\xff"
                                       "abcd",
                                       8)},
  };
  for (const auto& [name, bytes] : cases) {
    clipboard_.Replace({{"veltrion_js_data", bytes}});
    EXPECT_FALSE(manager().ReadPrivate()) << name;
    const Json::Value described = manager().Describe();
    // The private format is present, so the kind is still 4, but the described value is empty.
    EXPECT_EQ(described["type"].asInt(), 4) << name;
    EXPECT_EQ(described["value"].asString(), "") << name;
  }
  // Extra bytes after the counted ones are not content.
  clipboard_.Replace({{"veltrion_js_data", std::string("\x02\x00\x00\x00"
                                                       "abXX",
                                                       8)}});
  // The count 2 takes "ab" and leaves out "XX".
  EXPECT_EQ(manager().ReadPrivate().value_or("none"), "ab");
}

TEST_F(ClipBoardManagerTest, TextFromAnotherProgramIsDescribedAsText) {
  // TARGETS is ignored. Quotes and non-ASCII text pass through unchanged.
  clipboard_.Replace({{"TARGETS", ""}, {fmt::kText, "héllo \"quoted\""}});
  const Json::Value described = manager().Describe();
  EXPECT_EQ(described["type"].asInt(), 1);
  EXPECT_EQ(described["value"].asString(), "héllo \"quoted\"");
}

TEST_F(ClipBoardManagerTest, CopiedFilesAreReputWithOnlyTheExistingOnesAndTheMarker) {
  const std::filesystem::path folder = vt::test::makeTempDir("clipfiles");
  const std::filesystem::path kept = folder / "a file #1.txt";
  const std::filesystem::path other = folder / "b.txt";
  std::ofstream(kept) << "x";
  std::ofstream(other) << "y";
  // The space and '#' are percent-encoded in the URI; ListFiles must return the decoded file path.
  const std::string kept_uri = "file://" + folder.string() + "/a%20file%20%231.txt";
  // The first line "copy" names the operation. gone.txt does not exist and other.string() is given
  // unencoded.
  clipboard_.Replace(
      {{fmt::kCopiedFiles, "copy\n" + kept_uri + "\nfile://" + folder.string() + "/gone.txt\nfile://" + other.string()},
       {fmt::kText, "ignored"}});

  const Json::Value described = manager().Describe();
  EXPECT_EQ(described["type"].asInt(), 3);
  // A file list is described as kind 3 with an empty value.
  EXPECT_EQ(described["value"].asString(), "");

  // ListFiles drops the missing file and keeps the order of the rest. It also rewrites the
  // clipboard as three entries: a uri-list with CRLF after each URI, the copied-files entry, and
  // the marker.
  EXPECT_EQ(manager().ListFiles(), (std::vector<std::string>{kept.string(), other.string()}));
  const std::vector<ClipboardEntry> entries = clipboard_.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].format, fmt::kUriList);
  EXPECT_EQ(entries[0].bytes, kept_uri + "\r\nfile://" + other.string() + "\r\n");
  EXPECT_EQ(entries[1].format, fmt::kCopiedFiles);
  EXPECT_EQ(entries[2].format, "veltrion_dropfiles");
  // The marker holds the four bytes 01 00 00 00.
  EXPECT_EQ(entries[2].bytes, std::string("\x01\x00\x00\x00", 4));
}

TEST_F(ClipBoardManagerTest, FileListWithNoExistingFileStaysAsItWas) {
  // Neither entry is an existing local file, so nothing is rewritten and the single uri-list
  // stays.
  clipboard_.Replace({{fmt::kUriList, "file:///no/such/file\r\nhttp://example.invalid/x\r\n"}});
  EXPECT_EQ(manager().Describe()["type"].asInt(), 3);
  const std::vector<ClipboardEntry> entries = clipboard_.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].format, fmt::kUriList);
}

TEST_F(ClipBoardManagerTest, NormalisingAPictureKeepsItAsTheManagersBitmap) {
  clipboard_.Replace({{fmt::kText, "caption"}, {fmt::kPng, "PNGBYTES"}});
  EXPECT_EQ(manager().Describe()["type"].asInt(), 2);
  EXPECT_EQ(clipboard_.entries().size(), 2u);  // describing leaves a picture alone
  // Normalise(2) reduces the clipboard to the PNG entry and keeps its bytes as the manager's
  // bitmap.
  EXPECT_TRUE(manager().Normalise(2));
  EXPECT_EQ(manager().bitmap(), "PNGBYTES");
  ASSERT_EQ(clipboard_.entries().size(), 1u);
  EXPECT_EQ(clipboard_.entries()[0].format, fmt::kPng);
  // Kinds 0 and 5 are refused. Kind 1 is accepted even with only a PNG on the clipboard.
  EXPECT_FALSE(manager().Normalise(0));
  EXPECT_FALSE(manager().Normalise(5));
  EXPECT_TRUE(manager().Normalise(1));
}

TEST_F(ClipBoardManagerTest, PasteLeavesOnlyThePictureAndCopyPutsTwoTextForms) {
  struct Case {
    const char* name;
    std::vector<ClipboardEntry> before;
    bool converted;
  };
  // A readable PNG is returned and the clipboard is reduced to it, even when image/bmp is offered
  // first. Text alone, or a JPEG without a PNG, converts nothing and leaves every entry in place.
  const Case cases[] = {
      {"text and picture", {{fmt::kText, "hi"}, {fmt::kPng, "PNGDATA"}}, true},
      {"picture offered under another type first", {{"image/bmp", "BM"}, {fmt::kPng, "PNGDATA"}}, true},
      {"text only", {{fmt::kText, "hi"}}, false},
      {"picture announced but not readable", {{"image/jpeg", "J"}}, false},
  };
  for (const Case& c : cases) {
    clipboard_.Replace(c.before);
    const std::optional<std::string> picture = manager().ConvertPictureForPaste();
    EXPECT_EQ(picture.has_value(), c.converted) << c.name;
    if (c.converted) {
      EXPECT_EQ(*picture, "PNGDATA") << c.name;
      ASSERT_EQ(clipboard_.entries().size(), 1u) << c.name;
      EXPECT_EQ(clipboard_.entries()[0].format, fmt::kPng) << c.name;
    } else {
      EXPECT_EQ(clipboard_.entries().size(), c.before.size()) << c.name;
    }
  }

  // PutText writes two entries: kText first, then text/plain;charset=utf-8 holding the same UTF-8
  // bytes.
  ASSERT_TRUE(manager().PutText("héllo"));
  const std::vector<ClipboardEntry> copied = clipboard_.entries();
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].format, fmt::kText);
  EXPECT_EQ(copied[1].format, "text/plain;charset=utf-8");
  EXPECT_EQ(copied[1].bytes, "héllo");
  EXPECT_EQ(manager().Describe()["value"].asString(), "héllo");

  // With the clipboard unable to open, both copying and conversion fail.
  clipboard_.set_open_fails(true);
  EXPECT_FALSE(manager().PutText("x"));
  EXPECT_FALSE(manager().ConvertPictureForPaste());
}

}  // namespace
