#pragma once
// OAuth 1.0a signing of one HTTP request with HMAC-SHA1 (RFC 5849 3.4):
// the signature base string, the signature, and the two ways of sending
// them (the Authorization header, or the URL's query).
// The nonce and timestamp are drawn once, when the signer is made, so the
// header, the URL and the base string of one signer always agree.
// Thread rules: a plain value; one signer per request.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct OAuthRequest {
  std::string method;
  std::string url;
  std::optional<std::string> form_body;
  std::string consumer_secret;
  std::string consumer_key;
  std::string token;  // empty: no oauth_token
  std::string token_secret;
  std::optional<std::string> callback;
  std::optional<std::string> verifier;
  std::string realm;                   // empty: none
  std::optional<std::string> nonce;    // nullopt: random
  long long timestamp = 0;             // 0: now
  std::optional<std::string> version;  // nullopt: "1.0"; empty: none
};

class OAuthSigner {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  // Nullopt when the method, URL or consumer key is empty or the URL is not
  // an absolute http(s) URL.
  static std::optional<OAuthSigner> Create(const OAuthRequest& request);

  // RFC 5849 3.4.1.
  std::string BaseString() const;
  // The base64 HMAC-SHA1 of the base string under the encoded consumer
  // secret "&" the encoded token secret.
  std::string Signature() const;
  // "OAuth " and the protocol parameters with the signature (3.5.1).
  std::string AuthorizationHeader() const;
  // The URL with the protocol parameters and the signature appended to its
  // query (3.5.3); the fragment dropped.
  std::string SignedUrl() const;

  // "scheme://host[:port]/path" as 3.4.1.2 normalises it.
  const std::string& BaseStringUri() const { return base_uri_; }

 private:
  OAuthSigner() = default;
  std::string NormalisedParameters() const;

  std::string method_;
  std::string base_uri_;
  std::string url_without_fragment_;
  bool url_has_query_ = false;
  std::string consumer_secret_;
  std::string token_secret_;
  std::string realm_;
  Parameters request_parameters_;   // query and form body, decoded
  Parameters protocol_parameters_;  // oauth_*, decoded, without the signature
};
