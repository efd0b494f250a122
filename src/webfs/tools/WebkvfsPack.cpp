// Packs a folder of web resources into the web archive:
//   webkvfs_pack <folder> <archive>
// Every regular file below the folder becomes an entry named by its path
// relative to the folder with "/" separators, deflated and encrypted with
// the traditional zip encryption under the configured archive password (no
// encryption when the setting is empty). Names starting with "." (editor
// and version-control files) are left out. An empty or missing folder gives
// a valid archive without entries. The archive is written beside the target
// and renamed over it, so a failed run never leaves half an archive.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "webfs/ArchivePassword.h"
#include "webfs/CWebArchiveWriter.h"

namespace fs = std::filesystem;

namespace {

bool Hidden(const fs::path& relative) {
  for (const fs::path& part : relative) {
    if (part.string().starts_with(".")) return true;
  }
  return false;
}

std::vector<fs::path> CollectFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    fs::path relative = it->path().lexically_relative(folder);
    if (Hidden(relative)) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error)) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());  // the same folder always packs the same way
  return files;
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <archive>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path archive = argv[2];
  const fs::path partial = archive.string() + ".partial";
  const std::string password = ArchivePassword();

  std::error_code error;
  if (archive.has_parent_path()) fs::create_directories(archive.parent_path(), error);
  CWebArchiveWriter writer(password);
  if (!writer.Open(partial.string())) {
    std::fprintf(stderr, "webkvfs_pack: cannot create %s\n", partial.c_str());
    return 1;
  }
  bool ok = true;
  std::vector<fs::path> files = CollectFiles(folder);
  for (const fs::path& relative : files) {
    std::string bytes;
    std::string name = relative.generic_string();
    if (!ReadWhole(folder / relative, bytes) || !writer.Add(name, bytes)) {
      std::fprintf(stderr, "webkvfs_pack: cannot pack %s\n", name.c_str());
      ok = false;
      break;
    }
  }
  ok = writer.Close() && ok;
  if (ok) fs::rename(partial, archive, error);
  if (!ok || error) {
    fs::remove(partial, error);
    std::fprintf(stderr, "webkvfs_pack: %s not written\n", archive.c_str());
    return 1;
  }
  std::printf("webkvfs_pack: %zu files from %s into %s\n", files.size(), folder.c_str(), archive.c_str());
  return 0;
}
