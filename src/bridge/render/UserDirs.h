#pragma once
// The user's Documents and Desktop folders as the freedesktop user-dirs
// convention names them: the variables XDG_DOCUMENTS_DIR / XDG_DESKTOP_DIR
// when set, else the entries of "$XDG_CONFIG_HOME/user-dirs.dirs" (with
// "$HOME" expanded), else "$HOME/Documents" and "$HOME/Desktop".
// Thread rules: reads the environment and one file per call; any thread.
#include <filesystem>

namespace bridge {

class UserDirs {
 public:
  static std::filesystem::path Documents();
  static std::filesystem::path Desktop();
};

}  // namespace bridge
