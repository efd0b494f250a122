// Signatures interoperate with the openssl command line in both directions,
// and every way a package can be wrong is refused.
#include <gtest/gtest.h>

#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdateTestKit.h"

namespace {

using update_test::ReadFile;
using update_test::RunQuietly;
using update_test::TempTree;
using update_test::TestKeys;
using update_test::WriteFile;

class PackageSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = tree_.root() / "app.vtpkg";
    // The signature path comes from PackageVerifier, so a signature made with openssl lands where
    // Verify looks.
    signature_ = PackageVerifier::SignaturePathOf(package_);
    // 25 bytes with an embedded zero, so the digest must cover the whole file by length.
    WriteFile(package_, std::string("package bytes\0with a zero", 25));
  }
  // The signed message as the publisher's shell makes it: the label, then
  // the package's SHA-256 from the openssl command line.
  std::filesystem::path OpensslMessage() {
    const std::filesystem::path message = tree_.root() / "message";
    // The printf \n becomes a newline in the shell, and -binary appends the raw 32-byte digest
    // rather than hex text.
    EXPECT_TRUE(RunQuietly({"sh", "-c",
                            "{ printf 'VTUPKG-SHA256\\n'; openssl dgst -sha256 -binary '" + package_.string() +
                                "'; } > '" + message.string() + "'"}));
    return message;
  }
  // pkeyutl -rawin signs the message bytes themselves, as Ed25519 needs, and overwrites any
  // earlier signature_ file.
  bool OpensslSign() {
    return RunQuietly({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", TestKeys::Get().private_key_file.string(),
                       "-in", OpensslMessage().string(), "-out", signature_.string()});
  }

  TempTree tree_;
  std::filesystem::path package_;
  std::filesystem::path signature_;
};

TEST_F(PackageSignatureTest, OpensslSignatureVerifiesHere) {
  ASSERT_TRUE(OpensslSign());
  EXPECT_EQ(PackageVerifier(TestKeys::Get().public_pem).Verify(package_, signature_), SignatureCheck::kValid);
}

TEST_F(PackageSignatureTest, OurSignatureVerifiesWithOpenssl) {
  ASSERT_TRUE(PackageSigner::Sign(TestKeys::Get().private_pem, package_, signature_));
  EXPECT_TRUE(RunQuietly({"openssl", "pkeyutl", "-verify", "-rawin", "-pubin", "-inkey",
                          TestKeys::Get().public_key_file.string(), "-in", OpensslMessage().string(), "-sigfile",
                          signature_.string()}));
}

TEST_F(PackageSignatureTest, RefusesEveryWrongPackage) {
  ASSERT_TRUE(OpensslSign());
  const PackageVerifier verifier(TestKeys::Get().public_pem);

  // One extra byte changes the digest, so the earlier signature no longer matches.
  WriteFile(package_, ReadFile(package_) + "x");
  EXPECT_EQ(verifier.Verify(package_, signature_), SignatureCheck::kBadSignature);

  std::string signature = ReadFile(signature_);
  // Signs again over the grown package so that only the flipped bit below is wrong.
  ASSERT_TRUE(OpensslSign());
  signature = ReadFile(signature_);
  signature[10] ^= 1;
  WriteFile(signature_, signature);
  EXPECT_EQ(verifier.Verify(package_, signature_), SignatureCheck::kBadSignature);

  // Ed25519 signatures are 64 bytes; a 63-byte file counts as no signature at all, just like a
  // missing file.
  WriteFile(signature_, signature.substr(0, 63));
  EXPECT_EQ(verifier.Verify(package_, signature_), SignatureCheck::kNoSignature);
  std::filesystem::remove(signature_);
  EXPECT_EQ(verifier.Verify(package_, signature_), SignatureCheck::kNoSignature);
  // A valid signature exists again, so kUnreadable can come only from the missing package.
  ASSERT_TRUE(OpensslSign());
  EXPECT_EQ(verifier.Verify(tree_.root() / "missing", signature_), SignatureCheck::kUnreadable);
}

TEST_F(PackageSignatureTest, OnlyAnEd25519PublicKeyCounts) {
  ASSERT_TRUE(OpensslSign());
  const std::filesystem::path rsa = tree_.root() / "rsa.pub";
  ASSERT_TRUE(RunQuietly(
      {"sh", "-c",
       "openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 | openssl pkey -pubout -out " + rsa.string()}));
  // Empty text, non-PEM text, an RSA public key and the Ed25519 private key all leave the verifier
  // keyless, and kNoKey is returned even though a valid signature is on disk.
  for (const std::string& key : {std::string(), std::string("garbage"), ReadFile(rsa), TestKeys::Get().private_pem}) {
    const PackageVerifier verifier(key);
    EXPECT_FALSE(verifier.HasKey());
    EXPECT_EQ(verifier.Verify(package_, signature_), SignatureCheck::kNoKey);
  }
}

}  // namespace
