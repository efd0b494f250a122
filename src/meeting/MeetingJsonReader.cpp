#include "meeting/MeetingJsonReader.h"

#include <json/reader.h>

#include <exception>
#include <memory>

namespace meeting {

bool MeetingJsonReader::ParseObject(std::string_view text, Json::Value& root) noexcept {
  root = Json::Value();
  if (text.empty()) return false;
  try {
    Json::CharReaderBuilder builder;
    // jsoncpp recurses once per nesting level and throws past its limit.
    builder["stackLimit"] = kMaxDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) ||
        !parsed.isObject()) {
      return false;
    }
    root.swap(parsed);
    return true;
  } catch (const std::exception&) {
    root = Json::Value();
    return false;
  }
}

}  // namespace meeting
