#include "bridge/browser/JsBridgeEnvelope.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "bridge/StyledJson.h"

namespace bridge {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string JsBridgeEnvelope::DecodeData(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest text after the first "korvane:" up to the next ':'. Any
// later "korvane:" ends in a ':' past the first one, so when the first has
// no ':' after it there is no name at all.
std::string NameOf(const std::string& address) {
  static constexpr std::string_view kPrefix = "korvane:";
  const std::size_t prefix = address.find(kPrefix);
  if (prefix == std::string::npos) return {};
  const std::size_t begin = prefix + kPrefix.size();
  const std::size_t colon = address.find(':', begin);
  return colon == std::string::npos ? std::string() : address.substr(begin, colon - begin);
}

// The first run of digits as a 32-bit integer; 0 when there is none or it
// does not fit. Leading zeros do not count towards the size.
std::int32_t CallbackIdOf(const std::string& address) {
  std::size_t i = 0;
  while (i < address.size() && !IsDigit(address[i])) ++i;
  while (i < address.size() && address[i] == '0') ++i;
  std::int64_t value = 0;
  for (; i < address.size() && IsDigit(address[i]); ++i) {
    value = value * 10 + (address[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(value);
}

// Everything after the first run of digits that a ':' follows. One pass:
// every run of digits is looked at once, however long.
std::optional<std::string> DataTextOf(const std::string& address) {
  std::size_t i = 0;
  while (i < address.size()) {
    if (!IsDigit(address[i])) {
      ++i;
      continue;
    }
    while (i < address.size() && IsDigit(address[i])) ++i;
    if (i < address.size() && address[i] == ':') return address.substr(i + 1);
  }
  return std::nullopt;
}

}  // namespace

Json::Value JsBridgeEnvelope::Build(const std::string& address) {
  Json::Value envelope(Json::objectValue);
  envelope["name"] = NameOf(address);
  envelope["callbackId"] = CallbackIdOf(address);
  std::string data;
  if (std::optional<std::string> text = DataTextOf(address))
    data = *text == "undefined" ? std::string() : DecodeData(*text);
  envelope["data"] = data;
  return envelope;
}

std::string JsBridgeEnvelope::BuildText(const std::string& address) { return StyledJsonText(Build(address)); }

}  // namespace bridge
