#include "webfs/CDataStorage.h"

#include "core/Log.h"
#include "webfs/AtStatus.h"
#include "webfs/CSimpleFileStream.h"

namespace fs = std::filesystem;

namespace {
// True when `path` is `root` itself or lies below it (both normalised).
bool IsWithin(const fs::path& path, const fs::path& root) {
  fs::path relative = path.lexically_relative(root);
  if (relative.empty()) return false;
  auto first = relative.begin();
  return *first != "..";
}

fs::path NormalRoot(const fs::path& root) {
  fs::path normal = root.lexically_normal();
  // "a/b/" and "a/b" must compare equal.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}
}  // namespace

int CDataStorage::Open(const std::string& path, int, unsigned) {
  root_ = path;
  std::error_code error;
  lexical_root_ = NormalRoot(fs::absolute(path, error));
  resolved_root_ = NormalRoot(fs::weakly_canonical(lexical_root_, error));
  return AtStatus::kOk;
}

bool CDataStorage::StaysInsideRoot(const std::string& path) const {
  // The system sees a path only up to a zero byte; the checks below would
  // see all of it.
  if (path.find('\0') != std::string::npos) return false;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error || !IsWithin(absolute.lexically_normal(), lexical_root_)) return false;
  // weakly_canonical follows every link that exists, also a missing file's
  // linked parent folders.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return !error && IsWithin(resolved.lexically_normal(), resolved_root_);
}

int CDataStorage::OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) {
  stream_out.reset();
  std::string path = root_ + name;
  if (path.empty()) return AtStatus::kNotSupported;
  if (!StaysInsideRoot(path)) {
    LogToFile_Ex("webfs", "ui folder: refused \"%s\" outside the folder", name.c_str());
    return AtStatus::kAccessDenied;
  }
  AtPtr<CSimpleFileStream> stream = AtPtr<CSimpleFileStream>::Make();
  if (stream->Open(path, flags) == AtStatus::kOk) stream_out = stream;
  return AtStatus::kOk;
}

int CDataStorage::Close() { return AtStatus::kOk; }
