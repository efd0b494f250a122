/*
 * Reads typed values out of JSON objects. Each reader first calls Find, which gives null for a
 * non-object or a missing key, then checks the value's type and falls back to the caller's default
 * on a mismatch. Int adds AsInt's whole-number test. StringView returns a view into the value's
 * own string storage instead of a copy.
 */
#include "browser/JsonParam.h"

#include <cmath>
#include <limits>

namespace json_param {

const Json::Value* Find(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const std::string_view name(key);
  // The lookup takes the key as a byte range and gives null when the object has no such key.
  return object.find(name.data(), name.data() + name.size());
}

std::optional<int> AsInt(const Json::Value& value) {
  constexpr double kMin = std::numeric_limits<int>::min();
  constexpr double kMax = std::numeric_limits<int>::max();
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
      // A uintValue above the int range, such as 3000000000, fails isInt and is rejected rather
      // than wrapped.
      if (value.isInt()) return value.asInt();
      return std::nullopt;
    case Json::realValue: {
      const double real = value.asDouble();
      // Checked before the cast, since converting a NaN, an infinite or an out-of-range double to
      // int is undefined: 400.0 passes, 400.5 fails the trunc test, and 3e10 exceeds kMax.
      if (!std::isfinite(real) || real < kMin || real > kMax || std::trunc(real) != real) return std::nullopt;
      return static_cast<int>(real);
    }
    default: return std::nullopt;
  }
}

int Int(const Json::Value& object, const char* key, int fallback) {
  const Json::Value* value = Find(object, key);
  if (!value) return fallback;
  return AsInt(*value).value_or(fallback);
}

bool Bool(const Json::Value& object, const char* key, bool fallback) {
  const Json::Value* value = Find(object, key);
  return value && value->isBool() ? value->asBool() : fallback;
}

std::string String(const Json::Value& object, const char* key, const std::string& fallback) {
  const Json::Value* value = Find(object, key);
  return value && value->isString() ? value->asString() : fallback;
}

std::string_view StringView(const Json::Value& object, const char* key) {
  const Json::Value* value = Find(object, key);
  const char* begin = nullptr;
  const char* end = nullptr;
  // getString fails for any non-string value, so a number or null gives an empty view, just like a
  // missing key.
  if (!value || !value->getString(&begin, &end)) return {};
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace json_param
