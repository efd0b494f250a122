// Reads arbitrary bytes as the "debug.txt" of the program folder.
#include <cstdint>
#include <string>

#include "bridge/render/EnvironmentRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bridge::EnvironmentRecord record;
  bridge::EnvironmentRecord::ReadDebugText(std::string(reinterpret_cast<const char*>(data), size), record);
  return 0;
}
