/*
 * Tests UserSettings, which turns one account's settings JSON into calls on a SettingsTargets
 * interface. It also keeps the autorun entry and the language flag file in step, and saves or
 * updates setting.dat in the account folder. RecordingTargets turns each hand-over into a string,
 * so tests compare both the order and the arguments of the calls. FreshUserHome gives every test
 * its own program, data and config folders.
 */
#include "core/UserSettings.h"

#include <gtest/gtest.h>

#include "core/AutorunEntry.h"
#include "core/LanguageFlag.h"
#include "core/SettingsFile.h"
#include "core/SettingsTargets.h"
#include "core/SettingsTestEnvironment.h"
#include "core/UserFolders.h"

namespace fs = std::filesystem;
using vt::test::readFile;
using vt::test::writeFile;

namespace {

// Records every hand-over as one line, in order.
class RecordingTargets : public SettingsTargets {
 public:
  void SetMainWindowAutoHide(bool on) override { add("autoHide " + str(on)); }
  void InstallTranslator(bool english) override { add(english ? "lang_en" : "lang_cn"); }
  void RegisterScreenshotHotKey(int modifiers, int key_code) override {
    add("hotKey " + std::to_string(modifiers) + " " + std::to_string(key_code));
  }
  void SetDownloadToolFolder(const std::string& folder) override { add("downloadDir " + folder); }
  void RaiseSettingChanged(const std::string& settings_json) override { add("msg_setting_changed " + settings_json); }
  // One entry per call, in the order UserSettings made them.
  std::vector<std::string> calls;

 private:
  static std::string str(bool on) { return on ? "on" : "off"; }
  void add(std::string call) { calls.push_back(std::move(call)); }
};

Json::Value parse(const std::string& text) { return *SettingsFile::Parse(text); }

class UserSettingsTest : public ::testing::Test {
 protected:
  static constexpr char kAccount[] = "acc1";
  fs::path settingsPath() { return UserFolders::SettingsPath(kAccount); }

  vt::test::FreshUserHome home;
  RecordingTargets targets;
  // Members are built in declaration order, so `targets` exists before `settings` takes a
  // reference to it.
  UserSettings settings{targets};
};

TEST_F(UserSettingsTest, ApplyHandsEachSettingOnInOrder) {
  // autoBoot reaches no target; it shows up only as the autorun entry. The four calls always come
  // in this order: auto-hide, language, hot key, download folder.
  settings.ApplySettings(
      "{\"autoHide\":false,\"autoBoot\":true,\"switchEnglish\":true,"
      "\"scnShotModifiers\":4,\"scnShotVK\":65,\"downloadDir\":\"/home/u/下载\"}");
  EXPECT_EQ(targets.calls,
            (std::vector<std::string>{"autoHide off", "lang_en", "hotKey 4 65", "downloadDir /home/u/下载"}));
  EXPECT_TRUE(AutorunEntry::Exists());
}

TEST_F(UserSettingsTest, AutorunFollowsAutoBootAndIsOnWhenMissing) {
  // A missing autoBoot counts as on, so "{}" creates the entry again.
  settings.ApplySettings("{\"autoBoot\":false}");
  EXPECT_FALSE(AutorunEntry::Exists());
  settings.ApplySettings("{}");
  EXPECT_TRUE(AutorunEntry::Exists());
  settings.ApplySettings("{\"autoBoot\":false}");
  EXPECT_FALSE(AutorunEntry::Exists());
}

TEST_F(UserSettingsTest, BrokenTextChangesNothing) {
  ASSERT_EQ(AutorunEntry::Set(true), 0);
  // An empty text, an unterminated object and an array are all refused, so no target is called and
  // autorun stays set.
  for (const char* text : {"", "{\"autoBoot\":false", "[{\"autoBoot\":false}]"}) {
    settings.ApplySettings(text);
  }
  EXPECT_TRUE(targets.calls.empty());
  EXPECT_TRUE(AutorunEntry::Exists());
}

// Only the exact text "false" switches a setting off.
TEST_F(UserSettingsTest, BooleansAreReadAsText) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {
      {"false", false},    {"\"false\"", false}, {"true", true},    {"0", true},
      {"\"False\"", true}, {"null", true},       {"[false]", true}, {"\"\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Json::Value object = parse(std::string("{\"beep\":") + c.value + "}");
    EXPECT_EQ(UserSettings::IsOn(object, "beep"), c.on);
  }
  EXPECT_TRUE(UserSettings::IsOn(parse("{}"), "beep"));
}

