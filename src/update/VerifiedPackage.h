#pragma once
// A package read once into private memory, its signature checked over
// exactly those bytes, its entries and signed manifest read from them. The
// files on disk are never opened again: whatever replaces the package file
// after the check cannot reach the extraction.
// Thread rules: immutable after Open; one owner.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <filesystem>

#include "update/PackageArchive.h"
#include "update/PackageManifest.h"

class PackageVerifier;

class VerifiedPackage {
 public:
  // Nullopt, with the reason in `error`, when the package cannot be read,
  // its signature does not hold, it is damaged, has no manifest or its
  // files differ from the manifest.
  static std::unique_ptr<VerifiedPackage> Open(const std::filesystem::path& package,
                                               const std::filesystem::path& signature,
                                               const PackageVerifier& verifier, std::string& error);
  ~VerifiedPackage();
  VerifiedPackage(const VerifiedPackage&) = delete;
  VerifiedPackage& operator=(const VerifiedPackage&) = delete;

  const PackageManifest& Manifest() const { return manifest_; }
  const std::vector<PackageEntry>& Entries() const { return entries_; }
  std::string_view Bytes() const { return {data_, size_}; }
  bool ExtractInto(int destination_fd, std::string& error) const {
    return PackageArchive::ExtractInto(Bytes(), entries_, destination_fd, error);
  }

 private:
  VerifiedPackage() = default;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<PackageEntry> entries_;
  PackageManifest manifest_;
};
