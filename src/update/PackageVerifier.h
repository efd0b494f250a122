#pragma once
// Checks a package against its detached Ed25519 signature (the 64 raw bytes
// `openssl pkeyutl -sign -rawin` writes for the whole package file) with the
// public key the configuration names. This check, not a digest from the
// version description, decides whether a package may be installed: the
// description travels from the same server as the package, so a digest in
// it proves nothing about who made the package.
// Thread rules: immutable after construction; Verify may run on any thread.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

enum class SignatureCheck {
  kValid,
  kNoKey,          // no usable Ed25519 public key configured
  kNoSignature,    // signature file missing or not 64 bytes
  kUnreadable,     // package missing or unreadable
  kBadSignature,   // the signature does not match the package
};

const char* SignatureCheckName(SignatureCheck check);

class PackageVerifier {
 public:
  // `public_key_pem`: a "PUBLIC KEY" PEM block of an Ed25519 key; any other
  // text or key type leaves the verifier without a key.
  explicit PackageVerifier(const std::string& public_key_pem);
  ~PackageVerifier();
  PackageVerifier(const PackageVerifier&) = delete;
  PackageVerifier& operator=(const PackageVerifier&) = delete;

  bool HasKey() const;
  SignatureCheck Verify(const std::filesystem::path& package, const std::filesystem::path& signature) const;
  // The same check over bytes already in memory.
  SignatureCheck VerifyBytes(std::string_view package_bytes, const std::filesystem::path& signature) const;

  // Where a package's detached signature lives: beside it, ".sig" appended.
  static std::filesystem::path SignaturePathOf(const std::filesystem::path& package);

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};
