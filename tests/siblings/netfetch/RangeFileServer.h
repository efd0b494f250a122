/*
 * Serves one file over loopback HTTP on a background thread that the constructor starts. The
 * thread polls the listener and a wake pipe, accepts one connection, reads its header block,
 * answers it and closes it before accepting the next. Setters lock the mutex, and Answer copies
 * the settings under it, so each change applies from the next request on. The destructor raises
 * the stop flag before writing to the pipe, so the woken loop sees the flag.
 */
#pragma once
// A loopback HTTP/1.1 server holding one file (body and ETag) for the
// download library: answers GET and HEAD, honours "Range: bytes=N-" with
// "If-Range" the way a real server does (206 while the ETag matches, the
// whole file otherwise), and can misbehave on the next body it sends: drop
// the connection after some bytes, or hold it open after some bytes until
// the client goes away. Records every request. One connection at a time.
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackListener.h"

namespace vt::test {

struct RecordedRequest {
  std::string request_line;
  std::vector<std::string> header_lines;

  // Matches the name case-insensitively only when ':' follows it directly, then drops leading
  // spaces: for "Range", "range: bytes=5-" gives "bytes=5-". The first match wins, and an absent
  // header gives "".
  std::string header(const std::string& name) const {
    for (const std::string& line : header_lines) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
        std::string value = line.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
      }
    }
    return {};
  }
};

class RangeFileServer {
 public:
  enum class Fault { kNone, kDropAfter, kHoldAfter };

  RangeFileServer(std::string body, std::string etag) : body_(std::move(body)), etag_(std::move(etag)) {
    listener_ = ListenOnLoopback(&port_);
    // If the pipe fails both ends are -1, and the destructor cannot wake the thread.
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~RangeFileServer() {
    stopping_.store(true);
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  void SetFile(std::string body, std::string etag) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = std::move(body);
    etag_ = std::move(etag);
  }
  // The next body sent stops after `bytes` bytes in the way `fault` says.
  void FailNextBody(Fault fault, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    fault_bytes_ = bytes;
  }
  // Answer requests with this status and no body instead of the file (0: the file).
  void SetErrorStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_status_ = status;
  }
  std::vector<RecordedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stopping_.load()) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A wake from the pipe goes back to the loop test, which sees the stop flag; the byte is
      // never read, so later polls return at once.
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      RecordedRequest request;
      if (Read(connection, request)) Answer(connection, request);
      ::shutdown(connection, SHUT_RDWR);
      ::close(connection);
    }
  }

  void Answer(int connection, const RecordedRequest& request) {
    std::string body, etag;
    Fault fault;
    std::size_t fault_bytes;
    int error_status;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      body = body_;
      etag = etag_;
      fault = fault_;
      fault_bytes = fault_bytes_;
      error_status = error_status_;
    }
    const bool head = request.request_line.rfind("HEAD ", 0) == 0;
    // An error status comes before ranges and faults, and a pending fault is not used up.
    if (error_status != 0) {
      Send(connection,
           "HTTP/1.1 " + std::to_string(error_status) + " Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::size_t from = 0;
    const std::string range = request.header("Range");
    const std::string if_range = request.header("If-Range");
    // A mismatched If-Range sends the whole file with 200, as a real server does when the file
    // changed.
    const bool ranged = range.rfind("bytes=", 0) == 0 && (if_range.empty() || if_range == etag);
    // stoul reads the digits up to '-': "bytes=150000-" gives 150000.
    if (ranged) from = std::stoul(range.substr(6));
    if (from > body.size()) from = body.size();
    const std::string part = body.substr(from);
    std::string reply = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += "ETag: " + etag + "\r\nAccept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\n";
    if (ranged) {
      // For a 400000-byte body from 150000 this gives "bytes 150000-399999/400000", with a
      // Content-Length of 250000.
      reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
               std::to_string(body.size()) + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(part.size()) + "\r\nConnection: close\r\n\r\n";
    // HEAD gets the same headers, including the length of the part, but no body, and does not use
    // up a fault.
    if (head) {
      Send(connection, reply);
      return;
    }
    if (fault == Fault::kNone) {
      Send(connection, reply + part);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared before sending, so only one body misbehaves even if the client retries at once.
      fault_ = Fault::kNone;
    }
    // The cut is capped at the part's length; for kDropAfter, Serve then shuts down and closes the
    // connection.
    Send(connection, reply + part.substr(0, fault_bytes));
    if (fault == Fault::kHoldAfter) {
      // Until the client closes its side or the server stops.
      while (!stopping_.load()) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) break;
        char buffer[256];
        // Whatever the client sends is discarded; only its close (0) or an error ends the hold.
        if (::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
      }
    }
  }

  static void Send(int connection, const std::string& data) {
    (void)!::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
  }

  static bool Read(int connection, RecordedRequest& request) {
    std::string data;
    while (data.find("\r\n\r\n") == std::string::npos) {
      pollfd fd{connection, POLLIN, 0};
      // Each read waits at most 5 s; a silent or closed client gets no answer and is not recorded.
      if (::poll(&fd, 1, 5000) <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t head_end = data.find("\r\n\r\n");
    std::size_t start = 0;
    while (start < head_end) {
      std::size_t end = data.find("\r\n", start);
      // The last header line ends at the blank line, and anything after it, such as a request
      // body, is ignored.
      if (end > head_end) end = head_end;
      const std::string line = data.substr(start, end - start);
      if (request.request_line.empty()) {
        request.request_line = line;
      } else {
        request.header_lines.push_back(line);
      }
      start = end + 2;
    }
    return true;
  }

  // Guards the file, fault, status and recorded requests; the listener, port and pipe are set
  // before the thread starts and are not changed afterwards.
  std::mutex mutex_;
  std::string body_;
  std::string etag_;
  Fault fault_ = Fault::kNone;
  std::size_t fault_bytes_ = 0;
  int error_status_ = 0;
  std::vector<RecordedRequest> requests_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vt::test
