/*
 * Produces a detached Ed25519 signature for a package file. It parses the PEM private key, reads
 * the whole package into memory, builds PackageVerifier::SignedMessage from those bytes, and signs
 * that message. It then writes the raw signature bytes to the signature path, replacing any
 * earlier file. The key and context are freed before any file is touched, and nothing is written
 * when a step fails.
 */
#include "update/PackageSigner.h"

#include "update/PackageVerifier.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <vector>

bool PackageSigner::Sign(const std::string& private_key_pem, const std::filesystem::path& package,
                         const std::filesystem::path& signature) {
  BIO* bio = BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size()));
  if (bio == nullptr) return false;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) return false;
  bool ok = false;
  std::ifstream in(package, std::ios::binary);
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string message =
      PackageVerifier::SignedMessage(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::vector<unsigned char> sig(64);
  std::size_t sig_length = sig.size();
  // A package that could not be opened leaves the stream neither good nor at end-of-file, so
  // nothing is signed. A complete read ends at end-of-file.
  if (in.good() || in.eof()) {
    ok = EVP_PKEY_get_id(key) == EVP_PKEY_ED25519 && context != nullptr &&
         EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
         EVP_DigestSign(context, sig.data(), &sig_length, reinterpret_cast<const unsigned char*>(message.data()),
                        message.size()) == 1;
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok) return false;
  std::ofstream out(signature, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(sig.data()), static_cast<std::streamsize>(sig_length));
  return static_cast<bool>(out.flush());
}
