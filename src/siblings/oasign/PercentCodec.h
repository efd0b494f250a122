#pragma once
// Percent-encoding as OAuth 1.0a signs it (RFC 5849 3.6): every byte of the
// UTF-8 text except the unreserved ALPHA, DIGIT, "-", ".", "_" and "~"
// becomes "%" and two upper-case hex digits. And the decoding of
// application/x-www-form-urlencoded text, which is how query strings and
// form bodies arrive ("+" is a blank there).
// Thread rules: stateless.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PercentCodec {
 public:
  static std::string Encode(std::string_view text);
  // "%XX" with two hex digits becomes the byte; a "%" without them stays as
  // it is; "+" becomes a blank.
  static std::string DecodeForm(std::string_view text);
  // "a=1&b&c=" into (a,1) (b,"") (c,""), names and values decoded; empty
  // pieces between "&" are skipped.
  static std::vector<std::pair<std::string, std::string>> DecodeFormPairs(std::string_view text);
};
