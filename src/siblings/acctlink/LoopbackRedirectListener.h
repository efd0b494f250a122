#pragma once
// The redirect end of the login: an HTTP listener on 127.0.0.1 with a port
// the system picks, waiting for the browser to come back to "/callback".
// Other paths (a browser's icon request) get 404 and the wait goes on.
// Thread rules: one thread uses an object; it closes its socket when
// destroyed.
#include <chrono>
#include <map>
#include <optional>
#include <string>

class LoopbackRedirectListener {
 public:
  LoopbackRedirectListener();
  ~LoopbackRedirectListener();
  LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
  LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

  bool ok() const { return port_ > 0; }
  std::string RedirectUri() const;

  // The decoded query parameters of the first request for "/callback";
  // nullopt when `deadline` passes first.
  std::optional<std::map<std::string, std::string>> WaitForRedirect(std::chrono::steady_clock::time_point deadline);

  // Splits "a=1&b=%20" into decoded pairs ("+" is a blank); a repeated name
  // keeps its first value.
  static std::map<std::string, std::string> ParseQuery(const std::string& query);

 private:
  int socket_ = -1;
  int port_ = 0;
};
