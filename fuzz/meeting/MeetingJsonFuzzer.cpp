// The meeting's readers of outside JSON over arbitrary bytes: a group text
// (its id, then its record) and the server addresses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Log.h"
#include "meeting/GroupItem.h"
#include "meeting/GroupText.h"
#include "meeting/ServerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The log lines would only cost time; the readers run the same without.
  static const bool quiet = SetGeneralLogPath("/dev/null");
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string id = meeting::GetGrpIDFromGrpInfo(text);
  if (id.size() > meeting::kMaxGroupIdChars) std::abort();
  meeting::GroupItem item;
  const bool parsed = meeting::GroupItem::Parse(text, "d", item);
  // Both read the same object: a readable id is the record's id.
  if (!id.empty() && id.size() < meeting::kMaxGroupIdChars && (!parsed || item.groupId != id)) std::abort();
  meeting::ServerConfig config;
  meeting::ServerConfig::Parse(text, config);
  return 0;
}
