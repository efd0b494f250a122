// Certificates are checked: a loopback TLS server whose certificate comes
// from a test authority (made with the openssl command line) is refused
// unless the client names that authority's bundle.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <mutex>
#include <thread>

#include "meeting/mcurl.h"
#include "platform/sim/VirtualClock.h"
#include "support/LoopbackListener.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace meeting::test {
namespace {

// A test authority and a certificate for 127.0.0.1 signed by it.
std::filesystem::path MakeTestAuthority() {
  const std::filesystem::path dir = vt::test::makeTempDir("ca");
  const std::string d = dir.string();
  vt::test::writeFile(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  const std::string commands = "cd '" + d +
                               "' && "
                               "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
                               "-subj /CN=TestCA 2>/dev/null && "
                               "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                               "-subj /CN=127.0.0.1 2>/dev/null && "
                               "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                               "-out server.pem -days 1 -extfile ext.cnf 2>/dev/null";
  // Any failing step, or no openssl on the path, gives an empty path, which the test asserts
  // against.
  if (std::system(commands.c_str()) != 0) return {};
  return dir;
}

// Answers every TLS connection with one fixed reply.
class LoopbackTlsServer {
 public:
  explicit LoopbackTlsServer(const std::filesystem::path& dir) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, (dir / "server.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, (dir / "server.key").c_str(), SSL_FILETYPE_PEM);
    listener_ = vt::test::ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackTlsServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/p"; }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd fd{listener_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, connection);
      // A handshake the client aborts, for example when it refuses the certificate, skips straight
      // to cleanup.
      if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        // One read is taken and not parsed, and every request gets the same reply.
        SSL_read(ssl, buffer, sizeof buffer);
        // Content-Length 2 matches the two-byte body {}.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(connection);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A fresh client is made per call, so each fetch uses only the bundle passed in.
HttpOutcome Fetch(const std::string& url, const std::string& ca_bundle) {
  platform::sim::VirtualClock clock(0);
  mcurl::Options options;
  options.ca_bundle_path = ca_bundle;
  mcurl client(clock, options);
  client.Run_Mcurl();
  std::mutex mutex;
  std::optional<HttpOutcome> result;
  HttpTransfer transfer;
  transfer.url = url;
  transfer.body = "{}";
  // The outcome is stored under the lock because the test thread polls it.
  transfer.on_done = [&](const HttpOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex);
    result = outcome;
  };
  client.push(std::move(transfer));
  // The wait's result is not checked; if it gives up, value_or below returns a default
  // HttpOutcome.
  vt::test::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return result.has_value();
  });
  // The client is stopped before the result is read.
  client.stop(0);
  std::lock_guard<std::mutex> lock(mutex);
  return result.value_or(HttpOutcome{});
}

TEST(McurlTls, CertificateOfAnUnknownAuthorityIsRefused) {
  const std::filesystem::path dir = MakeTestAuthority();
  ASSERT_FALSE(dir.empty());
  LoopbackTlsServer server(dir);

  const HttpOutcome trusted = Fetch(server.url(), (dir / "ca.pem").string());
  EXPECT_TRUE(trusted.replied) << trusted.failure;
  EXPECT_EQ(trusted.body, "{}");

  // An empty path names no bundle, and the test then expects the test authority's certificate to
  // be refused, with some failure text.
  const HttpOutcome unknown = Fetch(server.url(), "");
  EXPECT_FALSE(unknown.replied);
  EXPECT_FALSE(unknown.failure.empty());
}

}  // namespace
}  // namespace meeting::test
