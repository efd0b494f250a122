#pragma once
// Whole-file replacement that never leaves a torn file behind: the bytes go
// to a temporary file beside the target, are flushed to disk and then
// renamed over it, so a reader (or the next start after a crash) sees
// either the old content or the new one, never half of it.
// Thread rules: callable from any thread; two writers of the same path race
// only in which complete content wins.
#include <filesystem>
#include <string_view>

class AtomicFile {
 public:
  // Replaces (or creates) `path` with exactly `bytes`. The folder must
  // exist. An existing file keeps its permission bits; a new one gets 0644.
  // Returns false, and leaves the old file untouched, on any failure.
  static bool Replace(const std::filesystem::path& path, std::string_view bytes);
};
