// The exported entry of libacctlink.so (acctlink.h): reads the start
// address, runs the login and writes the answer address into the caller's
// buffer. Failures are reported on standard error with their reason only;
// codes, verifiers and tokens never leave the process except to the
// provider and the caller.
#include <cstdio>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "platform/os/Utf16.h"
#include "siblings/acctlink/AcctlinkSettings.h"
#include "siblings/acctlink/AuthorizationCodeLogin.h"
#include "siblings/acctlink/LoopbackRedirectListener.h"
#include "siblings/acctlink/acctlink.h"

namespace {

std::u16string BoundedText(const char16_t* text, std::size_t capacity) {
  std::u16string out;
  for (std::size_t i = 0; text != nullptr && i < capacity && text[i] != 0; ++i) out += text[i];
  return out;
}

// The values of the start address "scheme://start?appId=...&appName=...".
std::string StartAppId(const std::string& address) {
  std::size_t question = address.find('?');
  if (question == std::string::npos) return {};
  auto values = LoopbackRedirectListener::ParseQuery(address.substr(question + 1));
  auto found = values.find("appId");
  return found == values.end() ? std::string() : found->second;
}

// Query values of the answer are kept to characters that cannot end a
// parameter, so the caller's "up to the next &" reading stays exact.
std::string AnswerValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '&' || c == '=' || c == '%' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void Report(const std::string& why) { std::fprintf(stderr, "acctlink: no login: %s\n", why.c_str()); }

unsigned char AnswerOf(LoginOutcome outcome) {
  switch (outcome) {
    case LoginOutcome::kSignedIn: return ACCTLINK_SIGNED_IN;
    case LoginOutcome::kRefused: return ACCTLINK_REFUSED;
    case LoginOutcome::kNotConfigured: return ACCTLINK_NOT_CONFIGURED;
    case LoginOutcome::kTimedOut: return ACCTLINK_TIMED_OUT;
    case LoginOutcome::kFailed: break;
  }
  return ACCTLINK_FAILED;
}

}  // namespace

extern "C" unsigned char Login2(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                char16_t* address, void*, bool) {
  if (address == nullptr) return ACCTLINK_FAILED;
  try {
    std::string start = platform::Utf16ToUtf8(BoundedText(address, ACCTLINK_ADDRESS_UNITS - 1));
    std::string error;
    std::optional<AcctlinkSettings> settings = AcctlinkSettings::Read(AcctlinkSettings::DefaultFile(), &error);
    if (!settings) {
      Report(error);
      return ACCTLINK_FAILED;
    }
    LoginResult result;
    LoginOutcome outcome = AuthorizationCodeLogin::Run(*settings, StartAppId(start), &result, &error);
    if (outcome != LoginOutcome::kSignedIn) {
      Report(error);
      return AnswerOf(outcome);
    }
    std::u16string answer = platform::Utf8ToUtf16("veltrion://login?appId=" + AnswerValue(result.app_id) +
                                                  "&token=" + AnswerValue(result.token));
    if (answer.size() >= ACCTLINK_ADDRESS_UNITS) {
      Report("the answer does not fit the caller's buffer");
      return ACCTLINK_FAILED;
    }
    std::fill(address, address + ACCTLINK_ADDRESS_UNITS, u'\0');
    std::copy(answer.begin(), answer.end(), address);
    return ACCTLINK_SIGNED_IN;
  } catch (const std::exception& e) {
    Report(e.what());
    return ACCTLINK_FAILED;
  }
}
