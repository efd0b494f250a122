#pragma once
// liboasign.so as the build placed it in the program folder, loaded by full
// path, with its four exports; and small readers of what they answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/SharedLibrary.h"
#include "siblings/oasign/oasign.h"

namespace vt::test {

struct OasignLibrary {
  OasignLibrary() {
    std::string error;
    library = platform::SharedLibrary::Open(VT_OASIGN_LIBRARY, &error);
    if (!library) {
      ADD_FAILURE() << "cannot load " << VT_OASIGN_LIBRARY << ": " << error;
      return;
    }
    sign_hmac_sha1 = library->Function<const char*(const char*, const char*)>("sign_hmac_sha1");
    request_token = library->Function<const char*(const oasign_request*)>("request_token");
    request_param = library->Function<const char*(const oasign_request*)>("request_param");
    oauth_post_file_test = library->Function<const char*(const oasign_request*)>("oauth_post_file_test");
    EXPECT_TRUE(sign_hmac_sha1 && request_token && request_param && oauth_post_file_test);
  }
  bool loaded() const { return sign_hmac_sha1 && request_token && request_param && oauth_post_file_test; }

  std::unique_ptr<platform::SharedLibrary> library;
  oasign_sign_hmac_sha1_fn sign_hmac_sha1 = nullptr;
  oasign_request_fn request_token = nullptr;
  oasign_request_fn request_param = nullptr;
  oasign_request_fn oauth_post_file_test = nullptr;
};

inline std::string OrEmpty(const char* text) { return text ? text : "(null)"; }

// `OAuth realm="x", a="1", b="2"` as {realm: x, a: 1, b: 2}, values as sent
// (percent-encoded). The order does not matter to a server, so it does not
// matter here.
inline std::map<std::string, std::string> HeaderParameters(const std::string& header) {
  std::map<std::string, std::string> parameters;
  if (header.rfind("OAuth ", 0) != 0) return {{"(not an OAuth header)", header}};
  std::size_t at = 6;
  while (at < header.size()) {
    const std::size_t equals = header.find("=\"", at);
    const std::size_t close = header.find('"', equals + 2);
    if (equals == std::string::npos || close == std::string::npos) break;
    parameters[header.substr(at, equals - at)] = header.substr(equals + 2, close - equals - 2);
    at = header.find_first_not_of(", ", close + 1);
  }
  return parameters;
}

// The URL up to its query (scheme lower-cased: either case reaches the same
// server), and the query's "name=value" pieces sorted.
inline std::pair<std::string, std::vector<std::string>> UrlAndQuery(const std::string& url) {
  const std::size_t question = url.find('?');
  std::vector<std::string> pieces;
  if (question != std::string::npos) {
    std::size_t start = question + 1;
    while (start <= url.size()) {
      std::size_t end = url.find('&', start);
      if (end == std::string::npos) end = url.size();
      if (end > start) pieces.push_back(url.substr(start, end - start));
      start = end + 1;
    }
  }
  std::sort(pieces.begin(), pieces.end());
  std::string address = url.substr(0, question);
  const std::size_t scheme_end = address.find("://");
  for (std::size_t i = 0; i < scheme_end && i < address.size(); ++i)
    address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
  return {address, pieces};
}

}  // namespace vt::test
