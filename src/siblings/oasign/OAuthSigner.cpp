/*
 * Builds OAuth 1.0a HMAC-SHA1 signatures. Create splits the URL by hand, keeps the decoded query
 * and form-body pairs, and fixes the oauth_* protocol pairs with a single nonce and timestamp.
 * BaseString, Signature, AuthorizationHeader and SignedUrl all work from that stored state, so
 * every call hashes again but over the same inputs. Signature depends on BaseString, and
 * BaseString depends on NormalisedParameters, which sorts the encoded pairs.
 */
#include "siblings/oasign/OAuthSigner.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "siblings/oasign/HmacSha1.h"
#include "siblings/oasign/PercentCodec.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct UrlParts {
  std::string scheme;
  std::string host;  // lower case; IPv6 literals keep their brackets
  std::string port;  // empty when not given
  std::string path;
  std::optional<std::string> query;
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
  UrlParts parts;
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  parts.scheme = Lower(url.substr(0, scheme_end));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;

  const std::size_t authority_start = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string::npos) authority_end = url.size();
  std::string authority = url.substr(authority_start, authority_end - authority_start);
  // Uses the last '@', so userinfo that contains '@' is removed whole.
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::size_t port_colon = std::string::npos;
  // In an IPv6 literal the colons inside the brackets are not a port separator, and after ']' only
  // ":port" may follow.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port_colon = close + 1;
    }
  } else {
    port_colon = authority.rfind(':');
  }
  if (port_colon != std::string::npos) {
    parts.port = authority.substr(port_colon + 1);
    authority.erase(port_colon);
    // A trailing colon leaves an empty port, which passes this test and which BaseUri treats as
    // the default.
    if (!std::all_of(parts.port.begin(), parts.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
  }
  parts.host = Lower(authority);
  if (parts.host.empty()) return std::nullopt;

  std::size_t path_end = url.find_first_of("?#", authority_end);
  if (path_end == std::string::npos) path_end = url.size();
  parts.path = url.substr(authority_end, path_end - authority_end);
  if (parts.path.empty()) parts.path = "/";
  // A query exists only when '?' comes before any '#'; "…/p?" gives a query that is present but
  // empty.
  if (path_end < url.size() && url[path_end] == '?') {
    std::size_t query_end = url.find('#', path_end);
    if (query_end == std::string::npos) query_end = url.size();
    parts.query = url.substr(path_end + 1, query_end - path_end - 1);
  }
  return parts;
}

// The port is part of the base string URI only when it is not the scheme's
// default (3.4.1.2).
std::string BaseUri(const UrlParts& parts) {
  const bool default_port = parts.port.empty() || (parts.scheme == "http" && parts.port == "80") ||
                            (parts.scheme == "https" && parts.port == "443");
  std::string uri = parts.scheme + "://" + parts.host;
  if (!default_port) uri += ":" + parts.port;
  return uri + parts.path;
}

// 16 random bytes written as 32 lowercase hex digits; an empty result from a failed RAND_bytes
// makes Create fail.
std::string FreshNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char b : bytes) {
    nonce += kHex[b >> 4];
    nonce += kHex[b & 0x0F];
  }
  return nonce;
}

}  // namespace

