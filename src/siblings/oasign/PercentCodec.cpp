/*
 * Percent-encodes text for OAuth signing and decodes form-encoded query strings and bodies, using
 * only free helpers and no shared state. Encode tests each byte with IsUnreserved and escapes
 * every other byte. DecodeFormPairs splits the text on "&" and on the first "=", then passes each
 * name and value through DecodeForm, which uses HexValue to turn valid "%XX" escapes into bytes.
 */
#include "siblings/oasign/PercentCodec.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string PercentCodec::Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // In the worst case every byte becomes three characters, so one reservation covers any input.
  encoded.reserve(text.size() * 3);
  for (char ch : text) {
    // The byte is made unsigned so that bytes above 0x7F still shift and mask into 0..15; for
    // example 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::string PercentCodec::DecodeForm(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::vector<std::pair<std::string, std::string>> PercentCodec::DecodeFormPairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // The test is <= so that a text ending in "&" still visits its empty tail, which is then
  // skipped. An empty text yields no pairs.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first "=" splits the piece, so "a=b=c" gives the pair ("a", "b=c").
      const std::size_t equals = piece.find('=');
      if (equals == std::string_view::npos) {
        pairs.emplace_back(DecodeForm(piece), std::string());
      } else {
        pairs.emplace_back(DecodeForm(piece.substr(0, equals)), DecodeForm(piece.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return pairs;
}
