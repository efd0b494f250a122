#pragma once
// Signs requests with OAuth 1.0a (HMAC-SHA1) through liboasign.so,
// which is loaded by full path from the folder this library lies in (never
// through the loader's search path), on first use.
// Thread rules: every call may come from any thread at once.
#include <mutex>
#include <optional>
#include <string>

#include "siblings/oasign/oasign.h"

class RequestSigner {
 public:
  static constexpr const char* kSigningLibraryFile = "liboasign.so";

  RequestSigner() = default;
  ~RequestSigner();
  RequestSigner(const RequestSigner&) = delete;
  RequestSigner& operator=(const RequestSigner&) = delete;

  void SetCredentials(const std::string& consumer_secret, const std::string& consumer_key, const std::string& token,
                      const std::string& token_secret);
  void ForgetCredentials();
  // The Authorization header value for a request of `method` ("GET",
  // "POST") to `url` whose body is not signed (none, or a multipart file);
  // nullopt without credentials, without the signing library, or for a URL
  // it refuses.
  std::optional<std::string> AuthorizationFor(const std::string& method, const std::string& url);
  std::optional<std::string> AuthorizationForGet(const std::string& url) { return AuthorizationFor("GET", url); }

 private:
  oasign_request_fn LoadedRequestToken();

  std::mutex mutex_;
  bool have_credentials_ = false;
  std::string consumer_secret_, consumer_key_, token_, token_secret_;
  std::once_flag load_once_;
  void* library_ = nullptr;
  oasign_request_fn request_token_ = nullptr;
};
