/*
 * Answers every connection on a loopback listener with one fixed HTML response, one connection at
 * a time on a single acceptor thread. Start opens the listener and starts that thread; Stop raises
 * stopping_, joins the thread and only then closes the listener, so the loop never polls a closed
 * descriptor.
 */
#include "app/PageServer.h"

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::test {

PageServer::~PageServer() { Stop(); }

bool PageServer::Start() {
  listener_ = ListenOnLoopback(&port_, 16);
  if (listener_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void PageServer::Stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void PageServer::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 100 ms poll timeout limits how long Stop waits for the loop to notice stopping_. A
    // timeout or poll error just goes round again.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The request itself does not matter: read what came, answer the page.
    char request[4096];
    pollfd readable{connection, POLLIN, 0};
    // Waits up to 2 s for request bytes and reads at most 4096 of them. A client that sends
    // nothing still gets the page after 2 s.
    if (::poll(&readable, 1, 2000) > 0) (void)::recv(connection, request, sizeof request, 0);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Length: " +
        std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
    std::size_t sent = 0;
    while (sent < answer.size()) {
      // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE. A
      // partial send resumes from the offset reached.
      const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(connection);
  }
}

}  // namespace vt::test
