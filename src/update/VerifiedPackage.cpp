#include "update/VerifiedPackage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "update/PackageVerifier.h"

namespace {

// Packages are tens of MiB; far more is not a package of ours.
constexpr std::uint64_t kMaxPackageBytes = 2ull << 30;
constexpr std::size_t kReadChunkBytes = 4u << 20;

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
  result->data_ = static_cast<char*>(memory);
  std::size_t done = 0;
  while (done < result->size_) {
    const ssize_t n = ::read(fd, result->data_ + done, std::min(kReadChunkBytes, result->size_ - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != result->size_) {
    error = SignatureCheckName(SignatureCheck::kUnreadable);
    return nullptr;
  }
  ::mprotect(result->data_, std::max<std::size_t>(result->size_, 1), PROT_READ);
  const SignatureCheck check = verifier.VerifyBytes(result->Bytes(), signature);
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
  if (!PackageArchive::MatchesManifest(result->Bytes(), result->entries_, *manifest, error)) return nullptr;
  result->manifest_ = std::move(*manifest);
  return result;
}
