#pragma once
// The back-channel half of the login: the authorization code and the PKCE
// verifier posted to the token endpoint over HTTPS, with certificate and
// host checks on (an extra CA bundle may be trusted beside the system's).
// Thread rules: Exchange may run on any thread; it blocks until the answer.
#include <optional>
#include <string>
#include <string_view>

struct TokenRequest {
  std::string token_url;
  std::string code;
  std::string redirect_uri;
  std::string client_id;
  std::string code_verifier;
  std::string extra_ca_file;
  long timeout_ms = 30000;
};

struct TokenAnswer {
  std::string access_token;
  std::string app_id;  // "app_id" of the answer; empty when it names none
};

class TokenExchange {
 public:
  static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

  // nullopt on any failure (`error` says why, without the code or token);
  // `timed_out` is set when the failure was the request's time-out.
  static std::optional<TokenAnswer> Exchange(const TokenRequest& request, std::string* error,
                                             bool* timed_out = nullptr);

  // The token endpoint's JSON answer: "access_token" (a non-empty text) and
  // an optional "app_id". The provider's text is outside input: any size,
  // nesting or type ends in nullopt with a reason, never in an exception.
  static std::optional<TokenAnswer> ParseAnswer(std::string_view body, std::string* error);
};