TEST_F(UserSettingsTest, ScreenshotHotKeyFallsBackToAltControlX) {
  // Traces: 200 read as a signed byte is -56, so the default 3/88 is used; 321 = 256 + 65 keeps
  // the low byte 65; a key code of 0, negative modifiers, a string or 2^64-1 fall back; 65.9
  // truncates to 65; 1e300 modifiers clamp to 2147483647.
  struct Case {
    const char* settings;
    int modifiers;
    int key_code;
  } cases[] = {
      {"{\"scnShotModifiers\":4,\"scnShotVK\":65}", 4, 65},
      {"{\"scnShotModifiers\":0,\"scnShotVK\":127}", 0, 127},
      {"{\"scnShotModifiers\":2,\"scnShotVK\":200}", 3, 88},  // negative as a signed byte
      {"{\"scnShotModifiers\":2,\"scnShotVK\":321}", 2, 65},  // only the low byte counts
      {"{\"scnShotModifiers\":2,\"scnShotVK\":0}", 3, 88},
      {"{\"scnShotModifiers\":-1,\"scnShotVK\":65}", 3, 88},
      {"{\"scnShotModifiers\":2,\"scnShotVK\":\"65\"}", 3, 88},
      {"{\"scnShotModifiers\":2,\"scnShotVK\":65.9}", 2, 65},
      {"{\"scnShotModifiers\":2,\"scnShotVK\":18446744073709551615}", 3, 88},
      {"{\"scnShotModifiers\":1e300,\"scnShotVK\":65}", 2147483647, 65},
      {"{}", 3, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    UserSettings::HotKey key = UserSettings::ScreenshotHotKey(parse(c.settings));
    EXPECT_EQ(key.modifiers, c.modifiers);
    EXPECT_EQ(key.key_code, c.key_code);
  }
  settings.ApplySettings("{\"scnShotVK\":200}");
  // Index 2 because the auto-hide and language calls always come first.
  EXPECT_EQ(targets.calls.at(2), "hotKey 3 88");
}

TEST_F(UserSettingsTest, SaveWritesFlagAppliesWritesAndAnnounces) {
  Json::Value object(Json::objectValue);
  object["switchEnglish"] = true;
  object["langSuffix"] = "-en";
  object["autoBoot"] = false;
  object["scnShotModifiers"] = 3;
  object["scnShotVK"] = 90;
  settings.SaveSettings(object, kAccount);

  const std::string text = SettingsFile::Serialize(object);
  // The file holds the serialized object followed by one zero byte.
  EXPECT_EQ(readFile(settingsPath()), text + std::string(1, '\0'));
  EXPECT_EQ(readFile(LanguageFlag::FilePath()), "true\n");
  // A missing autoHide means on and a missing downloadDir hands on an empty folder; langSuffix
  // reaches no target. The announcement comes last and carries the exact text that was written.
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"autoHide on", "lang_en", "hotKey 3 90", "downloadDir ",
                                                     "msg_setting_changed " + text}));
  EXPECT_FALSE(AutorunEntry::Exists());
  EXPECT_EQ(settings.ReadLanguageChoice(kAccount), "true");
}

TEST_F(UserSettingsTest, SaveKeepsTheKeysTheWindowDoesNotOwn) {
  // Keys the saved object does not mention, and a stale tail after the zero byte, are already in
  // the file.
  writeFile(settingsPath(),
            "{\"chatWndWidth\":900,\"chatWndHeight\":700,\"skinUrl\":\"blue\",\"pageKey\":[1,2],"
            "\"beep\":true}\n" +
                std::string(1, '\0') + "stale tail");
  Json::Value object(Json::objectValue);
  object["beep"] = false;
  object["sendKey"] = "enter";
  settings.SaveSettings(object, kAccount);

  const Json::Value saved = *SettingsFile::Read(settingsPath());
  // Old keys are kept, beep is overwritten, sendKey is added, and the stale tail is not read.
  EXPECT_EQ(saved, parse("{\"chatWndWidth\":900,\"chatWndHeight\":700,\"skinUrl\":\"blue\","
                         "\"pageKey\":[1,2],\"beep\":false,\"sendKey\":\"enter\"}"));
  // The pages hear exactly what was written.
  EXPECT_EQ(targets.calls.back(), "msg_setting_changed " + SettingsFile::Serialize(saved));
}

TEST_F(UserSettingsTest, SuppressedOrAnonymousSaveOnlyWritesTheFlag) {
  Json::Value object(Json::objectValue);
  object["switchEnglish"] = false;
  // Both a suppressed save for an account and a save with no account write only the language flag.
  for (const auto& [account, suppress] : {std::pair<std::string, bool>{kAccount, true}, {"", false}}) {
    SCOPED_TRACE(account);
    fs::remove(LanguageFlag::FilePath());
    settings.SaveSettings(object, account, suppress);
    EXPECT_EQ(readFile(LanguageFlag::FilePath()), "false\n");
  }
  EXPECT_TRUE(targets.calls.empty());
  EXPECT_FALSE(fs::exists(settingsPath()));
}

