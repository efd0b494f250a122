/*
 * Computes an HMAC-SHA1 with OpenSSL's one-shot HMAC call and encodes the digest as padded base64
 * with EVP_EncodeBlock. It returns an empty string only when HMAC fails.
 */
#include "siblings/oasign/HmacSha1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

std::string HmacSha1::Base64(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  // A zero-length key still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  const void* key_bytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  if (HMAC(EVP_sha1(), key_bytes, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), digest, &digest_length) == nullptr) {
    return {};
  }
  // 4 output characters per 3 bytes, plus the terminating zero.
  unsigned char encoded[((EVP_MAX_MD_SIZE + 2) / 3) * 4 + 1];
  // The 20-byte SHA-1 digest becomes 28 characters ending in one '='. The returned length does not
  // count the terminating zero.
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_length));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}
