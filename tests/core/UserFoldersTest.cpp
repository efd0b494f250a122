#include "core/UserFolders.h"

#include <gtest/gtest.h>

#include "core/SettingsTestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::FreshUserHome;

namespace {

class UserFoldersTest : public ::testing::Test {
 protected:
  FreshUserHome home;
};

// The data home decides where everything per-user lives: an explicit
// XDG_DATA_HOME wins, a missing or relative one means ~/.local/share, and
// when no data home can be made the program folder stands in.
TEST_F(UserFoldersTest, PerUserFolderFollowsTheDataHome) {
  fs::path user_home = home.root / "user";
  fs::create_directories(user_home);
  fs::path blocker = home.root / "a-file";
  vt::test::writeFile(blocker, "x");

  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    fs::path expected_app_data;
    bool from_data_home;
  } cases[] = {
      {"explicit", (home.root / "elsewhere").string(), home.root / "elsewhere", true},
      {"unset", std::nullopt, user_home / ".local/share", true},
      {"relative is ignored", std::string("relative/share"), user_home / ".local/share", true},
      {"cannot be created", (blocker / "share").string(), home.program, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::test::ScopedEnv env;
    env.set("HOME", user_home.string());
    if (c.xdg_data_home) {
      env.set("XDG_DATA_HOME", *c.xdg_data_home);
    } else {
      env.unset("XDG_DATA_HOME");
    }
    ApplicationDataFolder app_data = UserFolders::ApplicationData();
    EXPECT_EQ(app_data.path, c.expected_app_data);
    EXPECT_EQ(app_data.from_data_home, c.from_data_home);

    fs::path app_folder = UserFolders::UserAppFolder();
    EXPECT_EQ(app_folder, c.expected_app_data / "Veltrion");
    EXPECT_TRUE(fs::is_directory(app_folder));
    EXPECT_EQ(UserFolders::EngineCacheFolder(), app_folder / "oskerfield_cefcache");
  }
}

TEST_F(UserFoldersTest, AccountFilesLiveInTheCreatedAccountFolder) {
  fs::path users = home.data_home / "Veltrion" / "oskerfield_users";
  EXPECT_EQ(UserFolders::AccountFolder("acc1"), users / "acc1");
  EXPECT_TRUE(fs::is_directory(users / "acc1"));
  EXPECT_EQ(UserFolders::SettingsPath("acc1"), users / "acc1" / "setting.dat");
  EXPECT_EQ(UserFolders::UserDataPath("acc1"), users / "acc1" / "guide.dat");
  EXPECT_EQ(UserFolders::DatabasePath("acc1"), users / "acc1" / "userdb.dat");
  // The page data sits one level deeper and is created level by level.
  EXPECT_EQ(UserFolders::UserDataPath("acc2/global"), users / "acc2" / "global" / "guide.dat");
  EXPECT_TRUE(fs::is_directory(users / "acc2" / "global"));
}

TEST_F(UserFoldersTest, NoAccountMeansNoPaths) {
  EXPECT_TRUE(UserFolders::AccountFolder("").empty());
  EXPECT_TRUE(UserFolders::SettingsPath("").empty());
  EXPECT_TRUE(UserFolders::UserDataPath("").empty());
  EXPECT_TRUE(UserFolders::DatabasePath("").empty());
}

// An id that would lead out of the users folder gets no folder at all
// rather than a path somewhere else in the home.
TEST_F(UserFoldersTest, IdsThatLeaveTheUsersFolderAreRefused) {
  for (const char* id : {"..", "../other", "a/../../b", "/etc", "a//b", "a/", "."}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(UserFolders::AccountFolder(id).empty());
    EXPECT_TRUE(UserFolders::SettingsPath(id).empty());
  }
  EXPECT_FALSE(fs::exists(home.data_home / "Veltrion" / "other"));
}

TEST_F(UserFoldersTest, AccountFolderFallsBackToThePerUserFolder) {
  fs::path app_folder = home.data_home / "Veltrion";
  // Something that is not a folder stands where the account folder belongs.
  vt::test::writeFile(app_folder / "oskerfield_users" / "acc1", "not a folder");
  EXPECT_EQ(UserFolders::AccountFolder("acc1"), app_folder);
  EXPECT_EQ(UserFolders::SettingsPath("acc1"), app_folder / "setting.dat");

  // Same when the users folder itself cannot be made.
  fs::remove_all(app_folder / "oskerfield_users");
  vt::test::writeFile(app_folder / "oskerfield_users", "not a folder");
  EXPECT_EQ(UserFolders::AccountFolder("acc2"), app_folder);
}

}  // namespace
