// Arbitrary bytes as an upload server's answer: read as outside JSON (null
// when refused) and written into the event the pages get, in both the
// success and the failure form.
#include <json/value.h>

#include <cstdint>
#include <string>

#include "bridge/StyledJson.h"
#include "core/OutsideJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  Json::Value success(Json::objectValue);
  success["httpResponse"] = OutsideJson::Parse(body).value_or(Json::Value());
  success["fileId"] = "f";
  success["httpCode"] = 200;
  (void)bridge::StyledJsonText(success);
  Json::Value failure(Json::objectValue);
  failure["httpResponse"] = body;
  failure["fileId"] = "f";
  failure["httpCode"] = 500;
  (void)bridge::CompactJsonText(failure);
  return 0;
}
