/*
 * Builds a map from extension to MIME type out of the globs2 files of the shared MIME database,
 * and answers lookups by path. The constructor loads the files in order through Load, and System
 * builds this machine's list of files only once. ForPath lower-cases a path's extension, applies
 * the fixed ".css" rule, then consults the map, then applies the ".js" fall-back.
 */
#include "webfs/CMimeTypes.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Follows the XDG base-directory rules. A set, non-empty XDG_DATA_HOME replaces ~/.local/share,
// and an unset or empty XDG_DATA_DIRS means /usr/local/share:/usr/share. Empty entries, as in
// "a::b", are skipped.
std::vector<fs::path> SystemGlobFiles() {
  std::vector<fs::path> files;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home) {
    files.push_back(fs::path(data_home) / "mime/globs2");
  } else if (const char* home = std::getenv("HOME")) {
    files.push_back(fs::path(home) / ".local/share/mime/globs2");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream dirs(data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty()) files.push_back(fs::path(dir) / "mime/globs2");
  }
  return files;
}
}  // namespace

CMimeTypes::CMimeTypes(const std::vector<fs::path>& globs2_files) {
  for (const fs::path& file : globs2_files) Load(file);
}

const CMimeTypes& CMimeTypes::System() {
  static const CMimeTypes system(SystemGlobFiles());
  return system;
}

void CMimeTypes::Load(const fs::path& globs2_file) {
  // Lines: "weight:type:glob[:flags[:...]]"; '#' starts a comment.
  std::ifstream in(globs2_file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t first = line.find(':');
    // Both colons must be present, or the line is skipped. For example, "50:text/css:*.css" gives
    // the type "text/css" and the glob "*.css".
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string type = line.substr(first + 1, second - first - 1);
    size_t glob_end = line.find(':', second + 1);
    // Without a third colon, the glob runs to the end of the line.
    std::string glob = line.substr(second + 1, glob_end == std::string::npos ? glob_end : glob_end - second - 1);
    // Only simple "*.ext" globs name an extension. Extensions are looked up
    // lower-cased, so upper-case globs (case-sensitive ones such as "*.C")
    // would only alias a different type.
    if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.' || glob.find_first_of("*?[", 1) != std::string::npos ||
        Lower(glob) != glob || type.empty() || type == "__NOGLOBS__") {
      continue;
    }
    // emplace keeps an existing key, so the earliest file and line for an extension win. The key
    // keeps its dot (".css"), which is the form ForPath looks up.
    by_extension_.emplace(glob.substr(1), type);
  }
}

std::string CMimeTypes::Lookup(const std::string& extension) const {
  auto found = by_extension_.find(extension);
  return found == by_extension_.end() ? std::string() : found->second;
}

std::string CMimeTypes::ForPath(const std::string& path) const {
  // For example, "/a/B.PNG" gives ".png". A dot in a folder name with none in the file name, as in
  // "/v1.2/readme", yields ".2/readme", which finds nothing.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = Lower(path.substr(dot));
  if (extension == ".css") return "text/css";
  std::string type = Lookup(extension);
  if (type.empty() && extension == ".js") return "application/x-javascript";
  return type;
}
