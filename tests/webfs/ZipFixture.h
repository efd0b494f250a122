#pragma once
// Real zip archives for the web storage tests, written with the archive
// writer of the packing tool (minizip's container, standard encryption).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool encrypted = true;
  bool deflated = true;
};

// Writes `entries` in order; encrypted entries use `password`.
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries, const std::string& password);

// Flips bytes in the middle of the stored data of entry `name` (found with
// a case-sensitive lookup), leaving headers intact.
void damageEntry(const std::filesystem::path& archive, const std::string& name);

// Bytes that do not compress away, so that an entry spans many reads.
std::string noisyBytes(std::size_t count, std::uint32_t seed = 7);

}  // namespace vt::test
