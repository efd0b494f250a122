// Arbitrary bytes through the guarded reader of outside JSON, with the
// default limits and with small ones.
#include <json/writer.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/OutsideJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto value = OutsideJson::Parse(text, &error);
  if (!value && error.empty()) std::abort();  // a refusal always says why
  OutsideJson::ParseObject(text, nullptr, {.max_bytes = 4096, .max_depth = 4});
  if (value) {
    // What was accepted is within the limits and writes back into text the
    // reader takes again.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string written = Json::writeString(builder, *value);
    if (OutsideJson::NestingDepth(written, OutsideJsonLimits{}.max_depth) > OutsideJsonLimits{}.max_depth) std::abort();
    const auto again = OutsideJson::Parse(written, nullptr, {.max_bytes = written.size() + 1});
    if (!again) std::abort();
  }
  return 0;
}
