/*
 * Tests how Paths derives folders from the environment: the XDG data, config and cache folders,
 * the program folder, the runtime folder and kernel object names. EnvOverride saves a variable,
 * changes it for one scope and restores it, so no test leaks settings into the next. modeOf reads
 * permission bits without following links. The runtime-folder tests build entries under a temp
 * folder and point XDG_RUNTIME_DIR at each one. They check which entries are accepted and
 * tightened to 0700 and which are refused with an empty path.
 */
#include "platform/os/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/os/KernelObjectName.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Sets (or with nullopt removes) a variable for one test and restores it.
class EnvOverride {
 public:
  // The old value is captured before the change. A variable that was absent beforehand is unset
  // again by the destructor rather than left set to an empty string.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvOverride() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept. Every caller here passes a string literal, which outlives the
  // override.
  const char* name_;
  std::optional<std::string> old_;
};

// lstat reports a symlink's own mode rather than its target's. If lstat fails, st stays zeroed and
// the result is 0.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
  // private folder compares equal to 0700u.
  return st.st_mode & 07777;
}

}  // namespace

TEST(Paths, XdgFoldersFollowTheEnvironmentAndIgnoreRelativeValues) {
  struct Case {
    const char* variable;
    fs::path (*folder)();
    // The expected folder under HOME, used when the variable is unset or relative.
    const char* under_home;
  } cases[] = {{"XDG_DATA_HOME", platform::DataHome, ".local/share"},
               {"XDG_CONFIG_HOME", platform::ConfigHome, ".config"},
               {"XDG_CACHE_HOME", platform::CacheHome, ".cache"}};
  // HOME is fixed so that the fallback paths are predictable.
  EnvOverride home("HOME", "/home/someone");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      EnvOverride set(c.variable, "/elsewhere/x");
      EXPECT_EQ(c.folder(), fs::path("/elsewhere/x"));
    }
    {
      // A relative value is treated as absent. For example, XDG_CONFIG_HOME="relative/x" gives
      // /home/someone/.config.
      EnvOverride relative(c.variable, "relative/x");
      EXPECT_EQ(c.folder(), fs::path("/home/someone") / c.under_home);
    }
    {
      EnvOverride unset(c.variable, std::nullopt);
      EXPECT_EQ(c.folder(), fs::path("/home/someone") / c.under_home);
    }
  }
}

TEST(Paths, ProgramFolderIsOverriddenOrTheExecutablesFolder) {
  {
    EnvOverride set("VELTRION_PROGRAM_DIR", "/opt/veltrion-test");
    EXPECT_EQ(platform::ProgramFolder(), fs::path("/opt/veltrion-test"));
  }
  // Without the override, the program folder is the folder holding the running test binary.
  EnvOverride unset("VELTRION_PROGRAM_DIR", std::nullopt);
  EXPECT_EQ(platform::ProgramFolder(), vt::test::selfExecutable().parent_path());
  EXPECT_EQ(platform::ExecutablePath(), vt::test::selfExecutable());
}

// A process started by another program (a web process) is told its folder.
TEST(Paths, HandedOverProgramFolderWinsUntilCleared) {
  EnvOverride set("VELTRION_PROGRAM_DIR", "/opt/veltrion-test");
  // A handed-over absolute folder takes precedence over VELTRION_PROGRAM_DIR.
  platform::SetProgramFolder("/srv/handed-over");
  EXPECT_EQ(platform::ProgramFolder(), fs::path("/srv/handed-over"));
  // A relative value clears the handed-over folder instead of being stored, so the environment
  // variable applies again.
  platform::SetProgramFolder("relative/folder");  // not a folder to trust: cleared
  EXPECT_EQ(platform::ProgramFolder(), fs::path("/opt/veltrion-test"));
}

TEST(Paths, RuntimeFolderIsCreatedPrivateAndTightened) {
  fs::path base = vt::test::makeTempDir("runtime");
  fs::path fresh = base / "fresh";
  {
    EnvOverride set("XDG_RUNTIME_DIR", fresh.string());
    EXPECT_EQ(platform::RuntimeFolder(), fresh);
    // A folder that did not exist is created with mode 0700.
    EXPECT_EQ(modeOf(fresh), 0700u);
  }
  fs::path loose = base / "loose";
  fs::create_directories(loose);
  ::chmod(loose.c_str(), 0755);
  {
    EnvOverride set("XDG_RUNTIME_DIR", loose.string());
    // An existing folder we own is accepted even at 0755, and its mode is tightened to 0700.
    EXPECT_EQ(platform::RuntimeFolder(), loose);
    EXPECT_EQ(modeOf(loose), 0700u);
  }
}

// Entries that someone else made or could have filled: a link, a file, a
// folder of another account, a folder others may write into.
TEST(Paths, RuntimeFolderRefusesWhatIsNotPrivatelyOurs) {
  fs::path base = vt::test::makeTempDir("runtime");
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "link");
  vt::test::writeFile(base / "file", "x");
  for (const char* name : {"others_write", "group_writes"}) fs::create_directories(base / name);
  ::chmod((base / "others_write").c_str(), 0777);
  ::chmod((base / "group_writes").c_str(), 0770);
  fs::create_directories(base / "foreign");
  ::chmod((base / "foreign").c_str(), 0700);
  // Giving a folder to another uid normally needs privilege. When chown fails, the "foreign" case
  // is skipped rather than tested with a folder we still own.
  const bool can_give_away = ::chown((base / "foreign").c_str(), ::getuid() + 1, ::getgid()) == 0;
  for (const char* name : {"link", "file", "others_write", "group_writes", "foreign"}) {
    if (std::string(name) == "foreign" && !can_give_away) continue;
    EnvOverride set("XDG_RUNTIME_DIR", (base / name).string());
    // Each refused entry makes RuntimeFolder return an empty path.
    EXPECT_TRUE(platform::RuntimeFolder().empty()) << name;
  }
  // Refused, not tightened: what may be in there stays out of our use.
  EXPECT_EQ(modeOf(base / "others_write"), 0777u);
}

// Without a session's folder: ours in /tmp, made private.
TEST(Paths, RuntimeFolderFallsBackToAPrivateFolderInTmp) {
  EnvOverride unset("XDG_RUNTIME_DIR", std::nullopt);
  // For example, uid 1000 gives /tmp/veltrion-runtime-1000.
  const fs::path expected = fs::path("/tmp") / ("veltrion-runtime-" + std::to_string(::getuid()));
  EXPECT_EQ(platform::RuntimeFolder(), expected);
  struct stat st {};
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Paths, KernelObjectNamesCarryUserAndTestPrefixAndNoSlash) {
  EnvOverride prefix("VELTRION_KOBJ_PREFIX", "a/b_");
  // With uid 1000 the expected prefix is "veltrion_1000_a_b_": the slash in the test prefix
  // becomes an underscore.
  const std::string expected = "veltrion_" + std::to_string(::getuid()) + "_a_b_";
  EXPECT_EQ(platform::KernelObjectPrefix(), expected);
  EXPECT_EQ(platform::KernelObjectName("Global\\veltrion_sync_event_001"), expected + "veltrion_sync_event_001");
  EXPECT_EQ(platform::KernelObjectName("Local\\x/y"), expected + "x_y");
}
