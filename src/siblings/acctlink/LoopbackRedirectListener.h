#pragma once
// The redirect end of the login: an HTTP listener on 127.0.0.1 with a port
// the system picks, waiting for the browser to come back to "/callback"
// with this login's state.
//
// Any local account can reach a loopback port, so nothing it sends may hold
// or end the login: connections are served side by side (a silent one
// cannot block the browser's), each has its own time-out, at most
// kMaxConnections are open at once (the oldest goes first), and a request
// for another path, or for "/callback" without this login's state, is
// answered and ignored. Only the right redirect, or the deadline, ends the
// wait.
// Thread rules: one thread uses an object; it closes its sockets when
// destroyed.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class LoopbackRedirectListener {
 public:
  static constexpr int kConnectionTimeoutMs = 10000;
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxRequestHeadBytes = 16384;

  struct Request {
    std::string path;
    std::map<std::string, std::string> query;
  };

  explicit LoopbackRedirectListener(int connection_timeout_ms = kConnectionTimeoutMs);
  ~LoopbackRedirectListener();
  LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
  LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string RedirectUri() const;

  // The decoded query parameters of the first GET "/callback" whose "state"
  // equals `state`; nullopt when `deadline` passes first.
  std::optional<std::map<std::string, std::string>> WaitForRedirect(const std::string& state,
                                                                    std::chrono::steady_clock::time_point deadline);

  // The request line of an HTTP request head ("GET /p?q HTTP/1.1\r\n...")
  // as its path and decoded query; nullopt for anything but a GET request
  // line with an origin-form target.
  static std::optional<Request> ParseRequestHead(std::string_view head);

  // Splits "a=1&b=%20" into decoded pairs ("+" is a blank); a repeated name
  // keeps its first value.
  static std::map<std::string, std::string> ParseQuery(const std::string& query);

 private:
  int socket_ = -1;
  int port_ = 0;
  int connection_timeout_ms_;
};
