// The login's loopback listener on its own: a connection that says nothing
// is closed after its own time-out while the wait goes on, and the right
// redirect still ends the wait.
#include "siblings/acctlink/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace {

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed `fd` within `ms`.
bool ClosedWithin(int fd, int ms) {
  // poll returning 0 (time-out) or -1 (error) counts as not closed. A readable socket may also
  // just hold data, so the one-byte recv is what tells them apart: only 0, an orderly shutdown,
  // means closed, and a received byte means the peer is still open.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, 0) == 0;
}

TEST(LoopbackRedirectListenerTest, ASilentConnectionIsClosedAfterItsTimeOutWhileTheWaitGoesOn) {
  LoopbackRedirectListener listener(300);
  ASSERT_TRUE(listener.ok());
  // The wait runs on its own thread so the test can play both the silent client and the browser.
  // If an ASSERT returns early, the future's destructor blocks until WaitForRedirect returns, for
  // up to the 30-second deadline.
  auto waiting = std::async(std::launch::async, [&] {
    return listener.WaitForRedirect("s-1", std::chrono::steady_clock::now() + std::chrono::seconds(30));
  });
  const int silent = Connect(listener.port());
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(ClosedWithin(silent, 10000)) << "a silent connection held its place";
  close(silent);
  // A zero-length wait still reporting timeout shows that the silent connection's close did not
  // end WaitForRedirect.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  const int browser = Connect(listener.port());
  ASSERT_GE(browser, 0);
  // The state "s-1" matches the one passed to WaitForRedirect, so this request is the one that
  // ends the wait.
  const std::string request = "GET /callback?code=c1&state=s-1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of SIGPIPE, so
  // the ASSERT reports it rather than killing the test.
  ASSERT_EQ(send(browser, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto redirect = waiting.get();
  ASSERT_TRUE(redirect);
  EXPECT_EQ((*redirect)["code"], "c1");
  close(browser);
}

TEST(LoopbackRedirectListenerTest, RequestLinesAreReadAsPathAndDecodedQuery) {
  const struct {
    const char* head;
    bool parses;
    const char* path;
    const char* state;
  } cases[] = {
      {"GET /callback?code=a&state=s%2Fx+y HTTP/1.1\r\n\r\n", true, "/callback", "s/x y"},
      {"GET /callback#frag?state=x HTTP/1.1\r\n\r\n", true, "/callback", ""},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", true, "/favicon.ico", ""},
      {"POST /callback?state=x HTTP/1.1\r\n\r\n", false, "", ""},
      {"GET http://evil/callback?state=x HTTP/1.1\r\n\r\n", false, "", ""},
      {"GET /callback?state=x\r\n\r\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto request = LoopbackRedirectListener::ParseRequestHead(c.head);
    ASSERT_EQ(request.has_value(), c.parses);
    if (!request) continue;
    EXPECT_EQ(request->path, c.path);
    // at() is reached only when count shows "state" is present; a missing state compares as "".
    EXPECT_EQ(request->query.count("state") ? request->query.at("state") : "", c.state);
  }
}

}  // namespace
