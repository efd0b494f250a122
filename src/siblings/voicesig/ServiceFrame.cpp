/*
 * Wraps one service frame parsed under size and depth limits, and reads its fields with type
 * checks. A missing or wrongly typed field gives an empty string or 0 instead of a jsoncpp
 * exception.
 */
#include "siblings/voicesig/ServiceFrame.h"

#include "core/OutsideJson.h"

namespace voicesig_client {

std::optional<ServiceFrame> ServiceFrame::Read(std::string_view text, std::string* error) {
  OutsideJsonLimits limits;
  limits.max_bytes = kMaximumFrameBytes;
  limits.max_depth = kMaximumDepth;
  std::optional<Json::Value> root = OutsideJson::ParseObject(text, error, limits);
  if (!root) return std::nullopt;
  // Only a parsed root is wrapped; refused text never becomes a ServiceFrame.
  return ServiceFrame(std::move(*root));
}

std::string ServiceFrame::TextOf(const Json::Value& object, const char* name) {
  // Json::Value's operator[] throws on anything but an object or null.
  if (!object.isObject()) return {};
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

std::uint32_t ServiceFrame::UidOf(const Json::Value& object) {
  if (!object.isObject()) return 0;
  const Json::Value& value = object["uid"];
  return value.isUInt() ? value.asUInt() : 0;
}

int ServiceFrame::Int(const char* name) const {
  const Json::Value& value = root_[name];
  // isIntegral() also holds for 64-bit numbers, which asInt() throws on.
  return value.isInt() ? value.asInt() : 0;
}

int ServiceFrame::Port(const char* name) const {
  const int port = Int(name);
  // Values out of range become 0, the same as a missing field: 70000 and -1 both give 0.
  return port > 0 && port <= 65535 ? port : 0;
}

std::vector<std::pair<std::string, std::uint32_t>> ServiceFrame::Members() const {
  std::vector<std::pair<std::string, std::uint32_t>> members;
  const Json::Value& list = root_["members"];
  if (!list.isArray()) return members;
  for (const Json::Value& member : list) members.emplace_back(TextOf(member, "account"), UidOf(member));
  return members;
}

}  // namespace voicesig_client
