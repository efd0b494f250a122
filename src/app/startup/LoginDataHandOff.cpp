#include "app/startup/LoginDataHandOff.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The descriptor number after the prefix: digits only, nothing else.
int DescriptorOf(const std::string& argument) {
  const std::size_t prefix = std::strlen(LoginDataHandOff::kDescriptorPrefix);
  if (argument.compare(0, prefix, LoginDataHandOff::kDescriptorPrefix) != 0 || argument.size() == prefix ||
      argument.size() > prefix + 9)
    return -1;
  int fd = 0;
  for (std::size_t i = prefix; i < argument.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(argument[i]))) return -1;
    fd = fd * 10 + (argument[i] - '0');
  }
  return fd;
}

}  // namespace

std::string LoginDataHandOff::Receive(const std::string& first_argument) {
  const int fd = DescriptorOf(first_argument);
  if (fd < 0) return first_argument;
  // The standard streams are never a hand-over pipe.
  if (fd <= STDERR_FILENO) return {};
  std::string data;
  char chunk[4096];
  while (data.size() < kMaxBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (data.size() > kMaxBytes) data.resize(kMaxBytes);
  return data;
}

void LoginDataHandOff::Blank(char* argument) {
  if (argument == nullptr) return;
  // volatile: the store must happen although nothing reads it again.
  volatile char* p = argument;
  while (*p != '\0') *p++ = '\0';
}
