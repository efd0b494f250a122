// Arbitrary bytes as one signaling frame of the voice service: read as the
// transport reads it, then handled by the rules from a logged-in member of
// a channel and from a connection that has not logged in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "siblings/voiced/VoiceRequestReader.h"
#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoiceTokenIssuer.h"

namespace {

constexpr std::int64_t kNowS = 1800000000;
const std::string kKey(32, 'k');

void LogIn(voiced::VoiceServiceRules& rules, voiced::ConnectionId id, const std::string& account) {
  Json::Value login(Json::objectValue);
  login["op"] = "login";
  login["account"] = account;
  login["token"] = voiced::VoiceTokenIssuer(kKey).Issue(account, kNowS + 600);
  rules.Handle(id, login);
  Json::Value join(Json::objectValue);
  join["op"] = "join";
  join["channel"] = "ch";
  rules.Handle(id, join);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto request = voiced::VoiceRequestReader::Read(frame, &error);
  if (!request) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!request->isObject() || size > voiced::VoiceRequestReader::kMaximumFrameBytes) std::abort();
  voiced::VoiceServiceRules rules(kKey, [] { return kNowS; });
  LogIn(rules, 1, "a");
  LogIn(rules, 2, "b");
  rules.Handle(1, *request);
  rules.Handle(3, *request);
  rules.Disconnect(1);
  return 0;
}
