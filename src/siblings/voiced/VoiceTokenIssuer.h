#pragma once
// Voice log-in tokens. A token binds an account to an expiry with an
// HMAC-SHA256 under a key that only the voice service and the meeting
// server hold: the meeting server issues a token to the user it knows is
// signed in, the voice service checks it. Clients get tokens but never the
// key, so no client can mint a token for another account.
// Token text: "v1.<expiry seconds>.<64 hex digits>".
// Thread rules: immutable after construction; any thread.
#include <cstdint>
#include <string>

namespace voiced {

enum class TokenCheck { kValid, kMalformed, kWrongAccountOrKey, kExpired };

class VoiceTokenIssuer {
 public:
  // `key` must be at least kMinimumKeyBytes long (checked by the caller
  // that loads it; a shorter key is still used, never logged).
  explicit VoiceTokenIssuer(std::string key);

  static constexpr std::size_t kMinimumKeyBytes = 32;
  // A key of kMinimumKeyBytes random bytes from the system's generator;
  // empty when the generator fails.
  static std::string RandomKey();

  std::string Issue(const std::string& account, std::int64_t expiry_s) const;
  TokenCheck Check(const std::string& account, const std::string& token, std::int64_t now_s) const;
  // The expiry written in a well-formed token; 0 otherwise.
  static std::int64_t ExpiryOf(const std::string& token);

 private:
  std::string Mac(const std::string& account, std::int64_t expiry_s) const;
  std::string key_;
};

}  // namespace voiced
