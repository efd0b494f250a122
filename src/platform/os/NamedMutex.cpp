/*
 * Builds the mutex from open-file-description byte locks on a per-user lock file: a shared lock on
 * byte 0 marks that a handle exists, and a write lock on byte 1 is ownership. Create opens and
 * checks the file, then places the exists mark. lock and unlock pair the in-process std::mutex
 * with the byte-1 lock, because these locks belong to the open file description and would not
 * exclude threads that share this descriptor.
 */
#include "platform/os/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/KernelObjectName.h"
#include "platform/os/Paths.h"

namespace platform {
namespace {

constexpr off_t kExistsByte = 0;
constexpr off_t kOwnerByte = 1;

bool setLock(int fd, short type, off_t byte, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* already_existed) {
  if (already_existed != nullptr) *already_existed = false;
  const std::filesystem::path folder = RuntimeFolder();
  if (folder.empty()) return nullptr;
  const std::string path = (folder / (KernelObjectName(name) + ".lock")).string();
  // O_NOFOLLOW refuses a link as the final name; the fstat below then demands a regular file owned
  // by this user.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Alone when the exists mark can be taken exclusively; then turn it into a
  // shared mark (an atomic conversion for these locks). Anyone else waits
  // for that conversion and finds the name existing.
  bool existed = false;
  // The exclusive lock succeeds without waiting only when no other handle holds a shared mark.
  if (setLock(fd, F_WRLCK, kExistsByte, false)) {
    setLock(fd, F_RDLCK, kExistsByte, true);
  } else {
    existed = true;
    // Blocks until the first holder has finished converting its mark to shared.
    if (!setLock(fd, F_RDLCK, kExistsByte, true)) {
      ::close(fd);
      return nullptr;
    }
  }
  if (already_existed != nullptr) *already_existed = existed;
  return std::make_unique<NamedMutex>(fd);
}

NamedMutex::NamedMutex(int fd) : fd_(fd) {}

NamedMutex::~NamedMutex() { ::close(fd_); }

void NamedMutex::lock() {
  threads_.lock();
  // The wait on the file lock has no timeout, and its result is not checked.
  setLock(fd_, F_WRLCK, kOwnerByte, true);
}

bool NamedMutex::try_lock() {
  if (!threads_.try_lock()) return false;
  if (setLock(fd_, F_WRLCK, kOwnerByte, false)) return true;
  // The file lock is held elsewhere, so the thread mutex is released to keep the two locks taken
  // together.
  threads_.unlock();
  return false;
}

void NamedMutex::unlock() {
  // The file lock is released before the thread mutex, so the next thread of this process can take
  // it at once.
  setLock(fd_, F_UNLCK, kOwnerByte, false);
  threads_.unlock();
}

}  // namespace platform
