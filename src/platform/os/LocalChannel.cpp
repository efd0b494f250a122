/*
 * Runs the channel over a Unix stream socket. A sender connects, checks the peer's user, writes a
 * 12-byte header (magic, number, text length) and then the text, and reads back a 4-byte answer.
 * The server accepts on its non-blocking socket, makes the same user check, validates the magic
 * and the length, calls the handler and writes its answer. All I/O is non-blocking and bounded by
 * a monotonic millisecond deadline through waitFor, so a stalled peer costs at most that timeout.
 * Header fields travel in host byte order because both ends run on the same machine.
 */
#include "platform/os/LocalChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/os/KernelObjectName.h"
#include "platform/os/Paths.h"

namespace platform {
namespace {

// A header that does not start with this value makes the server drop the connection.
constexpr std::uint32_t kMagic = 0x56544348;  // "VTCH"

struct WireHeader {
  std::uint32_t magic;
  std::uint32_t number;
  std::uint32_t length;
};

// Empty when there is no usable runtime folder; makeAddress then rejects the empty path.
std::string socketPath(const std::string& name) {
  std::filesystem::path folder = RuntimeFolder();
  if (folder.empty()) return {};
  return (folder / (KernelObjectName(name) + ".sock")).string();
}

// sun_path must hold the path and its terminating NUL, so the path must be shorter than the array
// (108 bytes on Linux).
bool makeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// CLOCK_MONOTONIC is unaffected by wall-clock changes, so deadlines cannot jump.
std::int64_t monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `events` on a non-blocking socket until the deadline.
bool waitFor(int fd, short events, std::int64_t deadline_ms) {
  for (;;) {
    // The remaining time is recomputed on every pass, so retries after EINTR or an early wakeup
    // never extend the deadline.
    std::int64_t left = deadline_ms - monotonicMs();
    if (left <= 0) return false;
    struct pollfd p {
      fd, events, 0
    };
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool readExact(int fd, void* out, size_t size, std::int64_t deadline_ms) {
  char* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      // Zero bytes means the peer closed before the full size arrived.
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline_ms)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool writeExact(int fd, const void* data, size_t size, std::int64_t deadline_ms) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n >= 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLOUT, deadline_ms)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool peerIsSameUser(int fd, pid_t* pid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the credentials the peer had when the connection was made.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (pid != nullptr) *pid = cred.pid;
  return cred.uid == ::getuid();
}

// Connects without blocking; answers the connected non-blocking socket or -1.
int connectTo(const std::string& path, int* error) {
  sockaddr_un addr;
  if (!makeAddress(path, addr)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  // Failures are passed back through `error`: ECONNREFUSED when the file exists but nobody
  // listens, which Listen reads as a stale socket.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  *error = 0;
  return fd;
}

}  // namespace

std::unique_ptr<LocalChannelServer> LocalChannelServer::Listen(const std::string& name) {
  const std::string path = socketPath(name);
  sockaddr_un addr;
  if (!makeAddress(path, addr)) return nullptr;

  // A socket file without a listener is what a crashed instance leaves.
  struct stat st {};
  // lstat does not follow links, so a link or any other non-socket entry under the name is
  // refused.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return nullptr;
    int error = 0;
    int probe = connectTo(path, &error);
    if (probe >= 0) {
      ::close(probe);
      return nullptr;
    }
    // Only a refused connection counts as stale; any other error leaves the file in place and
    // fails.
    if (error != ECONNREFUSED) return nullptr;
    ::unlink(path.c_str());
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // The stat after bind records the device and inode that the destructor checks before unlinking.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0 || ::stat(path.c_str(), &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LocalChannelServer>(fd, path, st.st_dev, st.st_ino);
}

LocalChannelServer::LocalChannelServer(int fd, std::string path, dev_t device, ino_t inode)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

LocalChannelServer::~LocalChannelServer() {
  // Remove the name only while it is still ours (a later listener may have
  // replaced a socket it thought stale).
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
}

int LocalChannelServer::ServePending(const Handler& handler) {
  int handled = 0;
  for (;;) {
    // Clients are accepted non-blocking, so readExact waits through waitFor and the deadline
    // applies.
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: nobody else waiting
    }
    ChannelMessage message;
    // One 1,000 ms deadline covers both the header read and the text read of a sender.
    const std::int64_t deadline = monotonicMs() + 1000;
    WireHeader header{};
    bool ok = peerIsSameUser(client, &message.sender_pid) && readExact(client, &header, sizeof header, deadline) &&
              header.magic == kMagic && header.length <= kChannelMaxTextBytes;
    if (ok) {
      message.number = header.number;
      message.text.resize(header.length);
      ok = readExact(client, message.text.data(), header.length, deadline);
    }
    if (ok) {
      // Without a handler the answer is 0; a failed answer write still counts the message as
      // handled.
      std::int32_t answer = handler ? handler(message) : 0;
      writeExact(client, &answer, sizeof answer, monotonicMs() + 1000);
      ++handled;
    }
    ::close(client);
  }
  return handled;
}

bool SendToChannel(const std::string& name, std::uint32_t number, const std::string& text, std::int32_t* answer,
                   int timeout_ms) {
  if (text.size() > kChannelMaxTextBytes) return false;
  int error = 0;
  int fd = connectTo(socketPath(name), &error);
  if (fd < 0) return false;
  // Example: a timeout of -5 gives a deadline of now, so any step that has to wait fails at once.
  const std::int64_t deadline = monotonicMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  WireHeader header{kMagic, number, static_cast<std::uint32_t>(text.size())};
  std::int32_t reply = 0;
  // The peer is checked before anything is written, so the text never reaches another user's
  // listener.
  bool ok = peerIsSameUser(fd, nullptr) && writeExact(fd, &header, sizeof header, deadline) &&
            writeExact(fd, text.data(), text.size(), deadline) && readExact(fd, &reply, sizeof reply, deadline);
  ::close(fd);
  if (ok && answer != nullptr) *answer = reply;
  return ok;
}

}  // namespace platform
