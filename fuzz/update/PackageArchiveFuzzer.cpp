/*
 * Writes arbitrary bytes as a package into a fresh temporary folder, extracts it into that
 * folder's "out", traps if anything besides the package and "out" then sits in the folder, and
 * removes the folder.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "update/PackageArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vt-fuzz-package-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then names the new folder; if no folder can
  // be made, the input is skipped rather than stopping the run.
  if (::mkdtemp(pattern.data()) == nullptr) return 0;
  const std::filesystem::path root(pattern);
  const std::filesystem::path out = root / "out";
  std::filesystem::create_directories(out);
  std::ofstream(root / "p.vtpkg", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string error;
  PackageArchive::Extract(root / "p.vtpkg", out, error);
  // Only the package and the output folder may exist in the root.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "p.vtpkg" && name != "out") __builtin_trap();
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
