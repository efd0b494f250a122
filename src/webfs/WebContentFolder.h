#pragma once
// Which folder the web client ("webkvfs.dat" with its "resver.txt") is
// served from. The program folder ships one; on a system-wide installation
// web updates land per user in "<per-user folder>/web", since the program
// folder is not the user's to change. The per-user copy is served only
// while it is complete and its version is newer by number than the
// program folder's: once the system's package manager installs a newer
// client, a stale per-user copy is simply passed over.
// The update engine asks for the served version, so its checks compare the
// server's offer with what the user actually sees.
// Thread rules: stateless; reads the disk on every call.
#include <filesystem>
#include <optional>
#include <string>

struct WebContentChoice {
  std::filesystem::path folder;
  std::string version;  // empty when the folder has no readable "resver.txt"
  bool per_user = false;
};

class WebContentFolder {
 public:
  static constexpr const char* kVersionFileName = "resver.txt";
  static constexpr const char* kUserFolderName = "web";

  // "<per-user folder>/web"; not created here.
  static std::filesystem::path UserFolder();
  // The folder to serve: `user_folder` when it holds the archive and a
  // version newer than the program folder's, else `program_folder`.
  static WebContentChoice Choose(const std::filesystem::path& program_folder, const std::filesystem::path& user_folder);
  // The version in `folder`'s "resver.txt" without surrounding white space;
  // nullopt when the file is missing, not a regular file, or empty.
  static std::optional<std::string> ReadVersion(const std::filesystem::path& folder);
};
