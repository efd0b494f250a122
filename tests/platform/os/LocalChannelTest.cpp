/*
 * Tests a named local channel between processes. A server listens on a socket file, a sender
 * passes a number and a text and waits for an integer answer, and ServePending hands each pending
 * message to a handler whose return value becomes that answer. The first test starts this test
 * binary again as a child running the disabled ChannelChild test, so the sender is a real second
 * process. The other tests require that one name has only one listener, that a socket file left
 * without a listener is taken over, and that text over the limit is refused.
 */
#include "platform/os/LocalChannel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/SelfChild.h"

using platform::ChannelMessage;
using platform::LocalChannelServer;

// Child: a second start that tells the running instance to come forward
// and passes a text.
TEST(ChannelChild, DISABLED_Send) {
  std::int32_t answer = 0;
  // The parent sets the channel name in the environment. The number and the non-ASCII text must
  // arrive unchanged, and 7 is what the parent's handler returns.
  ASSERT_TRUE(platform::SendToChannel(std::getenv("VT_CHANNEL"), 0x52C, "登录数据 a b", &answer, 20000));
  EXPECT_EQ(answer, 7);
}

namespace {

// Waits up to timeout_ms for the listening socket to become readable before serving. A timeout or
// a poll error gives 0, so the test never blocks in ServePending.
int serveWithin(LocalChannelServer& server, const LocalChannelServer::Handler& handler, int timeout_ms) {
  struct pollfd p {
    server.fd(), POLLIN, 0
  };
  if (::poll(&p, 1, timeout_ms) <= 0) return 0;
  return server.ServePending(handler);
}

}  // namespace

TEST(LocalChannel, MessageAndTextFromAnotherProcessAreDeliveredAndAnswered) {
  auto server = LocalChannelServer::Listen("oskerfield_a");
  ASSERT_TRUE(server);
  struct stat st {};
  ASSERT_EQ(::stat(server->path().c_str(), &st), 0);
  // The socket file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto child = vt::test::spawnSelfTest("ChannelChild.DISABLED_Send", {{"VT_CHANNEL", "oskerfield_a"}});
  ASSERT_TRUE(child);
  ChannelMessage got;
  EXPECT_EQ(serveWithin(
                *server,
                [&](const ChannelMessage& m) {
                  got = m;
                  return 7;
                },
                20000),
            1);
  platform::ExitStatus status = child->Wait();
  EXPECT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(got.number, 0x52Cu);
  EXPECT_EQ(got.text, "登录数据 a b");
  // The server must report the child's pid as the sender.
  EXPECT_EQ(got.sender_pid, child->pid());
}

TEST(LocalChannel, SecondListenerIsRefusedWhileTheFirstLives) {
  auto first = LocalChannelServer::Listen("oskerfield_b");
  ASSERT_TRUE(first);
  EXPECT_FALSE(LocalChannelServer::Listen("oskerfield_b"));
  const std::string path = first->path();
  first.reset();
  // Destroying the listener removes its socket file, so the same name can be listened on again.
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with its listener";
  EXPECT_TRUE(LocalChannelServer::Listen("oskerfield_b"));
}

TEST(LocalChannel, SocketLeftByACrashedInstanceIsReplaced) {
  auto probe = LocalChannelServer::Listen("oskerfield_c");
  ASSERT_TRUE(probe);
  const std::string path = probe->path();
  probe.reset();
  // What a killed process leaves: a bound socket file nobody listens on.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  // Listen must succeed even though a bound socket file with no listener already sits at the path.
  auto server = LocalChannelServer::Listen("oskerfield_c");
  ASSERT_TRUE(server);
  // Sending to a name nobody has claimed must fail within the timeout rather than hang.
  EXPECT_FALSE(platform::SendToChannel("oskerfield_none", 1, "", nullptr, 1000)) << "nobody listens there";
}

TEST(LocalChannel, OversizedTextIsNotSent) {
  auto server = LocalChannelServer::Listen("oskerfield_d");
  ASSERT_TRUE(server);
  // One byte over the limit is refused by the sender, so ServePending finds nothing and returns 0.
  std::string huge(platform::kChannelMaxTextBytes + 1, 'x');
  EXPECT_FALSE(platform::SendToChannel("oskerfield_d", 1, huge, nullptr, 1000));
  EXPECT_EQ(server->ServePending([](const ChannelMessage&) { return 0; }), 0);
}