std::optional<OAuthSigner> OAuthSigner::Create(const OAuthRequest& request) {
  if (request.method.empty() || request.consumer_key.empty()) return std::nullopt;
  const std::optional<UrlParts> parts = SplitUrl(request.url);
  if (!parts) return std::nullopt;

  OAuthSigner signer;
  signer.method_ = Upper(request.method);
  signer.base_uri_ = BaseUri(*parts);
  // Keeps the original case and userinfo, unlike base_uri_, because SignedUrl returns the caller's
  // URL.
  signer.url_without_fragment_ = request.url.substr(0, request.url.find('#'));
  signer.url_has_query_ = parts->query.has_value();
  signer.consumer_secret_ = request.consumer_secret;
  signer.token_secret_ = request.token_secret;
  signer.realm_ = request.realm;

  // Query pairs first, then form-body pairs, with duplicates kept; their order does not matter
  // because NormalisedParameters sorts them.
  if (parts->query) signer.request_parameters_ = PercentCodec::DecodeFormPairs(*parts->query);
  if (request.form_body) {
    for (auto& pair : PercentCodec::DecodeFormPairs(*request.form_body))
      signer.request_parameters_.push_back(std::move(pair));
  }

  const std::string nonce = request.nonce ? *request.nonce : FreshNonce();
  if (nonce.empty()) return std::nullopt;
  // A timestamp of 0 means the current time in seconds.
  const long long timestamp = request.timestamp != 0 ? request.timestamp : static_cast<long long>(std::time(nullptr));
  Parameters& protocol = signer.protocol_parameters_;
  if (request.callback) protocol.emplace_back("oauth_callback", *request.callback);
  protocol.emplace_back("oauth_consumer_key", request.consumer_key);
  protocol.emplace_back("oauth_nonce", nonce);
  protocol.emplace_back("oauth_signature_method", "HMAC-SHA1");
  protocol.emplace_back("oauth_timestamp", std::to_string(timestamp));
  if (!request.token.empty()) protocol.emplace_back("oauth_token", request.token);
  if (request.verifier) protocol.emplace_back("oauth_verifier", *request.verifier);
  const std::string version = request.version ? *request.version : "1.0";
  if (!version.empty()) protocol.emplace_back("oauth_version", version);
  return signer;
}

std::string OAuthSigner::NormalisedParameters() const {
  // Sorted by encoded name, then encoded value (3.4.1.3.2): plain byte
  // order of the encoded texts.
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(request_parameters_.size() + protocol_parameters_.size());
  for (const Parameters* list : {&request_parameters_, &protocol_parameters_}) {
    for (const auto& [name, value] : *list)
      encoded.emplace_back(PercentCodec::Encode(name), PercentCodec::Encode(value));
  }
  // Pairs compare by name first, then by value, byte by byte: "a=10" sorts before "a=2" because
  // '1' is below '2'.
  std::sort(encoded.begin(), encoded.end());
  std::string joined;
  for (const auto& [name, value] : encoded) {
    if (!joined.empty()) joined += '&';
    joined += name;
    joined += '=';
    joined += value;
  }
  return joined;
}

std::string OAuthSigner::BaseString() const {
  // The method is already upper case; the URI and the joined parameters are encoded once more
  // here, so their '&' and '=' become %26 and %3D.
  return method_ + "&" + PercentCodec::Encode(base_uri_) + "&" + PercentCodec::Encode(NormalisedParameters());
}

std::string OAuthSigner::Signature() const {
  // An empty token secret still leaves the '&', as in "secret&".
  const std::string key = PercentCodec::Encode(consumer_secret_) + "&" + PercentCodec::Encode(token_secret_);
  return HmacSha1::Base64(key, BaseString());
}

std::string OAuthSigner::AuthorizationHeader() const {
  std::string header = "OAuth ";
  if (!realm_.empty()) {
    // The realm is a quoted string of HTTP, not an encoded parameter; quotes
    // and backslashes inside it are escaped so it cannot end early.
    std::string quoted;
    for (char c : realm_) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    header += "realm=\"" + quoted + "\", ";
  }
  // Protocol parameters keep their insertion order here; only the base string needs them sorted.
  // The signature goes last.
  for (const auto& [name, value] : protocol_parameters_) {
    header += PercentCodec::Encode(name) + "=\"" + PercentCodec::Encode(value) + "\", ";
  }
  header += "oauth_signature=\"" + PercentCodec::Encode(Signature()) + "\"";
  return header;
}

std::string OAuthSigner::SignedUrl() const {
  std::string url = url_without_fragment_;
  char separator = url_has_query_ ? '&' : '?';
  // A URL ending in "?" (an empty query) needs no further separator.
  if (url_has_query_ && !url.empty() && url.back() == '?') separator = '\0';
  for (const auto& [name, value] : protocol_parameters_) {
    if (separator) url += separator;
    url += PercentCodec::Encode(name) + "=" + PercentCodec::Encode(value);
    separator = '&';
  }
  // The loop always runs, since the consumer key, nonce, method and timestamp are always present,
  // so '&' is the right joiner for the signature.
  url += "&oauth_signature=" + PercentCodec::Encode(Signature());
  return url;
}
