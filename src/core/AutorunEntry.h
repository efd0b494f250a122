#pragma once
// Start at log-on: an XDG autostart entry "Veltrion桌面.desktop" in
// $XDG_CONFIG_HOME/autostart whose Exec is this executable's full path.
// Thread rules: callable from any thread; the desktop session reads the
// entry only at the next log-on.
#include <filesystem>
#include <string>

class AutorunEntry {
 public:
  static std::filesystem::path EntryPath();

  // On writes (or rewrites) the entry, off deletes it. Returns 0 on success
  // (an entry already absent counts as deleted), -1 when the autostart
  // folder cannot be created or the entry cannot be written or removed.
  static int Set(bool on);

  static bool Exists();

  // The entry's text for `executable`, with the path quoted and escaped as
  // desktop entries require (spaces, quotes, "%", backslashes, line ends).
  static std::string EntryText(const std::filesystem::path& executable);
};
