#include "support/TransferTestServer.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <optional>

namespace vt::test {

namespace {

// Casts through unsigned char so bytes above 127 never reach tolower as negative values. Record
// stores header names in this form, which is what makes header lookups case-insensitive.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string PercentEncode(const std::string& text) {
  // Upper-case hex digits, so each escaped byte is written as %XX with capitals.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Keeps only the RFC 3986 unreserved characters and escapes every other byte. A space becomes
    // "%20" and "/" becomes "%2F", as the OAuth signature base string requires.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(const std::string& text) {
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  // GLib rejects some escape sequences and returns NULL; the raw text is then used unchanged.
  if (decoded == nullptr) return text;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

// "OAuth a="1", b="2"" as decoded name/value pairs.
std::vector<std::pair<std::string, std::string>> OAuthHeaderParameters(const std::string& header) {
  std::vector<std::pair<std::string, std::string>> parameters;
  if (header.rfind("OAuth ", 0) != 0) return parameters;
  // Parsing starts after the 6-character "OAuth " prefix. For `OAuth a="1", b="2"` the first name
  // runs from 6 up to `="` at 7 and its value ends at the quote at 10. Skipping ", " then lands on
  // 'b' at 13.
  std::size_t at = header.find_first_not_of(' ', 6);
  while (at != std::string::npos && at < header.size()) {
    const auto equals = header.find("=\"", at);
    // A missing `="` or closing quote ends the parse and keeps the pairs found so far.
    if (equals == std::string::npos) break;
    const auto close = header.find('"', equals + 2);
    if (close == std::string::npos) break;
    parameters.emplace_back(PercentDecode(header.substr(at, equals - at)),
                            PercentDecode(header.substr(equals + 2, close - equals - 2)));
    at = header.find_first_not_of(", ", close + 1);
  }
  return parameters;
}

std::string HmacSha1Base64(const std::string& key, const std::string& text) {
  GHmac* hmac = g_hmac_new(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(hmac, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  // A SHA-1 HMAC is 20 bytes, which base64 turns into a 28-character string.
  guint8 digest[20];
  gsize length = sizeof digest;
  g_hmac_get_digest(hmac, digest, &length);
  g_hmac_unref(hmac);
  gchar* encoded = g_base64_encode(digest, length);
  std::string out(encoded);
  g_free(encoded);
  return out;
}

GBytes* BytesOf(const std::shared_ptr<const std::string>& body, std::size_t offset, std::size_t length) {
  // The GBytes points into the shared string without copying it. A heap copy of the shared_ptr
  // travels as user data and is deleted by the free function. The string therefore outlives every
  // slice, even if serveFile replaces the route. Callers must keep offset plus length within the
  // body.
  auto* keep = new std::shared_ptr<const std::string>(body);
  return g_bytes_new_with_free_func(
      body->data() + offset, length,
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
}

// Parses "bytes=FIRST-" or "bytes=FIRST-LAST"; false for anything else.
bool ParseRange(const std::string& value, long long& first, long long& last) {
  // Multi-range requests such as "bytes=0-1,5-6" and suffix forms such as "bytes=-500" (dash at 0)
  // are rejected, and the full body is served instead.
  if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return false;
  const std::string spec = value.substr(6);
  const auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  first = std::atoll(spec.substr(0, dash).c_str());
  // "bytes=100-" gives first 100 and last -1, meaning open-ended. "bytes=100-199" gives 100 and
  // 199.
  last = dash + 1 < spec.size() ? std::atoll(spec.substr(dash + 1).c_str()) : -1;
  return true;
}

}  // namespace

std::string ServedRequest::header(const std::string& name) const {
  // Record stores names lower-cased, so lower-casing the lookup name matches any spelling. A
  // missing header gives an empty string.
  const auto found = headers.find(Lower(name));
  return found == headers.end() ? std::string() : found->second;
}

TransferTestServer::TransferTestServer(Scheme scheme, const std::string& certificate_names) : scheme_(scheme) {
  GTlsCertificate* certificate = nullptr;
  // For HTTPS the TLS material goes into a fresh temporary folder. Any failure returns before the
  // thread starts, so the destructor only removes that folder.
  if (scheme_ == Scheme::kHttps) {
    gchar* folder = g_dir_make_tmp("transfer-tls-XXXXXX", nullptr);
    if (folder == nullptr) return;
    tls_folder_ = folder;
    g_free(folder);
    tls_ = std::make_unique<TransferTestServerTls>(tls_folder_, certificate_names);
    if (!tls_->ok()) return;
    GError* error = nullptr;
    certificate = g_tls_certificate_new_from_files(tls_->certificateFile().c_str(), tls_->keyFile().c_str(), &error);
    if (certificate == nullptr) {
      std::fprintf(stderr, "TransferTestServer: %s\n", error->message);
      g_error_free(error);
      return;
    }
  }
  // These locals are captured by reference. They stay valid because the constructor waits for
  // `started` before returning.
  std::mutex ready_mutex;
  std::condition_variable ready;
  bool started = false;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // The certificate is captured by value. The constructor drops its own reference only after the
  // wait below, by which time the thread has created the server from it.
  thread_ = std::thread([&, certificate] {
    // Making context_ the thread default means the server's sources attach to this loop rather
    // than to the global one.
    g_main_context_push_thread_default(context_);
    server_ = certificate != nullptr ? soup_server_new("tls-certificate", certificate, nullptr)
                                     : soup_server_new(nullptr, nullptr);
    // The early handler runs once the headers are read and before the body is, which lets
    // ServeEarly take the connection over mid-upload.
    soup_server_add_early_handler(server_, nullptr, &TransferTestServer::OnEarlyRequest, this, nullptr);
    soup_server_add_handler(server_, nullptr, &TransferTestServer::OnRequest, this, nullptr);
    GError* error = nullptr;
    const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                              (certificate != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0));
    int port = 0;
    if (soup_server_listen_local(server_, 0, options, &error)) {
      GSList* uris = soup_server_get_uris(server_);
      // The port stays 0 when listening fails, so url() gives an unusable address rather than
      // blocking.
      if (uris != nullptr) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    } else {
      std::fprintf(stderr, "TransferTestServer: %s\n", error->message);
      g_error_free(error);
    }
    {
      // Notified under the lock: the constructor's condition variable goes
      // away as soon as it sees `started`.
      std::lock_guard<std::mutex> lock(ready_mutex);
      port_ = port;
      started = true;
      ready.notify_all();
    }
    // Runs until the destructor's idle source quits it. After that the server is torn down on the
    // same thread that created it.
    g_main_loop_run(loop_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
    server_ = nullptr;
    // Let the closed connections' sources finish before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  std::unique_lock<std::mutex> lock(ready_mutex);
  ready.wait(lock, [&] { return started; });
  // Unreferenced only after the wait, once the thread has finished using it to build the server.
  if (certificate != nullptr) g_object_unref(certificate);
}

TransferTestServer::~TransferTestServer() {
  if (thread_.joinable()) {
    // Quit from inside the loop: a quit before the thread reached
    // g_main_loop_run would be lost and the join would wait forever.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  // The loop and context are released only after the join, because the thread uses both until it
  // ends.
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (!tls_folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(tls_folder_, error);
  }
  if (context_ != nullptr) g_main_context_unref(context_);
}

std::string TransferTestServer::url(const std::string& path, const std::string& host) const {
  return std::string(scheme_ == Scheme::kHttps ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
}

std::filesystem::path TransferTestServer::caFile() const { return tls_ ? tls_->caFile() : std::filesystem::path(); }

void TransferTestServer::serveFile(const std::string& path, std::string body, FileOptions options) {
  // Wraps the body in a shared string so that response slices made by BytesOf can outlive the
  // route entry.
  serveFile(path, std::make_shared<const std::string>(std::move(body)), std::move(options));
}

void TransferTestServer::serveFile(const std::string& path, std::shared_ptr<const std::string> body,
                                   FileOptions options) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier file at the same path. Responses already being sent keep the old body
  // through their own shared_ptr.
  files_[path] = File{std::move(body), std::move(options)};
}

void TransferTestServer::redirect(const std::string& from, const std::string& to, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  redirects_[from] = {to, status};
}

void TransferTestServer::acceptUploads(const std::string& path, int status, std::string response_body) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploads_[path] = Upload{status, std::move(response_body)};
}

void TransferTestServer::resetUploads(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // ServeEarly checks this set before the body is read, so a path listed here is reset even if
  // other routes also name it.
  reset_uploads_.insert(path);
}

void TransferTestServer::keepUploadBytes(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Decides whether Record copies each multipart part's bytes or keeps only its size.
  keep_upload_bytes_ = keep;
}

void TransferTestServer::setOAuthSecrets(const std::string& consumer_secret, const std::string& token_secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  // These form the HMAC key in CheckSignature, each percent-encoded and joined by '&'.
  consumer_secret_ = consumer_secret;
  token_secret_ = token_secret;
}

std::vector<ServedRequest> TransferTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the test can inspect the list while the server thread keeps appending.
  return requests_;
}

void TransferTestServer::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void TransferTestServer::OnRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* self) {
  // The `this` pointer passed at registration comes back as `self`, so the handler runs on this
  // object.
  static_cast<TransferTestServer*>(self)->Serve(message);
}

void TransferTestServer::OnEarlyRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* self) {
  static_cast<TransferTestServer*>(self)->ServeEarly(message);
}

// Runs on the server thread and holds mutex_ only to read keep_upload_bytes_. The caller appends
// the result to requests_.
ServedRequest TransferTestServer::Record(SoupServerMessage* message, bool with_body) {
  ServedRequest request;
  request.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  request.path = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) request.query = query;
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* name, const char* value, gpointer data) {
        (*static_cast<std::map<std::string, std::string>*>(data))[Lower(name)] = value;
      },
      &request.headers);
  if (with_body) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    // The flattened body gives body_size even when the request is not multipart. In that case no
    // parts are recorded.
    GBytes* bytes = soup_message_body_flatten(body);
    request.body_size = g_bytes_get_size(bytes);
    bool keep_bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      keep_bytes = keep_upload_bytes_;
    }
    // Non-multipart requests get NULL from libsoup here, and the loop below is skipped.
    SoupMultipart* multipart = soup_multipart_new_from_message(soup_server_message_get_request_headers(message), bytes);
    if (multipart != nullptr) {
      for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
        SoupMessageHeaders* part_headers = nullptr;
        GBytes* part_body = nullptr;
        // A part that cannot be read is skipped, so part indices may not match parts.size().
        if (!soup_multipart_get_part(multipart, i, &part_headers, &part_body)) continue;
        ReceivedPart part;
        char* disposition = nullptr;
        GHashTable* parameters = nullptr;
        if (soup_message_headers_get_content_disposition(part_headers, &disposition, &parameters)) {
          if (auto* name = static_cast<const char*>(g_hash_table_lookup(parameters, "name"))) part.field_name = name;
          if (auto* file = static_cast<const char*>(g_hash_table_lookup(parameters, "filename"))) part.file_name = file;
          g_free(disposition);
          g_hash_table_destroy(parameters);
        }
        if (const char* type = soup_message_headers_get_content_type(part_headers, nullptr)) part.content_type = type;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(part_body, &size));
        part.size = size;
        // The size is always recorded, while the bytes are copied only when keepUploadBytes(true)
        // was set.
        if (keep_bytes) part.bytes.assign(data, size);
        request.parts.push_back(std::move(part));
      }
      soup_multipart_free(multipart);
    }
    g_bytes_unref(bytes);
  }
  // Every recorded request, including reset uploads, carries the outcome of the signature check.
  request.signature = CheckSignature(request);
  return request;
}

