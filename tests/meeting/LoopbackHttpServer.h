/*
 * One background thread polls the listening socket together with the read end of a self-pipe; the
 * destructor sets stopping_ and writes a byte into the pipe to end that wait. For each accepted
 * connection the thread reads a single request, appends it to requests_ under mutex_, and then
 * calls the script and acts on its answer. requests() and count() take mutex_ and return copies,
 * so the test thread may call them while the server runs. The script runs on the server thread, so
 * whatever it captures is read from there.
 */
#pragma once
// A small HTTP/1.1 server on loopback for the meeting server's requests:
// records each request as it arrived (request line, header lines, body) and
// answers it as the test scripts: a reply, a dropped connection, or no
// answer at all (the connection is held open until the server goes away).
// One connection at a time is read; held connections do not block the next.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackListener.h"

namespace meeting::test {

struct ReceivedRequest {
  std::string request_line;
  std::vector<std::string> header_lines;
  std::string body;

  // The value of a header (name compared without case); empty when absent.
  std::string header(const std::string& name) const {
    for (const std::string& line : header_lines) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    return {};
  }
  // Uses the same name test as header, but a line "Name:" with an empty value still counts as
  // present.
  bool hasHeader(const std::string& name) const {
    for (const std::string& line : header_lines) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
        return true;
      }
    }
    return false;
  }
};

struct ScriptedAnswer {
  // A default ScriptedAnswer is a 200 reply with an empty body and no Location.
  enum Kind { Reply, Drop, Hang } kind = Reply;
  int status = 200;
  std::string body;
  std::string location;  // sent as "Location:" when non-empty
};

class LoopbackHttpServer {
 public:
  using Script = std::function<ScriptedAnswer(const ReceivedRequest&)>;

  explicit LoopbackHttpServer(Script script) : script_(std::move(script)) {
    listener_ = vt::test::ListenOnLoopback(&port_);
    // If the pipe cannot be made, both ends stay -1 and the destructor skips the wake-up write.
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stopping_.store(true);
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    // The thread is joined before any descriptor is closed, so it never polls or accepts on a
    // closed one; until then held_ is touched only by that thread.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }

 private:
  void Serve() {
    while (!stopping_.load()) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // The wake byte is never read, so once it is written every poll returns at once and the loop
      // falls through to the stopping_ check. A failed poll simply tries again.
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ReceivedRequest request;
      // A request that times out or is cut short is not recorded, and the script never sees it.
      if (!Read(connection, request)) {
        ::close(connection);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      const ScriptedAnswer answer = script_(request);
      if (answer.kind == ScriptedAnswer::Hang) {
        held_.push_back(connection);
        continue;
      }
      if (answer.kind == ScriptedAnswer::Reply) {
        // The reason phrase is always X; only the status number and the body vary.
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n";
        if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
        reply += "Content-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + answer.body;
        (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::shutdown(connection, SHUT_RDWR);
      ::close(connection);
    }
  }

  // Reads one request: the head up to the blank line, then Content-Length
  // bytes of body.
  bool Read(int connection, ReceivedRequest& request) {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    while (true) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          std::size_t start = 0;
          bool first = true;
          while (start < head_end) {
            std::size_t end = data.find("\r\n", start);
            // The last header line ends at head_end rather than at a CRLF of its own.
            if (end == std::string::npos || end > head_end) end = head_end;
            const std::string line = data.substr(start, end - start);
            if (first) {
              request.request_line = line;
              first = false;
            } else {
              request.header_lines.push_back(line);
            }
            start = end + 2;
          }
          const std::string length = request.header("Content-Length");
          body_length = length.empty() ? 0 : std::stoul(length);
        }
      }
      // head_end + 4 skips the blank line, so a 40-byte head with Content-Length 10 is complete at
      // 54 bytes. Any bytes beyond the body are ignored.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) {
        request.body = data.substr(head_end + 4, body_length);
        return true;
      }
      pollfd fd{connection, POLLIN, 0};
      // Each wait allows 5000 ms of silence; a timeout or a closed peer fails the read.
      if (::poll(&fd, 1, 5000) <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::vector<int> held_;
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace meeting::test
