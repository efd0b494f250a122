// Reads arbitrary bytes as a "korvane:" address and stops when the
// one-pass reader disagrees with the regular expressions that define the
// envelope's fields. The expressions are slow and may give up on long
// input, so they are consulted for short addresses only; longer ones still
// run through the reader (and so through the fuzzer's time-out).
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/browser/JsBridgeEnvelope.h"

namespace {

constexpr std::size_t kReferenceMaxBytes = 4096;

Json::Value ReferenceEnvelope(const std::string& address) {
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
      callback_id = 0;
    }
  }
  envelope["callbackId"] = callback_id;
  std::string data;
  if (boost::regex_search(address, match, data_start_expression)) {
    data = match.suffix().str();
    data = data == "undefined" ? std::string() : bridge::JsBridgeEnvelope::DecodeData(data);
  }
  envelope["data"] = data;
  return envelope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const Json::Value envelope = bridge::JsBridgeEnvelope::Build(address);
  bridge::JsBridgeEnvelope::BuildText(address);
  if (size > kReferenceMaxBytes) return 0;
  Json::Value expected;
  try {
    expected = ReferenceEnvelope(address);
  } catch (const std::exception&) {
    return 0;  // the expression engine gave up
  }
  if (envelope != expected) std::abort();
  return 0;
}
