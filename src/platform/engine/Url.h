#pragma once
// URL pieces as the engine and the scheme handlers need them. Standard
// URLs ("scheme://host[:port]/path?query#fragment") fill host and path;
// other URLs ("mailto:x", "korvane:a:1:b", "javascript:...") keep
// everything after the colon in `opaque`. Nothing is percent-decoded.
// Thread rules: plain values and pure functions.
#include <string>

namespace platform::engine {

struct Url {
  bool valid = false;
  std::string scheme;  // lower-case, without ':'
  bool has_authority = false;
  std::string host;  // lower-case
  std::string port;
  std::string path;   // "/" at least for standard URLs
  std::string query;  // without '?'
  std::string fragment;
  std::string opaque;  // non-standard URLs: text after "scheme:"

  static Url Parse(const std::string& text);
  // Resolves reference against base (absolute references win).
  static std::string Resolve(const std::string& base, const std::string& reference);
  // "%XX" sequences decoded to bytes; other characters unchanged.
  static std::string PercentDecode(const std::string& text);
  std::string Origin() const;  // "scheme://host[:port]" or "" when none
};

}  // namespace platform::engine
