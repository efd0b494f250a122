#pragma once
// Serving a custom scheme: the engine asks a registered SchemeHandlerFactory
// for a ResourceHandler per request, then drives it in this order:
//   ProcessRequest -> (callback->Continue) -> GetResponseHeaders ->
//   ReadResponse ... until it answers false -> handler dropped
// or Cancel at any point. Thread rules: factories and handlers are called on
// the engine's input-output thread (a worker thread in both backends), never
// on the user-interface thread; a handler is used by one request only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform::engine {

class Browser;
class Frame;

struct Request {
  std::string url;  // full URL as the page asked for it
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  std::string body;  // request body (synchronous data-service calls)
};

struct Response {
  int status = 200;
  std::string status_text = "OK";
  std::string mime_type;
  std::map<std::string, std::string> headers;
};

// Lets a handler say "headers ready" / "more data ready" later; calling it
// from the same call is fine too.
class ResourceCallback {
 public:
  virtual ~ResourceCallback() = default;
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class ResourceHandler {
 public:
  virtual ~ResourceHandler() = default;
  // Starts the request; true means "handled" (call callback->Continue when
  // the headers are ready), false fails the request.
  virtual bool ProcessRequest(const Request& request, std::shared_ptr<ResourceCallback> callback) = 0;
  // response_length -1 means "unknown, read until ReadResponse says stop".
  virtual void GetResponseHeaders(Response& response, std::int64_t& response_length, std::string& redirect_url) = 0;
  // Copies up to bytes_to_read bytes. true while data came; false at the
  // end, or after callback->Cancel() to abort the request.
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                            std::shared_ptr<ResourceCallback> callback) = 0;
  virtual bool CanGetCookie() { return true; }
  virtual bool CanSetCookie() { return true; }
  virtual void Cancel() = 0;
};

class SchemeHandlerFactory {
 public:
  virtual ~SchemeHandlerFactory() = default;
  // browser and frame may be null (requests not tied to a page). Returning
  // null fails the request.
  virtual std::shared_ptr<ResourceHandler> Create(Browser* browser, Frame* frame, const std::string& scheme_name,
                                                  const Request& request) = 0;
};

}  // namespace platform::engine
