#pragma once
// The servers signed requests may go to. The user's OAuth token is only
// ever sent to these; a URL for any other host is fetched unsigned.
// Thread rules: Set and Allows may be called from any thread at once.
#include <mutex>
#include <string>
#include <vector>

class SignedHosts {
 public:
  // `list`: comma-separated "host" or "host:port" entries; blanks ignored.
  void Set(const std::string& list);
  // True when the URL is http(s) and its host, or host:port, is listed.
  // A "host" entry stands for the scheme's default port only.
  bool Allows(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;  // lower case, always "host:port"
};
