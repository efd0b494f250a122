#pragma once
// Checks a package against its detached Ed25519 signature with the public
// key the configuration names. What is signed is the package's SHA-256
// behind a fixed label, SignedMessage(): "VTUPKG-SHA256\n" followed by the
// 32 raw digest bytes; the signature is the 64 raw bytes `openssl pkeyutl
// -sign -rawin` writes for that message. Signing the digest keeps the check
// as fast as hashing the package once (with the CPU's SHA-256
// instructions), where Ed25519 over the whole file would hash it with
// SHA-512 at half the speed; the label keeps these signatures from meaning
// anything else. This check, not a digest from the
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
  kNoKey,         // no usable Ed25519 public key configured
  kNoSignature,   // signature file missing or not 64 bytes
  kUnreadable,    // package missing or unreadable
  kBadSignature,  // the signature does not match the package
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

  // The same check for a package whose SHA-256 (32 raw bytes) is known.
  SignatureCheck VerifyDigest(std::string_view package_sha256, const std::filesystem::path& signature) const;
  // The message the signature covers for a package of these bytes.
  static std::string SignedMessage(std::string_view package_bytes);
  static constexpr const char* kSignedLabel = "VTUPKG-SHA256\n";

  // Where a package's detached signature lives: beside it, ".sig" appended.
  static std::filesystem::path SignaturePathOf(const std::filesystem::path& package);

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};
