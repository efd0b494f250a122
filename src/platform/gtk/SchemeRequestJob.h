#pragma once
// Serves one WebKit custom-scheme request from one of our ResourceHandlers.
//
// WebKit asks on the GTK thread and must be answered there; our handlers
// run on an input-output thread. So the job runs the handler on a worker
// (ProcessRequest, waiting for its Continue, GetResponseHeaders), then
// answers WebKit on the GTK thread with the status, type and headers and a
// stream over one end of a socket pair, while the worker keeps reading the
// body from the handler into the other end. WebKit reads the stream on its
// own time; when it drops the stream (the page went away) the worker's
// next write fails and the handler is cancelled.
//
// Thread rules: Start on the GTK thread; the rest happens on the worker
// and, for the answer to WebKit, on the GTK thread via `post_to_gtk`.
// A job keeps itself alive until both sides are done.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/engine/ResourceHandler.h"
#include "platform/gtk/IoWorkerPool.h"

namespace platform::gtk {

class SchemeRequestJob : public std::enable_shared_from_this<SchemeRequestJob> {
 public:
  // Finds the handler on the worker thread; null fails the request.
  using HandlerSource = std::function<std::shared_ptr<engine::ResourceHandler>(const engine::Request&)>;
  using PostToGtk = std::function<void(std::function<void()>)>;

  // `request.url` may differ from WebKit's (a redirected data request
  // carries its original address).
  // `allow_origin`, when given, is the origin the answer is shared with
  // across origins (its "Access-Control-Allow-Origin").
  // With `body_limit_bytes`, the request's body is not read here but on the
  // worker, only once the source has given a handler (the handler source
  // decides who may ask), and a body longer than the limit fails the
  // request unread.
  static void Start(WebKitURISchemeRequest* webkit_request, engine::Request request, HandlerSource source,
                    IoWorkerPool& pool, PostToGtk post_to_gtk, std::string allow_origin = {},
                    std::optional<std::size_t> body_limit_bytes = std::nullopt);

  // The request as WebKit describes it (method, headers and, with
  // `with_body`, the body).
  static engine::Request DescribeRequest(WebKitURISchemeRequest* webkit_request, bool with_body = true);

  ~SchemeRequestJob();

 private:
  class Callback;
  SchemeRequestJob(WebKitURISchemeRequest* webkit_request, engine::Request request, PostToGtk post_to_gtk);
  void Run(const HandlerSource& source);
  // Reads the held body stream into the request; false past the limit.
  bool ReadBody();
  void Fail(int code, const std::string& why);
  void Respond(const engine::Response& response, std::int64_t length, int read_fd);
  void Pump(std::shared_ptr<engine::ResourceHandler> handler, std::shared_ptr<Callback> callback, int write_fd);

  WebKitURISchemeRequest* webkit_request_;  // ref held; touched on the GTK thread only
  engine::Request request_;
  PostToGtk post_to_gtk_;
  std::string allow_origin_;
  std::optional<std::size_t> body_limit_bytes_;
  GInputStream* body_stream_ = nullptr;  // ref held; read on the worker, released on the GTK thread
};

}  // namespace platform::gtk
