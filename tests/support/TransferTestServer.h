#pragma once
// A loopback HTTP or HTTPS server for transfer tests and benchmarks, on
// libsoup 3, serving on its own thread:
//   - files with Content-Length or chunked bodies, Range (206/416) guarded
//     by If-Range against the file's ETag, redirects, 404 for anything
//     unknown, bodies cut by a reset or a clean close after some bytes, and
//     slow bodies sent a chunk at a time;
//   - multipart/form-data uploads, whose parts it keeps for the test, with
//     a chosen answer, or a reset once the request head arrived;
//   - an OAuth 1.0a (HMAC-SHA1) check of every request that carries an
//     Authorization header, against the secrets the test gives.
// Thread rules: every method may be called from any thread at once.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TransferTestServerTls.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GMainLoop GMainLoop;
typedef struct _GMainContext GMainContext;
typedef struct _GHashTable GHashTable;

namespace vt::test {

// One part of a multipart body.
struct ReceivedPart {
  std::string field_name;
  std::string file_name;
  std::string content_type;
  std::string bytes;  // empty when the server keeps no bytes
  std::size_t size = 0;
};

enum class SignatureCheck { kAbsent, kValid, kInvalid };

struct ServedRequest {
  std::string method;
  std::string path;
  std::string query;                           // as sent, still encoded
  std::map<std::string, std::string> headers;  // names in lower case
  SignatureCheck signature = SignatureCheck::kAbsent;
  std::vector<ReceivedPart> parts;  // of a multipart body
  std::size_t body_size = 0;

  std::string header(const std::string& name) const;
};

// How a file is served.
struct ServedFileOptions {
  std::string etag;                     // sent, and compared with If-Range; none when empty
  bool chunked = false;                 // no Content-Length, chunked encoding
  long long reset_after_bytes = -1;     // full-length head, this many bytes, then a reset
  long long truncate_after_bytes = -1;  // full-length head, this many bytes, then a clean close
  std::size_t slow_chunk_bytes = 0;     // with slow_interval_ms: sent this much at a time
  int slow_interval_ms = 0;
};

class TransferTestServer {
 public:
  enum class Scheme { kHttp, kHttps };

  using FileOptions = ServedFileOptions;

  // `certificate_names`: the HTTPS certificate's subjectAltName entries.
  explicit TransferTestServer(Scheme scheme = Scheme::kHttp,
                              const std::string& certificate_names = TransferTestServerTls::kLoopbackNames);
  ~TransferTestServer();
  TransferTestServer(const TransferTestServer&) = delete;
  TransferTestServer& operator=(const TransferTestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
  // The CA to trust for an HTTPS server (empty path for HTTP).
  std::filesystem::path caFile() const;

  // Serves `body` at `path` (replacing what was there).
  void serveFile(const std::string& path, std::string body, FileOptions options = {});
  void serveFile(const std::string& path, std::shared_ptr<const std::string> body, FileOptions options = {});
  void redirect(const std::string& from, const std::string& to, int status = 302);
  // Takes multipart POSTs at `path` and answers `status` with `response_body`.
  void acceptUploads(const std::string& path, int status = 200, std::string response_body = "{\"ok\":true}");
  // Drops every request to `path` with a reset once its head arrived and
  // some of its body was read.
  void resetUploads(const std::string& path);
  // Whether received file bytes are kept (a benchmark keeps sizes only).
  void keepUploadBytes(bool keep);
  void setOAuthSecrets(const std::string& consumer_secret, const std::string& token_secret);

  std::vector<ServedRequest> requests() const;
  void clearRequests();

 private:
  struct File {
    std::shared_ptr<const std::string> body;
    FileOptions options;
  };
  struct Upload {
    int status;
    std::string response_body;
  };

  void Serve(SoupServerMessage* message);
  void ServeEarly(SoupServerMessage* message);
  void ServeFile(SoupServerMessage* message, const File& file);
  void ServeCut(SoupServerMessage* message, const File& file, long long bytes, bool reset);
  void ServeSlow(SoupServerMessage* message, const File& file);
  ServedRequest Record(SoupServerMessage* message, bool with_body);
  SignatureCheck CheckSignature(const ServedRequest& request) const;

  static void OnRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* self);
  static void OnEarlyRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* self);

  Scheme scheme_;
  std::filesystem::path tls_folder_;
  std::unique_ptr<TransferTestServerTls> tls_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::map<std::string, std::pair<std::string, int>> redirects_;
  std::map<std::string, Upload> uploads_;
  std::set<std::string> reset_uploads_;
  bool keep_upload_bytes_ = true;
  std::string consumer_secret_, token_secret_;
  std::vector<ServedRequest> requests_;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  std::thread thread_;
};

}  // namespace vt::test
