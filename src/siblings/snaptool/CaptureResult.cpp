#include "siblings/snaptool/CaptureResult.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/LocalChannel.h"

namespace snaptool {

namespace {

cairo_status_t WriteAll(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool CaptureResult::WritePng(cairo_surface_t* image, const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // A file that was there before keeps its old mode through O_CREAT.
  ::fchmod(fd, 0600);
  const cairo_status_t status = cairo_surface_write_to_png_stream(image, WriteAll, &fd);
  const bool closed = ::close(fd) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !closed) {
    if (error) *error = "cannot write " + path + ": " + cairo_status_to_string(status);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool CaptureResult::Deliver(const std::string& channel, const std::string& path) {
  return platform::SendToChannel(channel, kCaptureResultMessage, path);
}

}  // namespace snaptool
