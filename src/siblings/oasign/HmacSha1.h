#pragma once
// HMAC-SHA1 (OpenSSL) of a text under a key, as standard base64 with
// padding: the one digest form the library hands out.
// Thread rules: stateless.
#include <string>
#include <string_view>

class HmacSha1 {
 public:
  // Empty only when OpenSSL fails.
  static std::string Base64(std::string_view key, std::string_view text);
};
