#pragma once
// Whether opening a downloaded file with its default application could run
// it: an executable bit, a launcher entry (".desktop"), a script or binary
// by its first bytes, or an extension the desktop runs. Such files are
// shown in their folder instead of opened: a page chooses what is
// downloaded, so a double click must never start a program it sent.
// Thread rules: any thread (reads the file).
#include <filesystem>

namespace transfer {

class LaunchableFile {
 public:
  static bool IsLaunchable(const std::filesystem::path& path);
};

}  // namespace transfer
