/*
 * Replaces a file by writing a uniquely named temporary file beside it, giving it the old file's
 * permission bits, syncing it and renaming it over the target. On any failure after mkstemp the
 * temporary file is removed and the target is left alone.
 */
#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried; a short write drops the bytes already written and loops
      // for the rest.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool AtomicFile::Replace(const std::filesystem::path& path, std::string_view bytes) {
  if (path.empty() || !path.has_filename()) return false;
  std::filesystem::path folder = path.parent_path();
  // A bare file name lives in the working folder, so the temporary file goes there too.
  if (folder.empty()) folder = ".";

  // A hidden name in the same folder, so that the rename stays on one file
  // system and file managers do not show the short-lived file.
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  // mkstemp replaces the six X's in place, which is why the name needs a writable, zero-terminated
  // buffer, and it creates the file exclusively.
  int fd = ::mkstemp(temp_name.data());
  if (fd < 0) return false;

  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // Only permission and special bits are kept; a missing target or one that is not a regular
    // file gives 0644.
    mode = existing.st_mode & 07777;
  }

  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // close can report write errors that surface late, so its failure also cancels the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp_name.data(), path.c_str()) == 0) return true;
  ::unlink(temp_name.data());
  return false;
}
