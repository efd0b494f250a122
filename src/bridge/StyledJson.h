#pragma once
// JSON text in the indented "styled" layout that bridge events and
// envelopes use (three-space indentation, "key" : value, a line feed at the
// end), and in the compact one-line layout.
// Thread rules: pure functions, any thread.
#include <json/value.h>

#include <string>

namespace bridge {

std::string StyledJsonText(const Json::Value& value);
std::string CompactJsonText(const Json::Value& value);

}  // namespace bridge