TEST_F(UserSettingsTest, ReadersSeeNothingWithoutAFile) {
  EXPECT_EQ(settings.ReadSettingsText(kAccount), "");
  EXPECT_EQ(settings.ReadSettingsText(""), "");
  EXPECT_EQ(settings.ReadLanguageChoice(kAccount), "");
  UserSettings::ChatSize size = settings.ReadChatSize(kAccount);
  EXPECT_FALSE(size.width);
  EXPECT_FALSE(size.height);
}

TEST_F(UserSettingsTest, ChatSizeIsWrittenInPlaceOnlyWhenBothSidesCount) {
  // SaveChatSize only updates an existing file and never creates one.
  EXPECT_FALSE(settings.SaveChatSize(kAccount, 800, 600));  // no file yet: nothing made
  EXPECT_FALSE(fs::exists(settingsPath()));

  const std::string original = "{\"beep\":false,\"chatWndWidth\":1,\"chatWndHeight\":2}\n";
  writeFile(settingsPath(), original + std::string(1, '\0'));
  // A zero width or a negative height is refused and the file's bytes stay exactly as they were.
  EXPECT_FALSE(settings.SaveChatSize(kAccount, 0, 500));
  EXPECT_FALSE(settings.SaveChatSize(kAccount, 500, -1));
  EXPECT_EQ(readFile(settingsPath()), original + std::string(1, '\0'));

  EXPECT_TRUE(settings.SaveChatSize(kAccount, 800, 600));
  UserSettings::ChatSize size = settings.ReadChatSize(kAccount);
  EXPECT_EQ(size.width, 800);
  EXPECT_EQ(size.height, 600);
  // The rewrite keeps beep and sorts the keys, so height comes before width.
  EXPECT_EQ(settings.ReadSettingsText(kAccount), "{\"beep\":false,\"chatWndHeight\":600,\"chatWndWidth\":800}\n");
}

TEST_F(UserSettingsTest, ChatSizeIsReadOnlyFromIntegers) {
  // A width given as a string is not read, while the integer height still is.
  writeFile(settingsPath(), "{\"chatWndWidth\":\"800\",\"chatWndHeight\":600}\n");
  UserSettings::ChatSize size = settings.ReadChatSize(kAccount);
  EXPECT_FALSE(size.width);
  EXPECT_EQ(size.height, 600);
}

TEST_F(UserSettingsTest, ShortenedInPlaceUpdateStillReadsAsTheNewObject) {
  fs::path long_folder = home.root / "a-rather-long-download-folder-name-that-gets-replaced";
  fs::path short_folder = home.root / "dl";
  fs::create_directories(long_folder);
  fs::create_directories(short_folder);
  // The file starts as "{}\n" followed by its zero byte.
  writeFile(settingsPath(), "{}\n" + std::string(1, '\0'));

  ASSERT_TRUE(settings.SetDownloadFolder(kAccount, long_folder.string()));
  const size_t long_size = fs::file_size(settingsPath());
  ASSERT_TRUE(settings.SetDownloadFolder(kAccount, short_folder.string()));
  // The shorter in-place write does not truncate; the zero byte after the new text hides the rest
  // of the old one.
  EXPECT_EQ(fs::file_size(settingsPath()), long_size);  // tail of the old text stays

  Json::Value expected(Json::objectValue);
  expected["downloadDir"] = short_folder.string();
  EXPECT_EQ(settings.ReadSettingsText(kAccount), SettingsFile::Serialize(expected));
}

TEST_F(UserSettingsTest, DownloadFolderMustExist) {
  writeFile(settingsPath(), "{\"beep\":true}\n" + std::string(1, '\0'));
  // A missing folder, an empty folder and an empty account are all refused, and the file is left
  // untouched.
  EXPECT_FALSE(settings.SetDownloadFolder(kAccount, (home.root / "missing").string()));
  EXPECT_FALSE(settings.SetDownloadFolder(kAccount, ""));
  EXPECT_FALSE(settings.SetDownloadFolder("", home.root.string()));
  EXPECT_EQ(settings.ReadSettingsText(kAccount), "{\"beep\":true}\n");
}

TEST_F(UserSettingsTest, InPlaceUpdateOfABrokenFileStartsAFreshObject) {
  // This text has no zero byte and does not parse, so the update starts from an empty object and
  // the old text is dropped.
  writeFile(settingsPath(), "{\"beep\":tr");
  ASSERT_TRUE(settings.SaveChatSize(kAccount, 640, 480));
  EXPECT_EQ(settings.ReadSettingsText(kAccount), "{\"chatWndHeight\":480,\"chatWndWidth\":640}\n");
}

}  // namespace
