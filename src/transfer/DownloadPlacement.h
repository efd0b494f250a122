#pragma once
// Where a download a page offers may land. A page names the file and
// proposes the folder, so
//   - a hidden name (".bashrc", ".profile") is refused: it would be read by
//     programs the person runs, never seen in a file manager;
//   - a folder inside a hidden folder of the home ("~/.ssh",
//     "~/.config/autostart", "~/.local/share/applications") or inside the
//     configuration and data folders is refused unless the person chose
//     exactly that folder in the folder dialog; links are followed first,
//     so "~/docs-link" pointing into "~/.ssh" counts as "~/.ssh".
// The file never replaces one that is already there: the download library
// picks "name (1).ext", "name (2).ext" and so on.
// Thread rules: pure apart from reading links on disk; any thread.
#include <filesystem>
#include <set>
#include <string>

namespace transfer {

class DownloadPlacement {
 public:
  static bool IsHiddenName(const std::string& file_name);
  // True when `folder` lies in a hidden folder of `home` or inside one of
  // `private_folders` (and is not one of `chosen_folders`).
  static bool IsRefusedFolder(const std::filesystem::path& folder, const std::filesystem::path& home,
                              const std::set<std::filesystem::path>& private_folders,
                              const std::set<std::filesystem::path>& chosen_folders);
  // The same with this account's home, configuration and data folders.
  static bool IsRefusedFolder(const std::filesystem::path& folder,
                              const std::set<std::filesystem::path>& chosen_folders);
};

}  // namespace transfer
