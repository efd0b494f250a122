#include "bridge/browser/JsBridgeEnvelope.h"

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <cstdint>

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

Json::Value BuildEnvelope(const std::string& address) {
  static const boost::regex name_expression("(?<=korvane:).*?(?=:)");
  static const boost::regex digits_expression("\\d+");
  static const boost::regex data_start_expression("\\d+:");

  Json::Value envelope(Json::objectValue);
  boost::smatch match;
  envelope["name"] = boost::regex_search(address, match, name_expression) ? match.str(0) : std::string();

  std::int32_t callback_id = 0;
  if (boost::regex_search(address, match, digits_expression)) {
    try {
      callback_id = boost::lexical_cast<std::int32_t>(match.str(0));
    } catch (const boost::bad_lexical_cast&) {
      callback_id = 0;  // too long for 32 bits
    }
  }
  envelope["callbackId"] = callback_id;

  std::string data;
  if (boost::regex_search(address, match, data_start_expression)) {
    data = match.suffix().str();
    data = data == "undefined" ? std::string() : JsBridgeEnvelope::DecodeData(data);
  }
  envelope["data"] = data;
  return envelope;
}

}  // namespace

Json::Value JsBridgeEnvelope::Build(const std::string& address) {
  try {
    return BuildEnvelope(address);
  } catch (const std::exception&) {
    // The regular-expression engine gives up on pathological input: an
    // envelope with nothing recognised in it.
    Json::Value envelope(Json::objectValue);
    envelope["name"] = "";
    envelope["callbackId"] = 0;
    envelope["data"] = "";
    return envelope;
  }
}

std::string JsBridgeEnvelope::BuildText(const std::string& address) { return StyledJsonText(Build(address)); }

}  // namespace bridge
