#pragma once
// Where the logs, the timing logs and the crash dumps go. Beside the
// executable, as the program has always kept them, when the program folder
// is this user's to write; otherwise (a system-wide installation run by a
// person) in the user's state folder, "$XDG_STATE_HOME/Veltrion/"
// (~/.local/state/Veltrion/), created for this user alone. Without that a
// system-wide installation would write no log at all.
// Thread rules: any thread; the folder is decided once per process.
#include <filesystem>

class LogFolder {
 public:
  static constexpr const char* kStateFolderName = "Veltrion";
  // The folder for this process (decided at the first call).
  static const std::filesystem::path& Path();
  // The decision itself, for a given program folder.
  static std::filesystem::path For(const std::filesystem::path& program_folder);
  // The user's state folder for logs (created, mode 0700).
  static std::filesystem::path StateFolder();
};
