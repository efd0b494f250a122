// The C entry points of liboasign.so (oasign.h). Each keeps its answer in a
// buffer of its own per thread, so callers on different threads never share
// one and the pointer stays valid until the same function is called again
// on the same thread.
#include "siblings/oasign/oasign.h"

#include <optional>
#include <string>

#include "siblings/oasign/HmacSha1.h"
#include "siblings/oasign/OAuthSigner.h"

namespace {

std::optional<std::string> Optional(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

std::optional<OAuthSigner> SignerFor(const oasign_request* request) {
  if (!request || !request->method || !request->url || !request->consumer_key || !request->consumer_secret)
    return std::nullopt;
  OAuthRequest converted;
  converted.method = request->method;
  converted.url = request->url;
  converted.form_body = Optional(request->form_body);
  converted.consumer_secret = request->consumer_secret;
  converted.consumer_key = request->consumer_key;
  converted.token = Text(request->token);
  converted.token_secret = Text(request->token_secret);
  converted.callback = Optional(request->callback);
  converted.verifier = Optional(request->verifier);
  converted.realm = Text(request->realm);
  converted.nonce = Optional(request->nonce);
  converted.timestamp = request->timestamp;
  converted.version = Optional(request->version);
  return OAuthSigner::Create(converted);
}

// Nothing may escape into a C caller: any failure becomes NULL.
template <typename Produce>
const char* Answer(std::string& buffer, Produce produce) {
  try {
    std::optional<std::string> answer = produce();
    if (!answer) return nullptr;
    buffer = std::move(*answer);
    return buffer.c_str();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

OASIGN_EXPORT const char* sign_hmac_sha1(const char* text, const char* key) {
  thread_local std::string buffer;
  return Answer(buffer, [&]() -> std::optional<std::string> {
    if (!text || !key) return std::nullopt;
    std::string digest = HmacSha1::Base64(key, text);
    if (digest.empty()) return std::nullopt;
    return digest;
  });
}

OASIGN_EXPORT const char* request_token(const oasign_request* request) {
  thread_local std::string buffer;
  return Answer(buffer, [&]() -> std::optional<std::string> {
    auto signer = SignerFor(request);
    if (!signer) return std::nullopt;
    return signer->AuthorizationHeader();
  });
}

OASIGN_EXPORT const char* request_param(const oasign_request* request) {
  thread_local std::string buffer;
  return Answer(buffer, [&]() -> std::optional<std::string> {
    auto signer = SignerFor(request);
    if (!signer) return std::nullopt;
    return signer->SignedUrl();
  });
}

OASIGN_EXPORT const char* oauth_post_file_test(const oasign_request* request) {
  thread_local std::string buffer;
  return Answer(buffer, [&]() -> std::optional<std::string> {
    auto signer = SignerFor(request);
    if (!signer) return std::nullopt;
    return signer->BaseString();
  });
}

}  // extern "C"
