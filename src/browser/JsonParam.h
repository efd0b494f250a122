#pragma once
// Reading rules for the JSON objects pages send with window and command
// requests. A key that is missing, null or of another type than asked for
// counts as absent and yields the caller's default. An integer is a JSON
// number that is a whole number within the signed 32-bit range: 400 and
// 400.0 count, 400.5, 3e10, "400" and true do not.
// Thread rules: pure functions over values the caller owns.
#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace json_param {

// The value of `key` when `object` is an object holding it, else null.
const Json::Value* Find(const Json::Value& object, const char* key);

// The whole number a value stands for, when it is one in the 32-bit range.
std::optional<int> AsInt(const Json::Value& value);

int Int(const Json::Value& object, const char* key, int fallback = 0);
bool Bool(const Json::Value& object, const char* key, bool fallback = false);
std::string String(const Json::Value& object, const char* key, const std::string& fallback = {});
// The text of `key` without a copy (valid while `object` is unchanged);
// empty when absent.
std::string_view StringView(const Json::Value& object, const char* key);

}  // namespace json_param
