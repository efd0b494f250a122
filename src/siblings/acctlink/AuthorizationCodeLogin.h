#pragma once
// One external-account login: the OAuth 2.0 authorization-code flow with
// PKCE in the user's browser. The authorization address goes to the
// browser; the provider sends the browser back to our loopback listener
// with a code and the state; a redirect whose state is not ours, or that
// carries an error, ends the login; the code and verifier are exchanged
// for the token over HTTPS. A configured canned answer replaces all of it.
// Thread rules: Run blocks its thread until the login ends.
#include <optional>
#include <string>

#include "siblings/acctlink/AcctlinkSettings.h"

struct LoginResult {
  std::string app_id;
  std::string token;
};

class AuthorizationCodeLogin {
 public:
  // `app_id`: the application id the client asked with (the client id when
  // the settings name none). nullopt when no login came about; `error`
  // then says why (never with a code, verifier or token in it).
  static std::optional<LoginResult> Run(const AcctlinkSettings& settings, const std::string& app_id,
                                        std::string* error);

  static std::string AuthorizationAddress(const AcctlinkSettings& settings, const std::string& client_id,
                                          const std::string& redirect_uri, const std::string& challenge,
                                          const std::string& state);
};
