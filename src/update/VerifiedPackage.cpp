#include "update/VerifiedPackage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "update/PackageVerifier.h"

namespace {

// Packages are tens of MiB; far more is not a package of ours.
constexpr std::uint64_t kMaxPackageBytes = 2ull << 30;
constexpr std::size_t kReadChunkBytes = 256u << 10;

}  // namespace

VerifiedPackage::~VerifiedPackage() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

std::unique_ptr<VerifiedPackage> VerifiedPackage::Open(const std::filesystem::path& package,
                                                       const std::filesystem::path& signature,
                                                       const PackageVerifier& verifier, std::string& error) {
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxPackageBytes) {
    if (fd >= 0) ::close(fd);
    error = SignatureCheckName(SignatureCheck::kUnreadable);
    return nullptr;
  }
  std::unique_ptr<VerifiedPackage> result(new VerifiedPackage());
  result->size_ = static_cast<std::size_t>(info.st_size);
  // Anonymous memory of our own: a copy nobody else can change.
  void* memory = ::mmap(nullptr, std::max<std::size_t>(result->size_, 1), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    error = "no memory for the package";
    return nullptr;
  }
  // Large pages where the system offers them: a 100 MiB package then costs
  // fifty page faults instead of twenty-five thousand.
  ::madvise(memory, std::max<std::size_t>(result->size_, 1), MADV_HUGEPAGE);
  result->data_ = static_cast<char*>(memory);
  // Hashed chunk by chunk as it arrives, while the chunk is still in the
  // cache: one pass over the bytes for the copy and the signature.
  EVP_MD_CTX* hash = EVP_MD_CTX_new();
  bool hashing = hash != nullptr && EVP_DigestInit_ex(hash, EVP_sha256(), nullptr) == 1;
  std::size_t done = 0;
  while (done < result->size_) {
    const ssize_t n = ::read(fd, result->data_ + done, std::min(kReadChunkBytes, result->size_ - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    hashing = hashing && EVP_DigestUpdate(hash, result->data_ + done, static_cast<std::size_t>(n)) == 1;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  hashing = hashing && EVP_DigestFinal_ex(hash, digest, &digest_length) == 1;
  EVP_MD_CTX_free(hash);
  if (!hashing) {
    error = "cannot hash the package";
    return nullptr;
  }
  if (done != result->size_) {
    error = SignatureCheckName(SignatureCheck::kUnreadable);
    return nullptr;
  }
  ::mprotect(result->data_, std::max<std::size_t>(result->size_, 1), PROT_READ);
  const SignatureCheck check =
      verifier.VerifyDigest(std::string_view(reinterpret_cast<const char*>(digest), digest_length), signature);
  if (check != SignatureCheck::kValid) {
    error = SignatureCheckName(check);
    return nullptr;
  }
  if (!PackageArchive::List(result->Bytes(), result->entries_, error)) return nullptr;
  const std::string_view manifest_text = PackageArchive::ManifestText(result->Bytes(), result->entries_);
  if (manifest_text.empty()) {
    error = "the package has no manifest";
    return nullptr;
  }
  std::optional<PackageManifest> manifest = PackageManifest::Parse(manifest_text, &error);
  if (!manifest) return nullptr;
  if (!PackageArchive::MatchesManifest(result->Bytes(), result->entries_, *manifest, error, false)) return nullptr;
  result->manifest_ = std::move(*manifest);
  return result;
}
