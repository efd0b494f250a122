#pragma once
// A loopback HTTP server that answers every GET with one fixed HTML page:
// a page of an origin of the test's choosing (http://127.0.0.1:<port>).
//
// Thread rules: Start/Stop on the test thread; requests are answered on
// the server's own thread.
#include <atomic>
#include <string>
#include <thread>

namespace vt::test {

class PageServer {
 public:
  explicit PageServer(std::string html) : html_(std::move(html)) {}
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool Start();
  void Stop();
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void AcceptLoop();

  const std::string html_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace vt::test