// Checks OAuth 1.0 HMAC-SHA1 signatures. A request with no Authorization header is kAbsent. A
// header missing a nonce, timestamp, signature or the HMAC-SHA1 method is kInvalid. Otherwise the
// base string is rebuilt from the header parameters (excluding signature and realm) plus the query
// pairs, and its HMAC is compared with the given signature.
SignatureCheck TransferTestServer::CheckSignature(const ServedRequest& request) const {
  const std::string header = request.header("Authorization");
  if (header.empty()) return SignatureCheck::kAbsent;
  std::string given_signature;
  std::vector<std::pair<std::string, std::string>> parameters;
  bool has_nonce = false, has_timestamp = false, hmac = false;
  for (auto& [name, value] : OAuthHeaderParameters(header)) {
    if (name == "oauth_signature") {
      given_signature = value;
    } else if (name != "realm") {
      has_nonce |= name == "oauth_nonce" && !value.empty();
      has_timestamp |= name == "oauth_timestamp" && !value.empty();
      hmac |= name == "oauth_signature_method" && value == "HMAC-SHA1";
      parameters.emplace_back(name, value);
    }
  }
  if (given_signature.empty() || !has_nonce || !has_timestamp || !hmac) return SignatureCheck::kInvalid;
  std::size_t at = 0;
  // Allowing `at` to equal the size and stepping past each '&' ends the loop after the last pair.
  // For "a=1&&b" the empty middle pair is skipped and "b" gets an empty value.
  while (!request.query.empty() && at <= request.query.size()) {
    std::size_t end = request.query.find('&', at);
    if (end == std::string::npos) end = request.query.size();
    const std::string pair = request.query.substr(at, end - at);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      parameters.emplace_back(PercentDecode(pair.substr(0, equals)),
                              equals == std::string::npos ? std::string() : PercentDecode(pair.substr(equals + 1)));
    }
    at = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : parameters) encoded.emplace_back(PercentEncode(name), PercentEncode(value));
  // Pairs compare by encoded name and then by value, giving the sorted order that the normalised
  // parameter string needs.
  std::sort(encoded.begin(), encoded.end());
  std::string normalised;
  for (const auto& [name, value] : encoded) normalised += (normalised.empty() ? "" : "&") + name + "=" + value;
  const std::string scheme = scheme_ == Scheme::kHttps ? "https" : "http";
  std::string host = Lower(request.header("Host"));
  const std::string default_port = scheme_ == Scheme::kHttps ? ":443" : ":80";
  // Only the scheme's default port is stripped: "Example.com:80" becomes "example.com" for http,
  // while ":40000" stays in place.
  if (host.size() > default_port.size() &&
      host.compare(host.size() - default_port.size(), default_port.size(), default_port) == 0) {
    host.resize(host.size() - default_port.size());
  }
  const std::string base =
      request.method + "&" + PercentEncode(scheme + "://" + host + request.path) + "&" + PercentEncode(normalised);
  std::string key;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With an empty token secret, the key still ends in '&', for example "cs&".
    key = PercentEncode(consumer_secret_) + "&" + PercentEncode(token_secret_);
  }
  return HmacSha1Base64(key, base) == given_signature ? SignatureCheck::kValid : SignatureCheck::kInvalid;
}

