/*
 * Serves one WebKit custom-scheme request. Start builds a job that owns itself through a
 * shared_ptr and posts Run to an input-output worker. Run obtains a handler, optionally reads a
 * size-limited body, waits for the handler's Continue, and reads the response headers. Respond
 * then answers WebKit on the GTK thread with a socket-pair stream, while Pump writes the handler's
 * body into the other end. A Callback object shared between the handler and the worker carries the
 * Continue and Cancel signals. Fail ends the request with an error on the GTK thread.
 */
#include "platform/gtk/SchemeRequestJob.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform::gtk {

// The handler's "ready" / "give up" signal; waits happen on the worker.
class SchemeRequestJob::Callback : public engine::ResourceCallback {
 public:
  // Continues are counted rather than flagged, so one that arrives before the worker begins
  // waiting is not lost.
  void Continue() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++continues_;
    cv_.notify_all();
  }
  void Cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    cv_.notify_all();
  }
  // Waits for a Continue beyond `seen`; false when cancelled.
  bool WaitBeyond(int& seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait ends on cancellation, or once the count has passed what the caller last saw.
    cv_.wait(lock, [&] { return cancelled_ || continues_ > seen; });
    // `seen` jumps to the current count, so several Continues that arrived together satisfy only
    // one wait.
    seen = continues_;
    // Cancellation wins even if a Continue also arrived.
    return !cancelled_;
  }
  bool cancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }
  // Pump reads this count to start its waits from the current count, so the Continue that ended
  // Run's wait is not counted again.
  int continues() {
    std::lock_guard<std::mutex> lock(mutex_);
    return continues_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int continues_ = 0;
  bool cancelled_ = false;
};

namespace {

// Loops until every byte is sent, because send may write only part of the buffer, and retries when
// a signal interrupts it. Any other error (for example, a closed peer) returns false.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a reader that went away must not kill the process.
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Advances past the bytes that were written. For example, if 40 of 100 bytes are sent, the
    // next send starts at byte 40 with 60 bytes left.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

SchemeRequestJob::SchemeRequestJob(WebKitURISchemeRequest* webkit_request, engine::Request request,
                                   PostToGtk post_to_gtk)
    : webkit_request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(webkit_request))),
      request_(std::move(request)),
      post_to_gtk_(std::move(post_to_gtk)) {}

// The pointers are copied into the posted closure because the job's own fields are gone once the
// destructor returns.
SchemeRequestJob::~SchemeRequestJob() {
  // The last owner may be the worker: the GObject references are dropped
  // on the GTK thread.
  WebKitURISchemeRequest* webkit_request = webkit_request_;
  GInputStream* body_stream = body_stream_;
  // Nothing needs to be posted when neither reference is held.
  if (!webkit_request && !body_stream) return;
  post_to_gtk_([webkit_request, body_stream] {
    if (body_stream) g_object_unref(body_stream);
    if (webkit_request) g_object_unref(webkit_request);
  });
}

