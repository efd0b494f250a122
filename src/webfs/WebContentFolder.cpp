/*
 * Reads the trimmed version from a folder's version file and chooses the folder to serve: the
 * program folder, unless the per-user folder has a version, the archive and a newer number.
 */
#include "webfs/WebContentFolder.h"

#include <fstream>
#include <sstream>

#include "core/UserFolders.h"
#include "core/VersionOrder.h"
#include "webfs/WebStorage.h"

namespace fs = std::filesystem;

fs::path WebContentFolder::UserFolder() { return UserFolders::UserAppFolder() / kUserFolderName; }

std::optional<std::string> WebContentFolder::ReadVersion(const fs::path& folder) {
  const fs::path file = folder / kVersionFileName;
  std::error_code error;
  // Any file-system error counts as a missing file instead of throwing.
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) return std::nullopt;
  std::string version = text.str();
  const char* const kSpace = " \t\r\n";
  version.erase(0, version.find_first_not_of(kSpace));
  // On a blank file the first erase already empties the string; npos + 1 then wraps to 0, this
  // erase does nothing, and nullopt follows.
  version.erase(version.find_last_not_of(kSpace) + 1);
  if (version.empty()) return std::nullopt;
  return version;
}

WebContentChoice WebContentFolder::Choose(const fs::path& program_folder, const fs::path& user_folder) {
  WebContentChoice choice;
  choice.folder = program_folder;
  choice.version = ReadVersion(program_folder).value_or(std::string());
  // An empty user folder, which is SelectWebStorage's default, always keeps the program folder.
  if (user_folder.empty()) return choice;
  const std::optional<std::string> user_version = ReadVersion(user_folder);
  std::error_code error;
  if (user_version && fs::is_regular_file(user_folder / kWebArchiveName, error) &&
      VersionOrder::IsNewer(choice.version, *user_version)) {
    choice.folder = user_folder;
    choice.version = *user_version;
    choice.per_user = true;
  }
  return choice;
}