void TransferTestServer::ServeEarly(SoupServerMessage* message) {
  // The early handler fires for every request, but it acts only on paths registered with
  // resetUploads. All others go on to Serve.
  const std::string path = g_uri_get_path(soup_server_message_get_uri(message));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reset_uploads_.count(path) == 0) return;
  }
  // Recorded without a body, because the body has not been read yet.
  ServedRequest recorded = Record(message, false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(recorded));
  }
  // Take the connection over, read a little of the body, then reset it.
  GSocket* socket = soup_server_message_get_socket(message);
  // After stealing the connection, libsoup no longer answers this message; the stream and its
  // closing belong to this code.
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (stream == nullptr) return;
  // A 3-second timeout keeps the blocking read below from stalling the server thread forever when
  // the client sends nothing.
  g_socket_set_timeout(socket, 3);
  // Invite the body first, as a server that accepts and then dies would.
  const char* expect = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Expect");
  if (expect != nullptr && g_ascii_strcasecmp(expect, "100-continue") == 0) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    // The size minus one leaves out the array's terminating NUL.
    g_output_stream_write_all(g_io_stream_get_output_stream(stream), kContinue, sizeof kContinue - 1, nullptr, nullptr,
                              nullptr);
  }
  char buffer[16384];
  // A single read of at most 16384 bytes, whose result is ignored. It only makes sure the client
  // has started sending.
  g_input_stream_read(g_io_stream_get_input_stream(stream), buffer, sizeof buffer, nullptr, nullptr);
  const struct linger abortive = {1, 0};
  // A zero-timeout linger makes the close send a reset instead of an orderly shutdown, so the
  // client sees the connection reset.
  setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

