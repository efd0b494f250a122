/*
 * Resolves the user's documents and desktop folders in three tiers. Each getter passes its
 * variable name and default folder name to Lookup, which tries the environment, then scans
 * user-dirs.dirs line by line, and falls back to Home.
 */
#include "bridge/render/UserDirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/Paths.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// An unset or empty HOME falls back to the root folder.
fs::path Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

fs::path Lookup(const char* key, const char* fallback_name) {
  if (const char* value = std::getenv(key); value && *value) return value;
  std::ifstream in(platform::ConfigHome() / "user-dirs.dirs");
  const std::string prefix = std::string(key) + "=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Only a leading "$HOME" is replaced, by plain concatenation: with HOME=/home/u, "$HOME/Docs"
    // gives "/home/u/Docs". A relative value is skipped and the scan goes on.
    if (value.rfind("$HOME", 0) == 0) return Home().string() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return Home() / fallback_name;
}

}  // namespace

fs::path UserDirs::Documents() { return Lookup("XDG_DOCUMENTS_DIR", "Documents"); }
fs::path UserDirs::Desktop() { return Lookup("XDG_DESKTOP_DIR", "Desktop"); }

}  // namespace bridge
