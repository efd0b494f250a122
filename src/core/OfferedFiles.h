#pragma once
// The files pages may read back through the data service: those the person
// offered (picked in the file dialog, dropped on a window, copied to the
// clipboard) and those the client itself wrote (finished downloads, cached
// pictures), named one by one or by the folder they were written into.
// Nothing else on disk is readable by a page, however trusted its origin:
// a script injected into a trusted site must not read "~/.ssh".
// Paths are kept with links resolved, and asked about the same way.
// Thread rules: any thread (one mutex). Lifetime: process-wide.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class OfferedFiles {
 public:
  static OfferedFiles& Instance();

  void AddFile(const std::filesystem::path& path);
  void AddFiles(const std::vector<std::string>& paths);
  // Every file below `folder`, now and later.
  void AddFolder(const std::filesystem::path& folder);
  // `path` names an offered file or lies below an offered folder (or below
  // one of `extra_folders`, such as the account's own folder).
  bool Allows(const std::filesystem::path& path, const std::vector<std::filesystem::path>& extra_folders = {}) const;
  void ResetForTesting();

  // Absolute, links and "." / ".." resolved as far as the path exists.
  static std::filesystem::path Resolved(const std::filesystem::path& path);

 private:
  OfferedFiles() = default;

  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
};
