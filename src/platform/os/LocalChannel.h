#pragma once
// A user-only message channel between processes of this user: a Unix stream
// socket "<name>.sock" (mode 0600) in the runtime folder. The running
// instance listens; a second start or another program of ours sends a
// message number with an optional text (the "come forward" message 0x52C,
// copy-data texts) and gets the listener's 32-bit answer back.
// Peers are checked with SO_PEERCRED: only this user's processes are served
// or trusted as a server.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace platform {

struct ChannelMessage {
  std::uint32_t number = 0;
  std::string text;  // bytes as sent; may be empty
  pid_t sender_pid = 0;
};

// Longest text a message may carry; longer ones are refused by both sides.
inline constexpr std::uint32_t kChannelMaxTextBytes = 1u << 20;

// Thread rules: the server object is used by one thread (the loop that
// polls fd()); it may be destroyed on that thread, which removes the socket.
class LocalChannelServer {
 public:
  using Handler = std::function<std::int32_t(const ChannelMessage&)>;

  // Starts listening under `name`. A socket file left by a process that died
  // is replaced; a live listener under the name makes this fail (null).
  static std::unique_ptr<LocalChannelServer> Listen(const std::string& name);

  LocalChannelServer(int fd, std::string path, dev_t device, ino_t inode);
  ~LocalChannelServer();
  LocalChannelServer(const LocalChannelServer&) = delete;
  LocalChannelServer& operator=(const LocalChannelServer&) = delete;

  // The listening socket (non-blocking): readable when a sender waits. Hand
  // it to poll() or a main loop, then call ServePending.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Accepts every waiting sender, reads its message, calls `handler` and
  // sends its answer back. Senders of another user and malformed or
  // over-long messages are dropped. Never blocks for long: a sender that
  // stalls is given up after 1,000 ms. Returns the number handled.
  int ServePending(const Handler& handler);

 private:
  int fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

// Sends one message to the listener under `name` and waits up to
// `timeout_ms` for its answer. True when the listener took the message;
// `answer` (optional) receives the handler's result. False when nobody
// listens, the listener belongs to another user, or it did not answer.
// Thread rules: any thread.
bool SendToChannel(const std::string& name, std::uint32_t number, const std::string& text,
                   std::int32_t* answer = nullptr, int timeout_ms = 5000);

}  // namespace platform
