#pragma once
// One request for the meeting's HTTP client and how it ended.
#include <functional>
#include <string>

namespace meeting {

// How a transfer ended: an HTTP reply (any status; the body is judged by the
// reply's reader) or no reply at all, with the reason.
struct HttpOutcome {
  bool replied = false;
  long http_status = 0;
  long content_length = -1;  // from "Content-Length:", -1 when not sent
  std::string body;
  std::string failure;  // why no reply arrived; empty when replied
};

// A body makes the request a POST; so does a token without a body (sent
// with "Content-Length: 0"). Without both it is a plain GET with no extra
// headers.
struct HttpTransfer {
  std::string url;
  std::string body;
  std::string token;        // sent as "openToken: <token>" when non-empty
  std::string header_line;  // one extra header line, sent when non-empty
  // Called exactly once, on the client's worker thread.
  std::function<void(const HttpOutcome&)> on_done;
};

}  // namespace meeting
