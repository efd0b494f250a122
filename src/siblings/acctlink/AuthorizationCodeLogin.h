#pragma once
// One external-account login: the OAuth 2.0 authorization-code flow with
// PKCE in the user's browser. The authorization address goes to the
// browser; the provider sends the browser back to our loopback listener
// with a code and the state; a redirect whose state is not ours is ignored
// (the listener keeps waiting), one with our state that carries an error
// is the provider's refusal; the code and verifier are exchanged for the
// token over HTTPS. A configured canned answer replaces all of it.
// The whole login, token exchange included, ends within the settings'
// "timeout_ms".
// Thread rules: Run blocks its thread until the login ends.
#include <optional>
#include <string>

#include "siblings/acctlink/AcctlinkSettings.h"

struct LoginResult {
  std::string app_id;
  std::string token;
};

enum class LoginOutcome { kSignedIn, kRefused, kNotConfigured, kTimedOut, kFailed };

class AuthorizationCodeLogin {
 public:
  // `app_id`: the application id the client asked with (the client id when
  // the settings name none). `result` is filled only when signed in;
  // otherwise `error` says why (never with a code, verifier or token in it).
  static LoginOutcome Run(const AcctlinkSettings& settings, const std::string& app_id, LoginResult* result,
                          std::string* error);

  static std::string AuthorizationAddress(const AcctlinkSettings& settings, const std::string& client_id,
                                          const std::string& redirect_uri, const std::string& challenge,
                                          const std::string& state);
};
