#pragma once
// The one way the update files and the updater's request are read: the
// whole text must be a JSON object; anything else (no JSON, an array, a
// bare value) counts as unreadable.
// Thread rules: stateless.
#include <json/value.h>

#include <optional>
#include <string>

class JsonObjectParser {
 public:
  static std::optional<Json::Value> Parse(const std::string& text);
};
