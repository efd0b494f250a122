#pragma once
// The back-channel half of the login: the authorization code and the PKCE
// verifier posted to the token endpoint over HTTPS, with certificate and
// host checks on (an extra CA bundle may be trusted beside the system's).
// Thread rules: Exchange may run on any thread; it blocks until the answer.
#include <optional>
#include <string>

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
  // nullopt on any failure (`error` says why, without the code or token).
  static std::optional<TokenAnswer> Exchange(const TokenRequest& request, std::string* error);
};
