#pragma once
// The per-login secrets of an authorization-code login with PKCE (S256):
// the code verifier, its challenge and the state that binds the redirect to
// this login. All come from the system's random source; none is ever logged.
// Thread rules: plain values, any thread.
#include <optional>
#include <string>

struct PkceSecrets {
  std::string verifier;   // 43 characters of base64url (32 random bytes)
  std::string challenge;  // base64url(SHA-256(verifier)), no padding
  std::string state;      // 22 characters of base64url (16 random bytes)

  // nullopt when the random source fails.
  static std::optional<PkceSecrets> Generate();
  static std::string ChallengeOf(const std::string& verifier);
};
