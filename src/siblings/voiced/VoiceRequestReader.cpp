/*
 * Parses one frame as a single JSON object through OutsideJson, under this reader's byte and depth
 * limits.
 */
#include "siblings/voiced/VoiceRequestReader.h"

#include "core/OutsideJson.h"

namespace voiced {

std::optional<Json::Value> VoiceRequestReader::Read(std::string_view frame, std::string* error) {
  OutsideJsonLimits limits;
  limits.max_bytes = kMaximumFrameBytes;
  limits.max_depth = kMaximumDepth;
  return OutsideJson::ParseObject(frame, error, limits);
}

}  // namespace voiced
