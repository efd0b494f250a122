/*
 * Parses through OutsideJson with the depth cap and swaps the result into root only on success.
 */
#include "meeting/MeetingJsonReader.h"

#include "core/OutsideJson.h"

namespace meeting {

bool MeetingJsonReader::ParseObject(std::string_view text, Json::Value& root) noexcept {
  // Cleared first, so every failure path leaves root null.
  root = Json::Value();
  if (text.empty()) return false;
  auto parsed = OutsideJson::ParseObject(text, nullptr, {.max_depth = kMaxDepth});
  if (!parsed) return false;
  root.swap(*parsed);
  return true;
}

}  // namespace meeting
