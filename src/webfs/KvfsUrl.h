#pragma once
// The parts of a request URL the scheme handlers need. Scheme and host are
// lower-cased (both are case-insensitive in URLs); the path is kept exactly
// as it stands, without query, fragment or percent-decoding.
#include <string>

struct KvfsUrl {
  std::string scheme;  // "kvfs"
  std::string host;    // "webkvfs" (without user information or port)
  std::string path;    // "/start.html"

  static KvfsUrl Parse(const std::string& url);
};
