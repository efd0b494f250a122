/*
 * Checks that LaunchableFile::IsLaunchable flags files the desktop would run rather than open: by
 * the owner's execute bit, by an extension matched in any letter case, or by the first bytes (a
 * "#!" line or the ELF header). Plain documents, a folder and a missing path are not flagged. Each
 * case writes a fresh file into one temporary folder, sets its mode and then asks.
 */
#include "core/LaunchableFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(LaunchableFile, ProgramsScriptsAndLaunchersAreNotOpened) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "launchable";
  // Clearing the folder first keeps files left by an earlier run from changing any case.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::string content;
    bool exec_bit;
    bool launchable;
  } cases[] = {
      {"notes.txt", "hello", false, false},
      {"photo.JPG", "\xff\xd8\xff", false, false},
      {"run.txt", "plain", true, true},
      {"start.desktop", "[Desktop Entry]", false, true},
      {"Setup.SH", "echo", false, true},
      {"tool", "#!/bin/sh\n", false, true},
      {"binary",
       "\x7f"
       "ELF....",
       false, true},
      {"folder", "", false, false},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = folder / c.name;
    if (std::string(c.name) == "folder") {
      std::filesystem::create_directory(path);  // executable bits, opened as a folder
    } else {
      // The temporary stream is closed at the end of this statement, so chmod and the check both
      // see the complete content.
      std::ofstream(path, std::ios::binary) << c.content;
      ::chmod(path.c_str(), c.exec_bit ? 0700 : 0600);
    }
    // "run.txt" shows that the 0700 execute bit alone makes a file launchable despite its .txt
    // extension.
    EXPECT_EQ(LaunchableFile::IsLaunchable(path), c.launchable) << c.name;
  }
  EXPECT_FALSE(LaunchableFile::IsLaunchable(folder / "missing"));
}

}  // namespace
