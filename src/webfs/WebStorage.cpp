/*
 * Builds the one storage that web resources are read from: the loose ui folder when it is present,
 * else the archive in the folder WebContentFolder chooses, opened with the archive password.
 */
#include "webfs/WebStorage.h"

#include "core/Log.h"
#include "platform/os/Paths.h"
#include "webfs/ArchivePassword.h"
#include "webfs/CDataStorage.h"
#include "webfs/CMinizipRFS.h"
#include "webfs/WebContentFolder.h"

namespace fs = std::filesystem;

AtPtr<IAtStorage> SelectWebStorage(const fs::path& program_folder, const std::string& archive_password,
                                   const fs::path& user_web_folder) {
  fs::path ui_folder = program_folder / kUiFolderName;
  std::error_code error;
  // Presence alone decides, even for an empty folder; an error from exists counts as absent.
  if (fs::exists(ui_folder, error)) {
    AtPtr<IAtStorage> folder = AtPtr<IAtStorage>::Adopt(new CDataStorage());
    folder->Open(ui_folder.string(), 0, 0);
    LogToFile_Ex("webfs", "web resources from the folder %s", ui_folder.c_str());
    return folder;
  }
  const WebContentChoice content = WebContentFolder::Choose(program_folder, user_web_folder);
  if (content.per_user) {
    LogToFile_Ex("webfs", "web resources version %s from %s", content.version.c_str(), content.folder.c_str());
  }
  AtPtr<IAtStorage> archive = AtPtr<IAtStorage>::Adopt(new CMinizipRFS(archive_password));
  archive->Open((content.folder / kWebArchiveName).string(), 0, 0);
  return archive;
}

AtPtr<IAtStorage> GlobalWebStorage() {
  // Lives until exit: streams may point into the archive until the end.
  static IAtStorage* const storage =
      SelectWebStorage(platform::ProgramFolder(), ArchivePassword(), WebContentFolder::UserFolder()).release();
  // release() leaves the static holding a reference that is never given back, so the storage
  // outlives every stream; the static is built once even if the first calls race.
  return AtPtr<IAtStorage>(storage);
}
