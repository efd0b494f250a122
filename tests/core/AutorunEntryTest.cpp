/*
 * Checks the desktop-session autostart entry. Set(true) writes a desktop file under the config
 * home's autostart folder and Set(false) removes it. Both return 0 when the entry is already in
 * the wanted state, and -1 when it cannot be written. EntryText builds the file text and quotes
 * the executable path in its Exec line. Each test uses a FreshUserHome, so every path resolves
 * inside a temporary home.
 */
#include "core/AutorunEntry.h"

#include <gtest/gtest.h>

#include "core/SettingsTestEnvironment.h"
#include "platform/os/Paths.h"

namespace fs = std::filesystem;

namespace {

TEST(AutorunEntryTest, OnWritesTheEntryOffDeletesIt) {
  vt::test::FreshUserHome home;
  fs::path entry = home.config_home / "autostart" / "Veltrion桌面.desktop";
  EXPECT_EQ(AutorunEntry::EntryPath(), entry);
  EXPECT_FALSE(AutorunEntry::Exists());

  ASSERT_EQ(AutorunEntry::Set(true), 0);
  EXPECT_TRUE(AutorunEntry::Exists());
  std::string text = vt::test::readFile(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=" + platform::ExecutablePath().string() + "\n"), std::string::npos) << text;

  EXPECT_EQ(AutorunEntry::Set(true), 0);  // writing twice is fine
  EXPECT_EQ(AutorunEntry::Set(false), 0);
  EXPECT_FALSE(AutorunEntry::Exists());
  EXPECT_EQ(AutorunEntry::Set(false), 0);  // already gone
}

TEST(AutorunEntryTest, UnwritableAutostartFolderFails) {
  vt::test::FreshUserHome home;
  // A plain file sits where the autostart folder should be, so the folder cannot be made:
  // Set(true) must report -1 and leave no entry behind.
  vt::test::writeFile(home.config_home / "autostart", "not a folder");
  EXPECT_EQ(AutorunEntry::Set(true), -1);
  EXPECT_FALSE(AutorunEntry::Exists());
}

// The session starts exactly this executable, whatever its path holds.
TEST(AutorunEntryTest, ExecutablePathIsQuotedForTheDesktopSession) {
  // A plain path is written bare and a percent sign is doubled. A space, quote, dollar or
  // backslash forces double quotes. Inside the quotes, a quote or dollar gets two backslashes
  // before it, a backslash becomes four, and a newline becomes the two characters backslash and n.
  struct Case {
    const char* path;
    const char* exec_line;
  } cases[] = {
      {"/opt/veltrion/veltrion", "Exec=/opt/veltrion/veltrion\n"},
      {"/home/u/My Apps/veltrion", "Exec=\"/home/u/My Apps/veltrion\"\n"},
      {"/opt/100%/veltrion", "Exec=/opt/100%%/veltrion\n"},
      {"/opt/a\"b$c/v", "Exec=\"/opt/a\\\\\"b\\\\$c/v\"\n"},
      {"/opt/a\\b/v", "Exec=\"/opt/a\\\\\\\\b/v\"\n"},
      {"/opt/x\nHidden=true/v", "Exec=\"/opt/x\\nHidden=true/v\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = AutorunEntry::EntryText(c.path);
    EXPECT_NE(text.find(c.exec_line), std::string::npos) << text;
    // Checked for every case, so the newline case cannot smuggle a Hidden= line into the file.
    EXPECT_EQ(text.find("\nHidden="), std::string::npos);
  }
}

}  // namespace
