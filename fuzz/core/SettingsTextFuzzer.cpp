// Arbitrary bytes as the settings text a page stores: read up to its first
// zero byte as the settings reader does, parsed, and the keys sign-in and
// the settings application read taken out of whatever came.
#include <json/value.h>

#include <cstdint>
#include <string>

#include "core/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  const auto settings = SettingsFile::Parse(text);
  if (!settings) return 0;
  for (const char* key : {"skinUrl", "downloadDir", "autoHide", "autoBoot", "switchEnglish", "screenshotHotKey"}) {
    const Json::Value& value = (*settings)[key];
    if (value.isString()) (void)value.asString();
  }
  (void)SettingsFile::Serialize(*settings);
  return 0;
}
