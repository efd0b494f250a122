#include "transfer/DownloadPlacement.h"

#include <optional>

#include "platform/os/Paths.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

// Absolute, with links and "." / ".." resolved as far as the path exists.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  // "a/b/" and "a/b" are the same folder.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
    resolved = resolved.parent_path();
  return resolved;
}

// The part of `path` below `base`; empty when `path` is not inside it.
std::optional<fs::path> Below(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

}  // namespace

bool DownloadPlacement::IsHiddenName(const std::string& file_name) { return !file_name.empty() && file_name[0] == '.'; }

bool DownloadPlacement::IsRefusedFolder(const fs::path& folder, const fs::path& home,
                                        const std::set<fs::path>& private_folders,
                                        const std::set<fs::path>& chosen_folders) {
  const fs::path resolved = Resolved(folder);
  for (const fs::path& chosen : chosen_folders) {
    if (Resolved(chosen) == resolved) return false;
  }
  for (const fs::path& private_folder : private_folders) {
    if (!private_folder.empty() && Below(resolved, Resolved(private_folder))) return true;
  }
  const fs::path resolved_home = Resolved(home);
  if (resolved_home == resolved_home.root_path()) return false;  // no home to protect
  const std::optional<fs::path> rest = Below(resolved, resolved_home);
  if (!rest) return false;
  for (const fs::path& part : *rest) {
    const std::string name = part.string();
    if (!name.empty() && name[0] == '.') return true;
  }
  return false;
}

bool DownloadPlacement::IsRefusedFolder(const fs::path& folder, const std::set<fs::path>& chosen_folders) {
  return IsRefusedFolder(folder, platform::HomeFolder(), {platform::ConfigHome(), platform::DataHome()},
                         chosen_folders);
}

}  // namespace transfer
