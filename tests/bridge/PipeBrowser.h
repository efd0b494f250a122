#pragma once
// A two-process stand-in for the engine's message transport: the render
// side's Browser writes each serialised process message, length-prefixed,
// into a FIFO; the browser side reads them in another process and hands
// them to the real BridgeMessageDispatcher with a browser whose page is a
// trusted archive page. Header-only, for the cross-process tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Browser.h"
#include "support/StubBrowser.h"

namespace bridge_test {

using namespace platform::engine;

inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline std::optional<ProcessMessage> ReadMessage(int fd) {
  std::uint32_t length = 0;
  if (!ReadAll(fd, &length, sizeof length) || length > (1u << 20)) return std::nullopt;
  std::string bytes(length, '\0');
  if (!ReadAll(fd, bytes.data(), length)) return std::nullopt;
  return ProcessMessage::Parse(bytes);
}

// A browser whose messages go into a FIFO (render side), or that only
// carries its page's address (browser side in the other process).
class PipeBrowser : public vt::test::StubBrowser {
 public:
  PipeBrowser(int fd, std::string url)
      : StubBrowser(1, std::make_shared<vt::test::StubFrame>(std::move(url))), fd_(fd) {}
  bool SendProcessMessage(ProcessId, const ProcessMessage& message) override {
    if (fd_ < 0) return false;
    const std::string bytes = message.Serialize();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    return WriteAll(fd_, &length, sizeof length) && WriteAll(fd_, bytes.data(), bytes.size());
  }

 private:
  int fd_;
};

}  // namespace bridge_test
