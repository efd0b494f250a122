/*
 * Reads the same bytes as an update configuration and as version information, then traps if a
 * package address yields "." or ".." or a file name with a slash, or if comparing the two versions
 * disagrees with comparing them reversed.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "update/UpdateConfig.h"
#include "update/VersionInfo.h"
#include "core/VersionOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<UpdateConfig> config = UpdateConfig::Parse(text);
  const std::optional<VersionInfo> info = VersionInfo::Parse(text);
  if (!info) return 0;
  const UpdateConfig used = config ? *config : UpdateConfig{};
  for (const std::string* path : {&info->update_packet_path, &info->html_packet_path}) {
    const std::string url = VersionInfo::PackageUrl(*path, used);
    const std::string name = VersionInfo::FileNameOf(url);
    if (name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
  }
  const int forward = VersionOrder::Compare(info->version_code, info->html_version);
  const int backward = VersionOrder::Compare(info->html_version, info->version_code);
  // Example: if version_code sorts below html_version, forward is negative, so backward must be
  // positive; a zero result must come out zero both ways.
  if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) __builtin_trap();
  return 0;
}
