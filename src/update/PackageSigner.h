#pragma once
// Signs a package the way the publisher does: a detached Ed25519 signature
// of PackageVerifier::SignedMessage (a label and the package's SHA-256), the
// same 64 bytes `openssl pkeyutl -sign -rawin` writes for that message, so
// either tool can sign and either can verify. The client never
// holds a private key; this serves packaging and the tests.
// Thread rules: stateless.
#include <filesystem>
#include <string>

class PackageSigner {
 public:
  // `private_key_pem`: a "PRIVATE KEY" PEM block of an Ed25519 key. Writes
  // the signature to `signature`; false when the key or a file is unusable.
  static bool Sign(const std::string& private_key_pem, const std::filesystem::path& package,
                   const std::filesystem::path& signature);
};
