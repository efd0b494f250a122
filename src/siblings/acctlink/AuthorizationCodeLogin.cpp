#include "siblings/acctlink/AuthorizationCodeLogin.h"

#include <openssl/crypto.h>

#include <chrono>

#include "siblings/acctlink/BrowserOpener.h"
#include "siblings/acctlink/LoopbackRedirectListener.h"
#include "siblings/acctlink/PkceSecrets.h"
#include "siblings/acctlink/TokenExchange.h"

namespace {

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

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string AuthorizationCodeLogin::AuthorizationAddress(const AcctlinkSettings& settings, const std::string& client_id,
                                                         const std::string& redirect_uri, const std::string& challenge,
                                                         const std::string& state) {
  std::string address = settings.authorize_url;
  address += address.find('?') == std::string::npos ? '?' : '&';
  address += "response_type=code&client_id=" + PercentEncode(client_id) +
             "&redirect_uri=" + PercentEncode(redirect_uri) + "&code_challenge=" + PercentEncode(challenge) +
             "&code_challenge_method=S256&state=" + PercentEncode(state);
  if (!settings.scope.empty()) address += "&scope=" + PercentEncode(settings.scope);
  return address;
}

std::optional<LoginResult> AuthorizationCodeLogin::Run(const AcctlinkSettings& settings, const std::string& app_id,
                                                       std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<LoginResult> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (settings.canned_answer) {
    if (!settings.canned_answer->signed_in) return fail("the canned answer is a refusal");
    return LoginResult{settings.canned_answer->app_id.empty() ? app_id : settings.canned_answer->app_id,
                       settings.canned_answer->token};
  }
  if (settings.authorize_url.rfind("https://", 0) != 0) return fail("the authorization endpoint is not https");
  if (settings.token_url.rfind("https://", 0) != 0) return fail("the token endpoint is not https");
  const std::string client_id = settings.client_id.empty() ? app_id : settings.client_id;
  if (client_id.empty()) return fail("no client id");

  std::optional<PkceSecrets> secrets = PkceSecrets::Generate();
  if (!secrets) return fail("no random source");
  LoopbackRedirectListener listener;
  if (!listener.ok()) return fail("cannot listen on the loopback address");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeout_ms);

  std::string open_error;
  std::string address =
      AuthorizationAddress(settings, client_id, listener.RedirectUri(), secrets->challenge, secrets->state);
  if (!BrowserOpener::Open(settings.opener, address, &open_error)) return fail(open_error);

  auto redirect = listener.WaitForRedirect(deadline);
  if (!redirect) return fail("no answer from the browser in time");
  auto state = redirect->find("state");
  if (state == redirect->end() || !SameText(state->second, secrets->state)) {
    return fail("the redirect does not carry this login's state");
  }
  if (auto refusal = redirect->find("error"); refusal != redirect->end()) {
    return fail("the provider refused the login: " + refusal->second.substr(0, 64));
  }
  auto code = redirect->find("code");
  if (code == redirect->end() || code->second.empty()) return fail("the redirect carries no code");

  TokenRequest request;
  request.token_url = settings.token_url;
  request.code = code->second;
  request.redirect_uri = listener.RedirectUri();
  request.client_id = client_id;
  request.code_verifier = secrets->verifier;
  request.extra_ca_file = settings.extra_ca_file;
  std::optional<TokenAnswer> answer = TokenExchange::Exchange(request, error);
  if (!answer) return std::nullopt;
  return LoginResult{answer->app_id.empty() ? app_id : answer->app_id, answer->access_token};
}
