// Opens arbitrary bytes as the web archive and reads every entry it names,
// through the same path a "kvfs" request takes: the storage's index, a zip
// reader per stream, decryption, inflating and the CRC check.
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "webfs/CMinizipRFS.h"

namespace {

std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  unzFile reader = unzOpen64(path.c_str());
  if (!reader) return names;
  char name[512];
  for (int rc = unzGoToFirstFile(reader); rc == UNZ_OK && names.size() < 64; rc = unzGoToNextFile(reader)) {
    if (unzGetCurrentFileInfo64(reader, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    names.emplace_back(name);
  }
  unzClose(reader);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  int fd = memfd_create("webkvfs", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto storage = AtPtr<CMinizipRFS>::Make("plumcartwheelorbit7730512");
  if (storage->Open(path, 0, 0) == 0) {
    std::vector<std::string> names = EntryNames(path);
    names.push_back("/start.html");
    char buffer[4096];
    for (const std::string& name : names) {
      AtPtr<IAtStream> stream;
      if (storage->OpenStream(name, stream, 0) != 0) continue;
      // Bounded: a hostile header may claim gigabytes.
      for (int reads = 0; reads < 256 && stream->ReadSome(buffer, sizeof buffer) > 0; ++reads) {
      }
    }
  }
  close(fd);
  return 0;
}
