#pragma once
// The package format: our own minimal archive of a folder tree. It can
// express nothing but regular files and folders with permission bits: no
// links, devices, owners or set-id bits exist in it to be refused, and the
// whole reader is the hundred lines below, which the fuzzer covers.
//
//   "VTUPKG1\n"                                  8 bytes
//   per entry: kind (1 byte: 1 file, 2 folder), mode (u32), path length
//   (u32), path (UTF-8, "/"-separated, relative), data length (u64; 0 for a
//   folder), data
//   all numbers little-endian.
//
// Every package written here starts with the signed manifest entry
// (PackageManifest::kEntryName) listing the other files and their digests.
// Paths that are not UTF-8, absolute, empty, or have an empty, "." or ".."
// component are refused. Extraction walks every path component beneath the
// destination with O_NOFOLLOW, so no link already in the destination
// (a copied program folder may hold some) can lead a write elsewhere.
// Thread rules: stateless; one call per archive at a time.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct PackageManifest;

struct PackageEntry {
  bool folder = false;
  std::uint32_t mode = 0;
  std::string path;
  std::uint64_t offset = 0;  // of the data within the archive bytes
  std::uint64_t size = 0;
};

class PackageArchive {
 public:
  // Packs every regular file and folder below `source_folder` (symbolic
  // links are skipped) behind a manifest naming `kind` and `version`.
  static bool Write(const std::filesystem::path& source_folder, const std::filesystem::path& archive,
                    const std::string& kind, const std::string& version, std::string& error);
  // The entries of the archive held in `bytes`; false with `error` set
  // when it is damaged or names a refused path.
  static bool List(std::string_view bytes, std::vector<PackageEntry>& entries, std::string& error);
  // The manifest entry's text; empty when there is none.
  static std::string_view ManifestText(std::string_view bytes, const std::vector<PackageEntry>& entries);
  // Every file entry other than the manifest listed, and every listed file
  // present; with `check_digests` each file's digest as listed too.
  static bool MatchesManifest(std::string_view bytes, const std::vector<PackageEntry>& entries,
                              const PackageManifest& manifest, std::string& error, bool check_digests = true);
  // Writes the entries (the manifest excepted) beneath the open folder
  // `destination_fd`, each file synced. With `manifest`, a file whose
  // digest differs from its listing stops the extraction. Files written
  // before a failure stay, so extract into a staging folder.
  static bool ExtractInto(std::string_view bytes, const std::vector<PackageEntry>& entries, int destination_fd,
                          std::string& error, const PackageManifest* manifest = nullptr);
  // Reads `archive` and extracts all of it into `destination_folder`.
  static bool Extract(const std::filesystem::path& archive, const std::filesystem::path& destination_folder,
                      std::string& error);
  static bool IsSafeRelativePath(const std::string& path);
  // SHA-256 of `bytes` as 64 lower-case hex digits.
  static std::string Sha256Hex(std::string_view bytes);
};
