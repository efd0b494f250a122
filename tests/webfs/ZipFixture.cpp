/*
 * Helpers that build and spoil real test archives. `writeZip` writes entries through the packing
 * tool's archive writer. `damageEntry` uses minizip to find where an entry's stored bytes begin,
 * then flips four of them in the file. `noisyBytes` produces repeatable, hardly compressible
 * content. A failed gtest assertion returns only from the helper, so the calling test goes on with
 * whatever was written.
 */
#include "webfs/ZipFixture.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <fstream>

#include "support/TestEnvironment.h"
#include "webfs/CWebArchiveWriter.h"

namespace vt::test {

void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries, const std::string& password) {
  CWebArchiveWriter writer(password);
  ASSERT_TRUE(writer.Open(archive.string()));
  for (const ZipEntry& entry : entries) {
    // Each entry's own flags choose compression and encryption; only encrypted entries use
    // `password`.
    ASSERT_TRUE(writer.Add(entry.name, entry.bytes, {.deflated = entry.deflated, .encrypted = entry.encrypted}))
        << entry.name;
  }
  ASSERT_TRUE(writer.Close());
}

void damageEntry(const std::filesystem::path& archive, const std::string& name) {
  unzFile reader = unzOpen64(archive.c_str());
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(unzLocateFile(reader, name.c_str(), 1), UNZ_OK);
  unz_file_info64 info{};
  ASSERT_EQ(unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  // Raw open: no password needed, the position is that of the stored bytes.
  int method = 0;
  int level = 0;
  ASSERT_EQ(unzOpenCurrentFile2(reader, &method, &level, 1), UNZ_OK);
  std::uint64_t data_at = unzGetCurrentFileZStreamPos64(reader);
  unzCloseCurrentFile(reader);
  unzClose(reader);
  // More than 16 bytes are needed so that the 12-byte header plus the four flipped bytes fit
  // inside the entry.
  ASSERT_GT(info.compressed_size, 16u);

  std::string bytes = readFile(archive);
  // Past the 12-byte encryption header, in the middle of the data.
  std::uint64_t from = data_at + 12 + (info.compressed_size - 12) / 2;
  for (std::uint64_t i = from; i < from + 4; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  writeFile(archive, bytes);
}

std::string noisyBytes(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    // A linear congruential step. Each byte takes bits 16 to 23 of the new state, so the same seed
    // always yields the same bytes.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return bytes;
}

}  // namespace vt::test
