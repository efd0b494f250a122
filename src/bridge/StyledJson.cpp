#include "bridge/StyledJson.h"

#include <json/writer.h>

namespace bridge {

std::string StyledJsonText(const Json::Value& value) {
  // The styled writer is the one whose layout the pages already parse;
  // the library marks it deprecated in favour of the stream builders.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

std::string CompactJsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace bridge
