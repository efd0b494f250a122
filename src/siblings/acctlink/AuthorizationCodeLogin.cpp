/*
 * Runs one login from settings to token. Run checks the settings and answers at once from a canned
 * answer if there is one. Otherwise it generates the PKCE secrets, opens a loopback listener,
 * sends the browser to the address that AuthorizationAddress builds, waits for the redirect and
 * hands the code to TokenExchange. One deadline, fixed before the browser opens, bounds both the
 * wait and the exchange. Each early return goes through the end lambda, which writes the reason
 * and gives back the outcome.
 */
#include "siblings/acctlink/AuthorizationCodeLogin.h"

#include <algorithm>
#include <chrono>

#include "siblings/acctlink/BrowserOpener.h"
#include "siblings/acctlink/LoopbackRedirectListener.h"
#include "siblings/acctlink/PkceSecrets.h"
#include "siblings/acctlink/TokenExchange.h"

namespace {

// Leaves only the RFC 3986 unreserved characters as they are. Every other byte becomes '%' and two
// uppercase hex digits, so a blank gives "%20" and a two-byte UTF-8 character gives two escapes.
std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string AuthorizationCodeLogin::AuthorizationAddress(const AcctlinkSettings& settings, const std::string& client_id,
                                                         const std::string& redirect_uri, const std::string& challenge,
                                                         const std::string& state) {
  std::string address = settings.authorize_url;
  // An authorize_url that already carries a query gets the parameters appended with '&' instead of
  // a second '?'.
  address += address.find('?') == std::string::npos ? '?' : '&';
  address += "response_type=code&client_id=" + PercentEncode(client_id) +
             "&redirect_uri=" + PercentEncode(redirect_uri) + "&code_challenge=" + PercentEncode(challenge) +
             "&code_challenge_method=S256&state=" + PercentEncode(state);
  // scope is sent only when set. The challenge method is fixed to S256 to match
  // PkceSecrets::ChallengeOf.
  if (!settings.scope.empty()) address += "&scope=" + PercentEncode(settings.scope);
  return address;
}

LoginOutcome AuthorizationCodeLogin::Run(const AcctlinkSettings& settings, const std::string& app_id,
                                         LoginResult* result, std::string* error) {
  auto end = [error](LoginOutcome outcome, const std::string& why) {
    if (error) *error = why;
    return outcome;
  };
  if (std::string reason = settings.NotConfiguredReason(); !reason.empty()) {
    return end(LoginOutcome::kNotConfigured, reason);
  }
  // Checked before the https and client-id tests, so a canned setup needs neither endpoints nor a
  // client id.
  if (settings.canned_answer) {
    if (!settings.canned_answer->signed_in) return end(LoginOutcome::kRefused, "the canned answer is a refusal");
    // An empty canned appId falls back to the caller's app_id.
    if (result) {
      *result = LoginResult{settings.canned_answer->app_id.empty() ? app_id : settings.canned_answer->app_id,
                            settings.canned_answer->token};
    }
    return LoginOutcome::kSignedIn;
  }
  if (settings.authorize_url.rfind("https://", 0) != 0) {
    return end(LoginOutcome::kFailed, "the authorization endpoint is not https");
  }
  if (settings.token_url.rfind("https://", 0) != 0)
    return end(LoginOutcome::kFailed, "the token endpoint is not https");
  // The caller's app_id stands in for a missing client_id; if both are empty, the login ends here.
  const std::string client_id = settings.client_id.empty() ? app_id : settings.client_id;
  if (client_id.empty()) return end(LoginOutcome::kFailed, "no client id");

  std::optional<PkceSecrets> secrets = PkceSecrets::Generate();
  if (!secrets) return end(LoginOutcome::kFailed, "no random source");
  // The listener must be open before the address is built, because its port is part of the
  // redirect URI.
  LoopbackRedirectListener listener;
  if (!listener.ok()) return end(LoginOutcome::kFailed, "cannot listen on the loopback address");
  // Set before the browser starts, so the user's time to sign in counts against timeout_ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeout_ms);

  std::string open_error;
  std::string address =
      AuthorizationAddress(settings, client_id, listener.RedirectUri(), secrets->challenge, secrets->state);
  if (!BrowserOpener::Open(settings.opener, address, &open_error)) return end(LoginOutcome::kFailed, open_error);

  auto redirect = listener.WaitForRedirect(secrets->state, deadline);
  if (!redirect) return end(LoginOutcome::kTimedOut, "no answer from the browser in time");
  // An error parameter wins even when a code is present too, and only its first 64 characters
  // reach the message.
  if (auto refusal = redirect->find("error"); refusal != redirect->end()) {
    return end(LoginOutcome::kRefused, "the provider refused the login: " + refusal->second.substr(0, 64));
  }
  auto code = redirect->find("code");
  if (code == redirect->end() || code->second.empty())
    return end(LoginOutcome::kFailed, "the redirect carries no code");

  // The exchange gets what is left of the login's time, so the login as a
  // whole keeps its time-out.
  const auto left_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // Example: with timeout_ms 300000 and 299500 ms spent in the browser, 500 ms are left, which is
  // the most the exchange may take.
  if (left_ms <= 0) return end(LoginOutcome::kTimedOut, "no time left for the token exchange");
  TokenRequest request;
  request.token_url = settings.token_url;
  request.code = code->second;
  request.redirect_uri = listener.RedirectUri();
  request.client_id = client_id;
  request.code_verifier = secrets->verifier;
  request.extra_ca_file = settings.extra_ca_file;
  request.timeout_ms = std::min<long>(request.timeout_ms, static_cast<long>(left_ms));
  bool timed_out = false;
  // Exchange writes its own reason into error. Only the time-out flag decides between kTimedOut
  // and kFailed.
  std::optional<TokenAnswer> answer = TokenExchange::Exchange(request, error, &timed_out);
  if (!answer) return timed_out ? LoginOutcome::kTimedOut : LoginOutcome::kFailed;
  // The provider's app_id, when it sends one, replaces the caller's.
  if (result) *result = LoginResult{answer->app_id.empty() ? app_id : answer->app_id, answer->access_token};
  return LoginOutcome::kSignedIn;
}
