#pragma once
// The one way the meeting reads JSON from outside (pages' group texts, the
// meeting server's replies, other members' messages): nesting deeper than
// kMaxDepth is refused instead of recursing into it, and nothing the
// parser throws gets out.
// Thread rules: stateless; any thread.
#include <json/value.h>

#include <string_view>

namespace meeting {

class MeetingJsonReader {
 public:
  // None of the meeting's texts nests deeper than a few levels.
  static constexpr int kMaxDepth = 32;

  // True with `root` set when `text` is one JSON object within the depth
  // limit; false (and `root` null) otherwise.
  static bool ParseObject(std::string_view text, Json::Value& root) noexcept;
};

}  // namespace meeting
