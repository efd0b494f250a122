#pragma once
// How the updater's last install ended, written by the updater and read by
// the client at its next start: "install-result.json" in the folder of the
// downloaded packages (the user's own). A failed install is reported to the
// person once, and the version it failed for is not offered again by the
// periodic checks (a check the person asks for still offers it).
// Thread rules: a plain value; files written whole (write, fsync, rename).
#include <filesystem>
#include <optional>
#include <string>

struct InstallResult {
  static constexpr const char* kFileName = "install-result.json";

  bool ok = false;
  std::string package;    // file name of the package
  std::string version;    // the version it held, when known
  std::string reason;     // why it did not install (plain words)
  bool reported = false;  // the person has been told

  static std::optional<InstallResult> Read(const std::filesystem::path& folder);
  bool Write(const std::filesystem::path& folder) const;
};
