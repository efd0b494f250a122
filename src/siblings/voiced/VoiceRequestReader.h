#pragma once
// Reads one text frame of a signaling connection into a request. Requests
// are flat objects of a few short fields, so the limits are far below the
// general ones of OutsideJson: a frame that breaks them is hostile or
// broken, and the transport closes that connection instead of answering.
// Thread rules: stateless; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

namespace voiced {

class VoiceRequestReader {
 public:
  // A log-in with a long account and token, or a meeting message text,
  // fits many times over.
  static constexpr std::size_t kMaximumFrameBytes = 16 * 1024;
  // {"op":..} is depth 1; a little room for fields that are objects.
  static constexpr int kMaximumDepth = 4;

  // The request object; nullopt with `error` (a short reason fit for the
  // log, never the frame's text) when the frame is refused.
  static std::optional<Json::Value> Read(std::string_view frame, std::string* error);
};

}  // namespace voiced
