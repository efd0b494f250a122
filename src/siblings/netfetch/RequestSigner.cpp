/*
 * Holds OAuth credentials under a mutex and turns them into an Authorization header through
 * request_token of a signing library loaded beside this one. The first AuthorizationFor call finds
 * this library's own file through dladdr, opens the signing library from that folder and resolves
 * the symbol. call_once makes this a single attempt, so a failure leaves every later call
 * returning nullopt.
 */
#include "siblings/netfetch/RequestSigner.h"

#include <dlfcn.h>

#include <filesystem>

namespace {

// Any address inside this library, to ask the loader where it lies.
void LibraryAnchor() {}

}  // namespace

RequestSigner::~RequestSigner() {
  if (library_ != nullptr) dlclose(library_);
}

void RequestSigner::SetCredentials(const std::string& consumer_secret, const std::string& consumer_key,
                                   const std::string& token, const std::string& token_secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  consumer_secret_ = consumer_secret;
  consumer_key_ = consumer_key;
  token_ = token;
  token_secret_ = token_secret;
  // Credentials count as present only when the consumer key is non-empty; the other three may be
  // empty.
  have_credentials_ = !consumer_key.empty();
}

void RequestSigner::ForgetCredentials() {
  std::lock_guard<std::mutex> lock(mutex_);
  consumer_secret_.clear();
  consumer_key_.clear();
  token_.clear();
  token_secret_.clear();
  have_credentials_ = false;
}

oasign_request_fn RequestSigner::LoadedRequestToken() {
  std::call_once(load_once_, [this] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryAnchor), &info) == 0 || info.dli_fname == nullptr) return;
    std::error_code error;
    // canonical resolves symbolic links, so the signing library is taken from the folder where the
    // real file lies.
    const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, error);
    if (error) return;
    const std::filesystem::path signing = self.parent_path() / kSigningLibraryFile;
    library_ = dlopen(signing.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    request_token_ = reinterpret_cast<oasign_request_fn>(dlsym(library_, "request_token"));
  });
  return request_token_;
}

std::optional<std::string> RequestSigner::AuthorizationFor(const std::string& method, const std::string& url) {
  const oasign_request_fn request_token = LoadedRequestToken();
  if (request_token == nullptr) return std::nullopt;
  // The lock is held through the request_token call, so the credential pointers handed to it stay
  // valid and unchanged.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!have_credentials_) return std::nullopt;
  oasign_request request{};
  request.method = method.c_str();
  request.url = url.c_str();
  request.consumer_secret = consumer_secret_.c_str();
  request.consumer_key = consumer_key_.c_str();
  request.token = token_.c_str();
  request.token_secret = token_secret_.c_str();
  const char* header = request_token(&request);
  if (header == nullptr) return std::nullopt;
  return std::string(header);
}
