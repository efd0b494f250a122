#pragma once
// The package format: our own minimal archive of a folder tree, so the
// updater needs no archive library and every path it writes is checked by
// code we own.
//
//   "VTUPKG1\n"                                  8 bytes
//   per entry: kind (1 byte: 1 file, 2 folder), mode (u32), path length
//   (u32), path (UTF-8, "/"-separated, relative), data length (u64; 0 for a
//   folder), data
//   all numbers little-endian.
//
// An application package holds the files that replace those of the program
// folder; a web package holds "webkvfs.dat" and "resver.txt". Paths that are
// absolute, empty, or have an empty, "." or ".." component are refused, so
// a package can never write outside the folder it is extracted into; modes
// keep only the permission bits (no set-id bits).
// Thread rules: stateless; one call per archive at a time.
#include <filesystem>
#include <string>

class PackageArchive {
 public:
  // Packs every regular file and folder below `source_folder` (symbolic
  // links are skipped). False with `error` set on failure.
  static bool Write(const std::filesystem::path& source_folder, const std::filesystem::path& archive,
                    std::string& error);
  // Unpacks `archive` into `destination_folder` (which must exist),
  // replacing files of the same path. False with `error` set on a damaged
  // archive, a refused path or a write failure; files written before the
  // failure stay, so extract into a staging folder.
  static bool Extract(const std::filesystem::path& archive, const std::filesystem::path& destination_folder,
                      std::string& error);
  static bool IsSafeRelativePath(const std::string& path);
};
