/*
 * Decides whether a path might run as a program by checking, cheapest first, the file's status and
 * execute bits, then its extension against a fixed list, and only then reading its first four
 * bytes for a script or ELF signature.
 */
#include "core/LaunchableFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>

namespace {

bool HasRunnableExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Lowercased first because the table is lowercase, so "Tool.AppImage" gives ".appimage" and
  // matches.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::array<const char*, 16> kRunnable = {".desktop", ".sh",  ".bash", ".csh",    ".zsh",      ".py",
                                                        ".pl",      ".rb",  ".run",  ".bin",    ".appimage", ".jar",
                                                        ".exe",     ".msi", ".deb",  ".command"};
  return std::find(kRunnable.begin(), kRunnable.end(), extension) != kRunnable.end();
}

bool StartsLikeProgram(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  char head[4] = {};
  file.read(head, sizeof head);
  const std::streamsize got = file.gcount();
  // An unreadable or shorter file leaves gcount below 2, so it is not taken for a script.
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

}  // namespace

bool LaunchableFile::IsLaunchable(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // status follows symbolic links, so a link counts by its target; any error, such as a missing
  // file or a broken link, answers not launchable.
  if (error || std::filesystem::is_directory(status)) return false;
  using std::filesystem::perms;
  // One execute bit of any class is enough: mode 0744 has owner_exec and returns true without
  // reading the file.
  if ((status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none) {
    return true;
  }
  return HasRunnableExtension(path) || StartsLikeProgram(path);
}
