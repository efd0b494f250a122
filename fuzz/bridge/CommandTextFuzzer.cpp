// Reads arbitrary bytes as a COMMAND text with both readers and stops on
// the first text the quick reader takes but reads differently.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bridge/browser/CommandTextReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CommandTextReader reader;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<CommandEntry> quick;
  std::vector<CommandEntry> full;
  const bool taken = CommandTextReader::ReadQuick(text, &quick);
  const CommandTextReader::Result result = reader.ReadFull(text, &full);
  if (!taken) return 0;
  if (result != CommandTextReader::Result::kCommands || quick.size() != full.size()) std::abort();
  for (std::size_t i = 0; i < quick.size(); ++i) {
    if (quick[i].code != full[i].code || !(quick[i].param == full[i].param)) std::abort();
  }
  return 0;
}
