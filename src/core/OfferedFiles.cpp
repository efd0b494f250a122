/*
 * Keeps the set of files, and of folders whose contents count, that pages may read back. Every
 * path is put through Resolved both when it is added and when it is asked about, so a link or ".."
 * cannot lead out of an offered folder. Both sets share one mutex.
 */
#include "core/OfferedFiles.h"

namespace fs = std::filesystem;

namespace {

// Compares whole path components. With folder "/a/b", the path "/a/b/c" is below it, "/a/bc" is
// not, and "/a/b" itself is not, because the path must have at least one component beyond the
// folder.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

}  // namespace

OfferedFiles& OfferedFiles::Instance() {
  static OfferedFiles* instance = new OfferedFiles();  // lives until the process ends
  return *instance;
}

fs::path OfferedFiles::Resolved(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return {};
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return {};
  // A trailing separator leaves an empty file name. Going to the parent makes "/a/b/" and "/a/b"
  // equal entries in the sets.
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

void OfferedFiles::AddFile(const fs::path& path) {
  fs::path resolved = Resolved(path);
  if (resolved.empty()) return;
  std::lock_guard lock(mutex_);
  files_.insert(std::move(resolved));
}

void OfferedFiles::AddFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) AddFile(path);
}

void OfferedFiles::AddFolder(const fs::path& folder) {
  fs::path resolved = Resolved(folder);
  // The root would offer everything.
  if (resolved.empty() || resolved == resolved.root_path()) return;
  std::lock_guard lock(mutex_);
  folders_.insert(std::move(resolved));
}

bool OfferedFiles::Allows(const fs::path& path, const std::vector<fs::path>& extra_folders) const {
  const fs::path resolved = Resolved(path);
  if (resolved.empty()) return false;
  for (const fs::path& folder : extra_folders) {
    // Extra folders are resolved on every call and never stored; one that resolves to nothing
    // matches nothing.
    if (IsBelow(resolved, Resolved(folder))) return true;
  }
  std::lock_guard lock(mutex_);
  // A file offered on its own matches only its exact resolved path.
  if (files_.count(resolved)) return true;
  for (const fs::path& folder : folders_) {
    if (IsBelow(resolved, folder)) return true;
  }
  return false;
}

void OfferedFiles::ResetForTesting() {
  std::lock_guard lock(mutex_);
  files_.clear();
  folders_.clear();
}
