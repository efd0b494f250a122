#pragma once
// Whether opening a file with its default application could run it: an
// executable bit, a launcher entry (".desktop"), a script or binary by its
// first bytes, or an extension the desktop runs. Such files are shown in
// their folder instead of opened: pages choose what is downloaded and name
// the files they ask us to open, so neither a double click nor a page may
// start a program. A folder is not launchable.
// Thread rules: any thread (reads the file).
#include <filesystem>

class LaunchableFile {
 public:
  static bool IsLaunchable(const std::filesystem::path& path);
};
