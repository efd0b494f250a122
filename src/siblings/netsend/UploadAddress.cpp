#include "siblings/netsend/UploadAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

bool UploadAddress::Accepted(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool accepted = false;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string scheme_text = Lower(scheme);
    const std::string host_text = Lower(host);
    accepted =
        scheme_text == "https" ||
        (scheme_text == "http" && (host_text == "127.0.0.1" || host_text == "[::1]" || host_text == "localhost"));
  }
  // Freed on every path; a part that was never fetched is still null here, which curl_free
  // accepts.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return accepted;
}
