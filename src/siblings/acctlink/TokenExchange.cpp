/*
 * Exchanges an authorization code for an access token with one HTTPS POST through libcurl.
 * Exchange builds the form-encoded body, limits the transfer to https and verifies both peer and
 * host. It can also add a CA bundle beside the system's, and it caps both the time and the size of
 * the answer. A 200 answer goes to ParseAnswer, which reads it with the guarded JSON reader and
 * requires a non-empty access_token.
 */
#include "siblings/acctlink/TokenExchange.h"

#include <curl/curl.h>
#include <json/value.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "core/OutsideJson.h"

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  // Returning less than size * count makes libcurl stop with a write error, so an answer over
  // kMaxAnswerBytes fails the exchange instead of growing body.
  if (body->size() + size * count > TokenExchange::kMaxAnswerBytes) return 0;
  body->append(data, size * count);
  return size * count;
}

// Runs once libcurl's own CA settings are in the context, so the extra
// bundle is added to the system's rather than put in their place.
CURLcode AddExtraCa(CURL*, void* ssl_context, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  // A bundle that cannot be loaded fails the handshake, so a configured extra_ca_file is never
  // silently skipped.
  if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

std::string FormField(CURL* curl, const char* name, const std::string& value) {
  char* escaped = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
  // If curl_easy_escape returns null, the field is sent with an empty value.
  std::string field = std::string(name) + "=" + (escaped ? escaped : "");
  curl_free(escaped);
  return field;
}

}  // namespace

std::optional<TokenAnswer> TokenExchange::ParseAnswer(std::string_view body, std::string* error) {
  OutsideJsonLimits limits;
  limits.max_bytes = kMaxAnswerBytes;
  limits.max_depth = 16;
  std::string why;
  std::optional<Json::Value> root = OutsideJson::ParseObject(body, &why, limits);
  if (!root) {
    if (error) *error = "token answer refused: " + why;
    return std::nullopt;
  }
  const Json::Value& token = (*root)["access_token"];
  if (!token.isString() || token.asString().empty()) {
    if (error) *error = "token answer has no access_token";
    return std::nullopt;
  }
  TokenAnswer answer;
  answer.access_token = token.asString();
  // app_id is optional. A missing or non-string one stays empty, and Run then uses the caller's.
  if ((*root)["app_id"].isString()) answer.app_id = (*root)["app_id"].asString();
  return answer;
}

std::optional<TokenAnswer> TokenExchange::Exchange(const TokenRequest& request, std::string* error, bool* timed_out) {
  if (timed_out) *timed_out = false;
  auto fail = [error](const std::string& why) -> std::optional<TokenAnswer> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (request.token_url.rfind("https://", 0) != 0) return fail("the token endpoint is not https");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("no HTTP client");
  CURL* handle = curl.get();
  // Every value is escaped, so a code that holds '&' or '=' cannot split into extra fields.
  std::string form = FormField(handle, "grant_type", "authorization_code") + "&" +
                     FormField(handle, "code", request.code) + "&" +
                     FormField(handle, "redirect_uri", request.redirect_uri) + "&" +
                     FormField(handle, "client_id", request.client_id) + "&" +
                     FormField(handle, "code_verifier", request.code_verifier);
  std::string body;
  // A local copy whose address goes to AddExtraCa, so it must live until curl_easy_perform
  // returns.
  std::string ca_file = request.extra_ca_file;
  curl_easy_setopt(handle, CURLOPT_URL, request.token_url.c_str());
  // libcurl itself also refuses any scheme but https.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  // CURLOPT_POSTFIELDS keeps only the pointer, so form must stay alive through the perform call.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  // The time-out works without signals, so the exchange can run on any thread of the host program.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &ca_file);
  }
  struct curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  CURLcode code = curl_easy_perform(handle);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    // Only libcurl's own time-out counts as a time-out. Any other failure, the size cap included,
    // is a plain failure.
    if (timed_out) *timed_out = code == CURLE_OPERATION_TIMEDOUT;
    return fail(std::string("token request failed: ") + curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Any status but 200 fails without quoting the body, so nothing the endpoint sent reaches the
  // message.
  if (status != 200) return fail("token endpoint answered " + std::to_string(status));

  return ParseAnswer(body, error);
}
