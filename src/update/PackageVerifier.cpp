/*
 * Checks detached Ed25519 signatures with a public key parsed once at construction. The
 * constructor keeps the key only when the PEM text yields an Ed25519 public key, and every check
 * returns kNoKey without one. Verify maps the package read-only and hands its bytes to
 * VerifyBytes. VerifyBytes reads the signature file, requires exactly 64 bytes, and has OpenSSL
 * check the signature over the bytes it was given, with a fresh context per call.
 */
#include "update/PackageVerifier.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

namespace {

constexpr std::size_t kEd25519SignatureBytes = 64;

// The package mapped read-only: Ed25519 needs the whole message at once,
// and a mapping streams it from the page cache without a copy.
class MappedFile {
 public:
  // On any failure ok_ stays false while fd_ may already be open; the destructor closes it. A
  // directory, FIFO or other non-regular file is refused.
  explicit MappedFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
    size_ = static_cast<std::size_t>(info.st_size);
    // mmap rejects a zero length, so an empty file counts as read without a mapping.
    if (size_ == 0) {
      ok_ = true;
      return;
    }
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
    if (data == MAP_FAILED) return;
    ::madvise(data, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const unsigned char*>(data);
    ok_ = true;
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  // Never null: for an empty file this is a static byte, with size() 0.
  const unsigned char* data() const {
    static const unsigned char kEmpty = 0;
    return data_ != nullptr ? data_ : &kEmpty;
  }
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace

// Owns the parsed key; EVP_PKEY_free does nothing on null, so a Key left empty is harmless.
struct PackageVerifier::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

const char* SignatureCheckName(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid: return "valid";
    case SignatureCheck::kNoKey: return "no public key";
    case SignatureCheck::kNoSignature: return "no signature";
    case SignatureCheck::kUnreadable: return "package unreadable";
    case SignatureCheck::kBadSignature: return "bad signature";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

PackageVerifier::PackageVerifier(const std::string& public_key_pem) {
  if (public_key_pem.empty()) return;
  BIO* bio = BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size()));
  if (bio == nullptr) return;
  EVP_PKEY* pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (pkey == nullptr) return;
  if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(pkey);
    return;
  }
  key_ = std::make_unique<Key>();
  key_->pkey = pkey;
}

PackageVerifier::~PackageVerifier() = default;

bool PackageVerifier::HasKey() const { return key_ != nullptr; }

// += appends to the file name without a separator: "dl/pkg.tar" gives "dl/pkg.tar.sig".
std::filesystem::path PackageVerifier::SignaturePathOf(const std::filesystem::path& package) {
  std::filesystem::path signature = package;
  signature += ".sig";
  return signature;
}

SignatureCheck PackageVerifier::Verify(const std::filesystem::path& package,
                                       const std::filesystem::path& signature) const {
  if (!key_) return SignatureCheck::kNoKey;
  const MappedFile file(package);
  if (!file.ok()) return SignatureCheck::kUnreadable;
  return VerifyBytes(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), signature);
}

SignatureCheck PackageVerifier::VerifyBytes(std::string_view package_bytes,
                                            const std::filesystem::path& signature) const {
  if (!key_) return SignatureCheck::kNoKey;
  // One byte more than a signature. A 64-byte file reads 64, while a longer file reads 65 and a
  // shorter one fewer. So only an exact 64-byte file passes the gcount check.
  std::array<unsigned char, kEd25519SignatureBytes + 1> sig{};
  std::ifstream sig_in(signature, std::ios::binary);
  if (!sig_in) return SignatureCheck::kNoSignature;
  sig_in.read(reinterpret_cast<char*>(sig.data()), static_cast<std::streamsize>(sig.size()));
  if (static_cast<std::size_t>(sig_in.gcount()) != kEd25519SignatureBytes) return SignatureCheck::kNoSignature;

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return SignatureCheck::kBadSignature;
  // An empty view may carry a null data pointer, so a valid pointer is passed in its place, with
  // length 0.
  static const unsigned char kEmpty = 0;
  const unsigned char* data =
      package_bytes.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(package_bytes.data());
  bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
               EVP_DigestVerify(context, sig.data(), kEd25519SignatureBytes, data, package_bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  return valid ? SignatureCheck::kValid : SignatureCheck::kBadSignature;
}
