/*
 * Makes and checks log-in tokens of the form "v1.<expiry>.<hex HMAC-SHA256>", the MAC taken under
 * the shared key over the account and expiry. Check reads the expiry with ExpiryOf, recomputes the
 * MAC and compares it in constant time, and only then looks at the clock, so a forged token
 * reports a wrong key even when its expiry is past.
 */
#include "siblings/voiced/VoiceTokenIssuer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstring>

namespace voiced {
namespace {

constexpr const char* kPrefix = "v1.";

// Two lowercase digits per byte, high nibble first: a 32-byte SHA-256 digest gives the 64 digits
// of the token.
std::string Hex(const unsigned char* bytes, unsigned length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

VoiceTokenIssuer::VoiceTokenIssuer(std::string key) : key_(std::move(key)) {}

std::string VoiceTokenIssuer::RandomKey() {
  std::string key(kMinimumKeyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
    return {};  // the caller refuses to run without a key
  }
  return key;
}

// Account "ab" with expiry 5 is signed as the text "2:ab|5".
std::string VoiceTokenIssuer::Mac(const std::string& account, std::int64_t expiry_s) const {
  // The account is length-prefixed so that no account/expiry pair can be
  // read as another one.
  const std::string text = std::to_string(account.size()) + ":" + account + "|" + std::to_string(expiry_s);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  return Hex(digest, length);
}

std::string VoiceTokenIssuer::Issue(const std::string& account, std::int64_t expiry_s) const {
  return kPrefix + std::to_string(expiry_s) + "." + Mac(account, expiry_s);
}

std::int64_t VoiceTokenIssuer::ExpiryOf(const std::string& token) {
  const std::size_t prefix_size = std::strlen(kPrefix);
  if (token.compare(0, prefix_size, kPrefix) != 0) return 0;
  const std::size_t dot = token.find('.', prefix_size);
  if (dot == std::string::npos) return 0;
  std::int64_t expiry_s = 0;
  const char* first = token.data() + prefix_size;
  const char* last = token.data() + dot;
  const auto [end, error] = std::from_chars(first, last, expiry_s);
  // Rejects an empty number, junk before the dot and any value at or below zero: "v1.42.x" gives
  // 42, "v1.4x2.x" gives 0.
  if (error != std::errc() || end != last || first == last || expiry_s <= 0) return 0;
  return expiry_s;
}

TokenCheck VoiceTokenIssuer::Check(const std::string& account, const std::string& token, std::int64_t now_s) const {
  const std::int64_t expiry_s = ExpiryOf(token);
  if (expiry_s == 0) return TokenCheck::kMalformed;
  const std::string given = token.substr(token.find('.', std::strlen(kPrefix)) + 1);
  const std::string expected = Mac(account, expiry_s);
  // The size test comes first because CRYPTO_memcmp compares a fixed length.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return TokenCheck::kWrongAccountOrKey;
  }
  // An expiry equal to now counts as expired.
  if (expiry_s <= now_s) return TokenCheck::kExpired;
  return TokenCheck::kValid;
}

}  // namespace voiced
