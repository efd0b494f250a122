/*
 * Parses the whole text with jsoncpp's default reader and returns the value only when it is a JSON
 * object; the parse error text is dropped.
 */
#include "update/JsonObjectParser.h"

#include <json/reader.h>

#include <memory>

std::optional<Json::Value> JsonObjectParser::Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
    return std::nullopt;
  }
  return root;
}
