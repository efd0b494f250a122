#pragma once
// Mime types of web resources by file extension, from the shared MIME
// database (the "*.ext" globs of its globs2 files), with the fall-backs the
// web client relies on: ".css" is always "text/css", and ".js" without an
// entry is "application/x-javascript".
// Thread rules: immutable after construction; System() is built once on
// first use (thread-safe) and lives until exit.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

class CMimeTypes {
 public:
  // Reads the given globs2 files in order; a file read earlier takes
  // precedence, and within a file the heaviest glob (listed first) wins.
  // Missing files are skipped.
  explicit CMimeTypes(const std::vector<std::filesystem::path>& globs2_files);

  // The database of this machine: $XDG_DATA_HOME/mime/globs2, then each
  // folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
  static const CMimeTypes& System();

  // The database's type for a lower-case extension such as ".png"; empty
  // when it has none.
  std::string Lookup(const std::string& extension) const;

  // The type of a resource path: its extension is the text from the last
  // "." to the end, lower-cased. Empty when the path has no "." or nothing
  // is known; the caller then serves "text/html".
  std::string ForPath(const std::string& path) const;

 private:
  void Load(const std::filesystem::path& globs2_file);

  std::unordered_map<std::string, std::string> by_extension_;
};
