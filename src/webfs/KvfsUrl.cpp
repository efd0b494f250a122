/*
 * Splits a URL into a lower-cased scheme and host and a raw path, dropping the query, fragment,
 * user information and port.
 */
#include "webfs/KvfsUrl.h"

namespace {
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
}  // namespace

KvfsUrl KvfsUrl::Parse(const std::string& url) {
  KvfsUrl parts;
  std::string rest = url;
  size_t colon = url.find(':');
  // The colon ends a scheme only if no '/', '?' or '#' comes before it, so "/a:b" stays all path.
  if (colon != std::string::npos && url.find_first_of("/?#") > colon) {
    parts.scheme = Lower(url.substr(0, colon));
    rest = url.substr(colon + 1);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    size_t path_at = rest.find('/', 2);
    std::string authority = rest.substr(2, path_at == std::string::npos ? path_at : path_at - 2);
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (size_t port = authority.rfind(':'); port != std::string::npos) authority.erase(port);
    parts.host = Lower(authority);
    parts.path = path_at == std::string::npos ? std::string() : rest.substr(path_at);
  } else {
    parts.path = rest;
  }
  return parts;
}
