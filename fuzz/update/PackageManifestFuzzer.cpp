#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/PackageArchive.h"
#include "update/PackageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<PackageManifest> manifest = PackageManifest::Parse(text)) {
    // Every listed path must be one extraction accepts, and the manifest
    // must survive its own writer unchanged.
    for (const auto& [path, digest] : manifest->files) {
      if (!PackageArchive::IsSafeRelativePath(path) || digest.size() != 64) __builtin_trap();
    }
    const std::optional<PackageManifest> again = PackageManifest::Parse(manifest->ToJson());
    if (!again || again->files != manifest->files || again->version != manifest->version) __builtin_trap();
    // A manifest never lets a package replace its own version.
    if (manifest->RefusalFor(manifest->kind, manifest->version).empty()) __builtin_trap();
  }
  // The same bytes as a package: a manifest inside it is read and checked
  // the way the updater does.
  std::vector<PackageEntry> entries;
  std::string error;
  if (PackageArchive::List(text, entries, error)) {
    for (const PackageEntry& entry : entries) {
      if (entry.offset > size || entry.size > size - entry.offset) __builtin_trap();
    }
    const std::string_view inner = PackageArchive::ManifestText(text, entries);
    if (const std::optional<PackageManifest> manifest = PackageManifest::Parse(inner)) {
      PackageArchive::MatchesManifest(text, entries, *manifest, error);
    }
  }
  return 0;
}
