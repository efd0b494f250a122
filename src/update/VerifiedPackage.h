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
  // Null, with the reason in `error`, when the package cannot be read, its
  // signature does not hold, it is damaged, has no manifest or holds other
  // files than the manifest lists.
  static std::unique_ptr<VerifiedPackage> Open(const std::filesystem::path& package,
                                               const std::filesystem::path& signature, const PackageVerifier& verifier,
                                               std::string& error);
  ~VerifiedPackage();
  VerifiedPackage(const VerifiedPackage&) = delete;
  VerifiedPackage& operator=(const VerifiedPackage&) = delete;

  const PackageManifest& Manifest() const { return manifest_; }
  const std::vector<PackageEntry>& Entries() const { return entries_; }
  std::string_view Bytes() const { return {data_, size_}; }
  // Each file's digest is checked against the manifest as it is written
  // (the signature already covers every byte; this catches a package whose
  // manifest and contents disagree).
  bool ExtractInto(int destination_fd, std::string& error) const {
    return PackageArchive::ExtractInto(Bytes(), entries_, destination_fd, error, &manifest_);
  }

 private:
  VerifiedPackage() = default;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<PackageEntry> entries_;
  PackageManifest manifest_;
};
