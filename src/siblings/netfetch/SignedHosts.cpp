/*
 * Keeps the signed-host list as normalized "host:port" strings and checks a URL against it. Set
 * splits and normalizes the list outside the lock and swaps it in whole. Allows parses the URL
 * with libcurl's URL API, builds the same lower-case "host:port" key (the scheme's default port
 * when none is given) and looks it up under the lock.
 */
#include "siblings/netfetch/SignedHosts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

void SignedHosts::Set(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // The <= lets the text after the last comma be read; " A.example , ,b:80" yields "a.example:443"
  // and "b:80", and the blank entry is dropped.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = Lower(Trim(list.substr(start, comma - start)));
    if (!entry.empty()) {
      // A bare host means the standard HTTPS port: signing is meant for the
      // platform's TLS servers, a plain-HTTP one must be named with its port.
      if (entry.find(':') == std::string::npos) entry += ":443";
      entries.push_back(entry);
    }
    start = comma + 1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(entries);
}

bool SignedHosts::Allows(const std::string& url) const {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  std::string key;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    const std::string scheme_text = Lower(scheme);
    if (scheme_text == "http" || scheme_text == "https") key = Lower(host) + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  if (key.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(entries_.begin(), entries_.end(), key) != entries_.end();
}