void TransferTestServer::Serve(SoupServerMessage* message) {
  const std::string path = g_uri_get_path(soup_server_message_get_uri(message));
  const std::string method = soup_server_message_get_method(message);
  std::optional<File> file;
  std::optional<std::pair<std::string, int>> redirect;
  std::optional<Upload> upload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = files_.find(path); found != files_.end()) file = found->second;
    if (auto found = redirects_.find(path); found != redirects_.end()) redirect = found->second;
    if (auto found = uploads_.find(path); found != uploads_.end()) upload = found->second;
  }
  // Only POST bodies are flattened and parsed into parts.
  ServedRequest recorded = Record(message, method == "POST");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(recorded);
  }
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
  // Priority: redirect first, then an upload endpoint for POST, then a file for GET or HEAD, and
  // 404 for anything else.
  if (redirect) {
    soup_message_headers_replace(response_headers, "Location", redirect->first.c_str());
    soup_server_message_set_status(message, redirect->second, nullptr);
  } else if (upload && method == "POST") {
    // The body is copied because `upload` is a local that goes away when Serve returns.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, upload->response_body.data(),
                                     upload->response_body.size());
    soup_server_message_set_status(message, upload->status, nullptr);
  } else if (file && (method == "GET" || method == "HEAD")) {
    ServeFile(message, *file);
  } else {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
  }
}

