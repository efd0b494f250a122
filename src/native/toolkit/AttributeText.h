#pragma once
// Reading the values of layout attributes: integers, flags ("1"/"0",
// "true"/"false"), comma-separated integer lists ("60,45,100,95"),
// colours ("#RRGGBB" or "#RRGGBBAA") and alignments.
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/NodeState.h"

namespace native {

class AttributeText {
 public:
  static std::optional<int> Int(const std::string& text);
  static std::optional<bool> Bool(const std::string& text);
  // Exactly `count` integers separated by commas.
  static std::optional<std::vector<int>> Ints(const std::string& text, std::size_t count);
  static bool IsColour(const std::string& text);
  // "start"/"left"/"top", "center", "end"/"right"/"bottom", "fill".
  static std::optional<platform::toolkit::Align> Alignment(const std::string& text);
};

}  // namespace native
