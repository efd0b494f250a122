/*
 * Builds the per-user picture cache path under the cache home and creates it one level at a time.
 * Each of its three levels is checked to be a real folder owned by the effective user, with mode
 * 0700. Any level that fails makes Ensure return an empty path.
 */
#include "native/viewer/PictureCacheFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

#include "native/viewer/PictureAddress.h"
#include "platform/os/Paths.h"

namespace native {

namespace {

// One level: made 0700, or an existing folder of ours narrowed to 0700.
bool MakePrivateFolder(const std::filesystem::path& folder) {
  // EEXIST is accepted, and lstat below then rejects a symlink or a non-folder in its place; a
  // folder owned by another user fails the uid check.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::geteuid()) return false;
  return (info.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::filesystem::path PictureCacheFolder::PathFor(const std::string& user_id) {
  const std::string name = PictureAddress::SafeName(user_id.empty() ? std::string("unknown") : user_id);
  return platform::CacheHome() / "Veltrion" / "tmpimg" / name;
}

std::filesystem::path PictureCacheFolder::Ensure(const std::string& user_id) {
  const std::filesystem::path folder = PathFor(user_id);
  std::error_code error;
  // Its error is ignored; a missing cache home shows up as a mkdir failure on the first level.
  std::filesystem::create_directories(platform::CacheHome(), error);
  // Outer levels first, since mkdir makes one level only: "Veltrion", then "tmpimg", then the
  // user's folder.
  for (const std::filesystem::path& level : {folder.parent_path().parent_path(), folder.parent_path(), folder}) {
    if (!MakePrivateFolder(level)) return {};
  }
  return folder;
}

}  // namespace native
