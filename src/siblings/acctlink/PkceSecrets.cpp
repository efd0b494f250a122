/*
 * Makes a login's PKCE secrets. Random bytes from OpenSSL's RAND_bytes are encoded as unpadded
 * base64url, and the challenge is the base64url SHA-256 of the verifier text.
 */
#include "siblings/acctlink/PkceSecrets.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace {

std::string Base64Url(const unsigned char* bytes, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Each group of 3 bytes gives 4 characters, and a remainder of 1 or 2 bytes gives 2 or 3
  // characters with no padding. Example: 32 bytes are 10 groups plus 2 bytes, so 40 + 3 = 43
  // characters; 16 bytes give 20 + 2 = 22.
  for (; i + 2 < size; i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    unsigned v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> RandomText(std::size_t bytes) {
  unsigned char buffer[64];
  // A request for more than 64 bytes gives nullopt before the buffer is filled.
  if (bytes > sizeof(buffer) || RAND_bytes(buffer, static_cast<int>(bytes)) != 1) return std::nullopt;
  return Base64Url(buffer, bytes);
}

}  // namespace

std::string PkceSecrets::ChallengeOf(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Hashes the verifier's characters, not the raw random bytes, as S256 requires.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64Url(digest, sizeof(digest));
}

std::optional<PkceSecrets> PkceSecrets::Generate() {
  std::optional<std::string> verifier = RandomText(32);
  std::optional<std::string> state = RandomText(16);
  if (!verifier || !state) return std::nullopt;
  PkceSecrets secrets;
  secrets.verifier = *verifier;
  secrets.challenge = ChallengeOf(secrets.verifier);
  secrets.state = *state;
  return secrets;
}
