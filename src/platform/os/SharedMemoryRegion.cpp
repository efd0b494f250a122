#include "platform/os/SharedMemoryRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/os/KernelObjectName.h"
#include "platform/os/Paths.h"

namespace platform {
namespace {

constexpr std::uint32_t kReadyMark = 0x56544b4f;  // "VTKO"

struct RegionHeader {
  std::atomic<std::uint32_t> ready;
  std::uint32_t layout_tag;
  std::uint64_t payload_size;
};
constexpr std::size_t kHeaderSize = 64;  // keeps the payload cache-line aligned
static_assert(sizeof(RegionHeader) <= kHeaderSize);

std::mutex& registryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::shared_ptr<SharedMemoryRegion>>& registry() {
  static auto* map = new std::map<std::string, std::shared_ptr<SharedMemoryRegion>>;
  return *map;
}

// The backing file in this user's runtime folder (a tmpfs under
// /run/user). /dev/shm would be shared by every account, and an object
// there under our name could have been made first by someone else; the
// runtime folder is ours alone. Empty when there is no private folder.
std::string backingPath(const std::string& name) {
  const std::filesystem::path folder = RuntimeFolder();
  if (folder.empty()) return {};
  return (folder / (KernelObjectName(name) + ".shm")).string();
}

// Creates the file (0600, never through an existing entry) or opens the one
// already there, which must be a regular file of ours that no one else may
// read or write.
int openBackingFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool lockWholeFile(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

SharedMemoryRegion::SharedMemoryRegion(void* mapping, std::size_t mapped_size, std::size_t header_size)
    : mapping_(mapping), mapped_size_(mapped_size), header_size_(header_size) {}

SharedMemoryRegion::~SharedMemoryRegion() { ::munmap(mapping_, mapped_size_); }

void* SharedMemoryRegion::payload() const { return static_cast<char*>(mapping_) + header_size_; }

std::shared_ptr<SharedMemoryRegion> SharedMemoryRegion::Open(const std::string& name, std::size_t size,
                                                             unsigned layout_tag,
                                                             const std::function<void(void*)>& init) {
  const std::string path = backingPath(name);
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(registryLock());
  auto found = registry().find(path);
  if (found != registry().end()) return found->second;

  int fd = openBackingFile(path);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (!lockWholeFile(fd, F_WRLCK)) {
    ::close(fd);
    return nullptr;
  }
  const std::size_t mapped_size = kHeaderSize + size;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && static_cast<std::size_t>(st.st_size) < mapped_size) {
    ok = ::ftruncate(fd, static_cast<off_t>(mapped_size)) == 0;
  }
  void* mapping = ok ? ::mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  std::shared_ptr<SharedMemoryRegion> region;
  if (mapping != MAP_FAILED) {
    auto* header = static_cast<RegionHeader*>(mapping);
    void* body = static_cast<char*>(mapping) + kHeaderSize;
    if (header->ready.load(std::memory_order_acquire) != kReadyMark) {
      header->layout_tag = layout_tag;
      header->payload_size = size;
      if (init) init(body);
      header->ready.store(kReadyMark, std::memory_order_release);
    }
    if (header->layout_tag == layout_tag && header->payload_size == size) {
      region = std::make_shared<SharedMemoryRegion>(mapping, mapped_size, kHeaderSize);
    } else {
      ::munmap(mapping, mapped_size);
    }
  }
  lockWholeFile(fd, F_UNLCK);
  ::close(fd);
  if (region) registry()[path] = region;
  return region;
}

bool SharedMemoryRegion::Unlink(const std::string& name) {
  const std::string path = backingPath(name);
  if (path.empty()) return false;
  std::lock_guard<std::mutex> guard(registryLock());
  registry().erase(path);  // live users keep their shared_ptr
  return ::unlink(path.c_str()) == 0;
}

}  // namespace platform
