#pragma once
// Reads the text of a "COMMAND" message into its commands: JSON with
// comments allowed, one array whose object elements each hold a "code" and
// a "param". The code is read as the dispatcher counts it (a whole number
// in the signed 32-bit range, else -1); the param is kept whatever its type
// (null when absent), the last of repeated keys winning.
//
// Two readers share the work. The quick one walks the text once and builds
// only the params; it takes plain JSON of the shape pages send (no
// comments, escapes, control characters, fractions or exponents, no
// trailing commas or text after the array, nesting up to kQuickDepthLimit)
// and leaves anything else to the full reader, the general JSON parser with
// the guarded reader of outside text. Whatever the quick reader takes, the full one reads the
// same way: texts and their commands agree byte for byte.
//
// Thread rules: one reader per thread; Read may be re-entered from a
// nested loop (it keeps no state between calls).
#include <json/value.h>

#include <cstddef>
#include <string_view>
#include <vector>

struct CommandEntry {
  int code = -1;
  Json::Value param;
};

class CommandTextReader {
 public:
  enum class Result { kNotJson, kNotAnArray, kCommands };
  static constexpr int kMaxNesting = 100;
  static constexpr int kQuickDepthLimit = 32;
  // The full reader refuses longer texts unread.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;

  // Fills `commands` (cleared first) with the array's object elements in
  // order; kNotJson for text that is not JSON or nests deeper than
  // kMaxNesting. Never throws.
  Result Read(std::string_view text, std::vector<CommandEntry>* commands);

  // The quick reader alone: false when it leaves the text to the full one
  // (and `commands` is then unspecified).
  static bool ReadQuick(std::string_view text, std::vector<CommandEntry>* commands);
  // The full reader alone.
  static Result ReadFull(std::string_view text, std::vector<CommandEntry>* commands);
};