void TransferTestServer::ServeFile(SoupServerMessage* message, const File& file) {
  const FileOptions& options = file.options;
  SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
  const long long size = static_cast<long long>(file.body->size());
  // ETag and Accept-Ranges are set before the branches, so 206 and 416 replies carry them too.
  if (!options.etag.empty()) soup_message_headers_replace(response_headers, "ETag", options.etag.c_str());
  soup_message_headers_replace(response_headers, "Accept-Ranges", "bytes");

  long long first = 0, last = -1;
  const char* range = soup_message_headers_get_one(request_headers, "Range");
  const char* if_range = soup_message_headers_get_one(request_headers, "If-Range");
  // A range is honoured only when it parses and If-Range is absent or exactly equals the ETag.
  // Otherwise the whole body is served, as for a stale validator.
  const bool range_applies = range != nullptr && ParseRange(range, first, last) &&
                             (if_range == nullptr || (!options.etag.empty() && options.etag == if_range));
  if (range_applies) {
    if (first >= size) {
      const std::string unsatisfied = "bytes */" + std::to_string(size);
      soup_message_headers_replace(response_headers, "Content-Range", unsatisfied.c_str());
      soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
      return;
    }
    // For a 1000-byte body, both "bytes=900-" and "bytes=900-5000" become "bytes 900-999/1000"
    // with Content-Length 100.
    if (last < 0 || last >= size) last = size - 1;
    const std::string content_range =
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    soup_message_headers_replace(response_headers, "Content-Range", content_range.c_str());
    soup_message_headers_set_content_length(response_headers, last - first + 1);
    soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    GBytes* bytes = BytesOf(file.body, static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
    return;
  }
  // A range request skips these options. Reset is checked before truncate, and truncate before
  // slow; a negative cut value turns that option off.
  if (options.reset_after_bytes >= 0) return ServeCut(message, file, options.reset_after_bytes, true);
  if (options.truncate_after_bytes >= 0) return ServeCut(message, file, options.truncate_after_bytes, false);
  if (options.slow_chunk_bytes > 0 && options.slow_interval_ms > 0) return ServeSlow(message, file);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // Chunked mode sends no Content-Length, so the client must rely on the closing chunk.
  if (options.chunked) {
    soup_message_headers_set_encoding(response_headers, SOUP_ENCODING_CHUNKED);
  } else {
    soup_message_headers_set_content_length(response_headers, size);
  }
  GBytes* bytes = BytesOf(file.body, 0, file.body->size());
  SoupMessageBody* response_body = soup_server_message_get_response_body(message);
  soup_message_body_append_bytes(response_body, bytes);
  g_bytes_unref(bytes);
  if (options.chunked) soup_message_body_complete(response_body);  // the closing chunk
}

// For a 1000-byte body cut at 300, the head claims Content-Length 1000 and then exactly 300 body
// bytes follow. A cut beyond the body sends it all.
void TransferTestServer::ServeCut(SoupServerMessage* message, const File& file, long long bytes, bool reset) {
  // Written by hand on the taken-over connection: the head promises the
  // whole body, the connection ends after `bytes` of it.
  GSocket* socket = soup_server_message_get_socket(message);
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (stream == nullptr) return;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.body->size()) + "\r\n";
  if (!file.options.etag.empty()) head += "ETag: " + file.options.etag + "\r\n";
  head += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
  head.append(*file.body, 0, static_cast<std::size_t>(std::min<long long>(bytes, file.body->size())));
  GOutputStream* out = g_io_stream_get_output_stream(stream);
  g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
  g_output_stream_flush(out, nullptr, nullptr);
  // Without the reset the close is orderly, so the client sees an early end of stream rather than
  // a reset.
  if (reset) {
    const struct linger abortive = {1, 0};
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

namespace {

// State shared by the slow-send timer and the message's finished signal. The timer source owns it
// and frees it in its destroy notify.
struct SlowBody {
  SoupServerMessage* message;
  std::shared_ptr<const std::string> body;
  std::size_t chunk_bytes;
  std::size_t sent = 0;
  bool finished = false;
};

}  // namespace

void TransferTestServer::ServeSlow(SoupServerMessage* message, const File& file) {
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
  // Content-Length is the full size, although the body arrives in pieces on each timer tick.
  soup_message_headers_set_content_length(response_headers, static_cast<goffset>(file.body->size()));
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // For a 10-byte body with 4-byte chunks, the ticks send 4, 4 and then 2 bytes, and the last tick
  // completes the body.
  auto* slow = new SlowBody{message, file.body, file.options.slow_chunk_bytes};
  // The extra reference keeps the message alive until the timer's destroy notify drops it.
  g_object_ref(message);
  // A client that goes away ends the sending.
  g_signal_connect_swapped(message, "finished", G_CALLBACK(+[](SlowBody* body) { body->finished = true; }), slow);
  // Pausing keeps libsoup from finishing the response with an empty body before the first chunk
  // arrives.
  soup_server_message_pause(message);
  GSource* timer = g_timeout_source_new(static_cast<guint>(file.options.slow_interval_ms));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* slow = static_cast<SlowBody*>(data);
        // Stops the timer once the message is finished, for example when the client left. Removing
        // the source runs the destroy notify.
        if (slow->finished) return G_SOURCE_REMOVE;
        const std::size_t length = std::min(slow->chunk_bytes, slow->body->size() - slow->sent);
        SoupMessageBody* body = soup_server_message_get_response_body(slow->message);
        GBytes* bytes = BytesOf(slow->body, slow->sent, length);
        soup_message_body_append_bytes(body, bytes);
        g_bytes_unref(bytes);
        slow->sent += length;
        if (slow->sent == slow->body->size()) soup_message_body_complete(body);
        // Each tick unpauses the message so libsoup writes the chunk just appended.
        soup_server_message_unpause(slow->message);
        return slow->sent == slow->body->size() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      slow,
      [](gpointer data) {
        auto* slow = static_cast<SlowBody*>(data);
        // The handler is disconnected before the delete, so a later finished signal cannot touch
        // freed memory.
        g_signal_handlers_disconnect_by_data(slow->message, slow);
        g_object_unref(slow->message);
        delete slow;
      });
  // Attached to the server's context, so the timer runs on the server thread alongside libsoup's
  // own work.
  g_source_attach(timer, context_);
  g_source_unref(timer);
}

}  // namespace vt::test