engine::Request SchemeRequestJob::DescribeRequest(WebKitURISchemeRequest* webkit_request, bool with_body) {
  engine::Request request;
  request.url = webkit_uri_scheme_request_get_uri(webkit_request);
  if (const char* method = webkit_uri_scheme_request_get_http_method(webkit_request)) request.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(webkit_request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers[name] = value;
  }
  if (!with_body) return request;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(webkit_request)) {
    // The body of a page request is small and already in memory.
    char buffer[16384];
    // Reads until end of stream. A read error (a negative result) also ends the loop and keeps the
    // bytes read so far.
    for (;;) {
      const gssize got = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (got <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(body);
  }
  return request;
}

// The constructor is private, so the job is built with new rather than make_shared. The shared_ptr
// is still required, because Fail and Respond call shared_from_this.
void SchemeRequestJob::Start(WebKitURISchemeRequest* webkit_request, engine::Request request, HandlerSource source,
                             IoWorkerPool& pool, PostToGtk post_to_gtk, std::string allow_origin,
                             std::optional<std::size_t> body_limit_bytes) {
  std::shared_ptr<SchemeRequestJob> job(
      new SchemeRequestJob(webkit_request, std::move(request), std::move(post_to_gtk)));
  job->allow_origin_ = std::move(allow_origin);
  job->body_limit_bytes_ = body_limit_bytes;
  // Only the stream is taken here; its bytes are read on the worker.
  if (body_limit_bytes) job->body_stream_ = webkit_uri_scheme_request_get_http_body(webkit_request);
  // The source holds the browser and its frame: their last references are
  // dropped on the GTK thread, never on the worker.
  auto held_source = std::make_shared<HandlerSource>(std::move(source));
  // The closure's copy of `job` keeps the job alive for as long as Run takes.
  if (!pool.Post([job, held_source]() mutable {
        job->Run(*held_source);
        // Moving `held_source` into the posted closure means its last reference is dropped on the
        // GTK thread once that closure runs.
        job->post_to_gtk_([gone = std::move(held_source)] {});
      })) {
    // The request is still answered, with an error, when the pool refuses work.
    job->Fail(G_IO_ERROR_CANCELLED, "the engine is shutting down");
  }
}

// A body exactly at the limit passes. With a limit of 1000, reads of 800 and then 300 give 1100,
// so the bytes read so far are discarded and the call fails. A read error ends the body as if the
// stream had ended.
bool SchemeRequestJob::ReadBody() {
  const std::size_t limit = body_limit_bytes_.value_or(0);
  char buffer[16384];
  for (;;) {
    const gssize got = g_input_stream_read(body_stream_, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) return true;
    if (request_.body.size() + static_cast<std::size_t>(got) > limit) {
      request_.body.clear();
      return false;
    }
    request_.body.append(buffer, static_cast<std::size_t>(got));
  }
}

// The error is posted because `webkit_request_` is used only on the GTK thread. The captured
// `self` keeps the job alive until WebKit has been answered.
void SchemeRequestJob::Fail(int code, const std::string& why) {
  auto self = shared_from_this();
  post_to_gtk_([self, code, why] {
    GError* error = g_error_new_literal(G_IO_ERROR, code, why.c_str());
    webkit_uri_scheme_request_finish_error(self->webkit_request_, error);
    g_error_free(error);
  });
}

// The order matters. The source decides on the handler before any body byte is read, and WebKit is
// answered only after the handler's Continue and headers.
void SchemeRequestJob::Run(const HandlerSource& source) {
  std::shared_ptr<engine::ResourceHandler> handler = source ? source(request_) : nullptr;
  // The handler may hold the browser too: released on the GTK thread.
  struct ReleaseOnGtk {
    SchemeRequestJob& job;
    std::shared_ptr<engine::ResourceHandler>& handler;
    ~ReleaseOnGtk() {
      if (handler) job.post_to_gtk_([gone = std::move(handler)] {});
    }
  } release_on_gtk{*this, handler};
  if (!handler) {
    Fail(G_IO_ERROR_NOT_FOUND, "no handler for " + request_.url);
    return;
  }
  if (body_stream_ && !ReadBody()) {
    Fail(G_IO_ERROR_MESSAGE_TOO_LARGE, "request body too large: " + request_.url);
    return;
  }
  auto callback = std::make_shared<Callback>();
  if (!handler->ProcessRequest(request_, callback)) {
    Fail(G_IO_ERROR_FAILED, "request refused: " + request_.url);
    return;
  }
  // Starting from 0 means a Continue the handler gave inside ProcessRequest already satisfies this
  // wait.
  int seen = 0;
  if (!callback->WaitBeyond(seen)) {
    handler->Cancel();
    Fail(G_IO_ERROR_CANCELLED, "request cancelled: " + request_.url);
    return;
  }
  engine::Response response;
  // The length stays -1, which tells WebKit the length is unknown, unless the handler sets it.
  std::int64_t length = -1;
  std::string redirect_url;
  handler->GetResponseHeaders(response, length, redirect_url);
  // This replaces any value the handler gave for that header.
  if (!allow_origin_.empty()) response.headers["Access-Control-Allow-Origin"] = allow_origin_;
  // For a redirect, the status becomes 302 with an empty body, and Pump is skipped. Closing the
  // write end then ends WebKit's stream at once.
  if (!redirect_url.empty()) {
    response.status = 302;
    response.status_text = "Found";
    response.headers["Location"] = redirect_url;
    length = 0;
  }
  int fds[2];
  // The close-on-exec flag keeps both ends out of any child processes started later.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    handler->Cancel();
    Fail(G_IO_ERROR_FAILED, "no stream for " + request_.url);
    return;
  }
  // Each end becomes one-way: WebKit's end only reads, and the worker's end only writes.
  shutdown(fds[0], SHUT_WR);
  shutdown(fds[1], SHUT_RD);
  // Ownership of `fds[0]` passes to the GTK-side stream, which closes it. The worker never closes
  // that end.
  Respond(response, length, fds[0]);
  if (redirect_url.empty()) {
    Pump(handler, callback, fds[1]);
  }
  // Closing the write end signals end of stream to WebKit after the last byte.
  close(fds[1]);
}

// The response and descriptor are captured by value because Run's locals are gone by the time the
// GTK thread runs this.
void SchemeRequestJob::Respond(const engine::Response& response, std::int64_t length, int read_fd) {
  auto self = shared_from_this();
  post_to_gtk_([self, response, length, read_fd] {
    GInputStream* stream = g_unix_input_stream_new(read_fd, TRUE);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                          response.status_text.empty() ? nullptr : response.status_text.c_str());
    if (!response.mime_type.empty()) webkit_uri_scheme_response_set_content_type(answer, response.mime_type.c_str());
    if (!response.headers.empty()) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(self->webkit_request_, answer);
    // Drops the local references after WebKit has been handed the response.
    g_object_unref(answer);
    g_object_unref(stream);
  });
}

// Sends are blocking, so once WebKit stops reading and the socket buffer fills, the handler is
// held back to WebKit's pace.
void SchemeRequestJob::Pump(std::shared_ptr<engine::ResourceHandler> handler, std::shared_ptr<Callback> callback,
                            int write_fd) {
  std::vector<char> buffer(64 * 1024);
  int seen = callback->continues();
  for (;;) {
    int bytes_read = 0;
    const bool more = handler->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), bytes_read, callback);
    // The loop ends when the handler reports no more data, or when it was cancelled during the
    // read.
    if (!more || callback->cancelled()) return;
    if (bytes_read > 0) {
      if (!WriteAll(write_fd, buffer.data(), static_cast<std::size_t>(bytes_read))) {
        handler->Cancel();  // WebKit dropped the stream
        return;
      }
      continue;
    }
    // No data yet: the handler calls Continue when it has some.
    if (!callback->WaitBeyond(seen)) return;
  }
}

}  // namespace platform::gtk
