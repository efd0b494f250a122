// A member's RTP stream as our media engine sends it, received and decoded
// by GStreamer's own gst-launch-1.0 (a peer nobody here wrote): the tone
// must come out of its Opus decoder at the level it went in.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "platform/os/Process.h"
#include "siblings/voicesig/RtpOpusMedia.h"
#include "support/TestEnvironment.h"

namespace voicesig_client {
namespace {

int FreeUdpPort() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, FALSE, nullptr);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);
  g_object_unref(any);
  g_object_unref(loopback);
  g_object_unref(socket);
  return port;
}

TEST(RtpStreamGstLaunch, DecodesOurOpusRtpStream) {
  const auto folder = vt::test::makeTempDir("gst");
  const int port = FreeUdpPort();
  platform::SpawnOptions options;
  options.search_path = true;
  options.stdout_file = (folder / "gst.txt").string();
  options.stderr_file = (folder / "gst-err.txt").string();
  // 75 packets of 20 ms: 1.5 s of our stream, then gst-launch ends.
  auto receiver = platform::Process::Spawn(
      {"gst-launch-1.0", "-m", "udpsrc", "port=" + std::to_string(port), "num-buffers=75",
       "caps=application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96", "!", "rtpjitterbuffer", "!",
       "rtpopusdepay", "!", "opusdec", "!", "audioconvert", "!", "level", "interval=200000000", "!", "fakesink"},
      options);
  ASSERT_TRUE(receiver);

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    RtpOpusMedia media("audiotestsrc is-live=true wave=sine freq=440 volume=0.5", "fakesink sync=false", nullptr);
    ASSERT_TRUE(media.Start("127.0.0.1", port, 4242));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<platform::ExitStatus> status;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context, FALSE);
      status = receiver->WaitFor(20);
    }
    media.Stop();
    ASSERT_TRUE(status) << "gst-launch-1.0 did not finish";
    EXPECT_TRUE(status->exited && status->code == 0) << vt::test::readFile(folder / "gst-err.txt");
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  // A sine of amplitude 0.5 has an RMS of about -9 dBFS.
  const std::string output = vt::test::readFile(folder / "gst.txt");
  const std::regex rms(R"(rms=\(GValueArray\)< (-?[0-9.]+),)");
  double loudest = -1000;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), rms); it != std::sregex_iterator(); ++it)
    loudest = std::max(loudest, std::stod((*it)[1]));
  EXPECT_GT(loudest, -12.0) << output;
  EXPECT_LT(loudest, -6.0) << output;
}

// A UDP socket on loopback and its port, for the test's own relays.
struct RelaySocket {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  int port = 0;
  RelaySocket() {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, any, FALSE, nullptr);
    g_socket_set_blocking(socket, FALSE);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
    g_object_unref(any);
    g_object_unref(loopback);
  }
  ~RelaySocket() { g_object_unref(socket); }
  void SendTo(int to_port, const char* data, gssize size) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* to = g_inet_socket_address_new(loopback, static_cast<guint16>(to_port));
    g_socket_send_to(socket, to, data, static_cast<gsize>(size), nullptr, nullptr);
    g_object_unref(to);
    g_object_unref(loopback);
  }
};

// A receiver hears a speaker's stream when the service forwards it, and
// nothing of the same stream sent to its port from any other address.
TEST(RtpStreamGstLaunch, ReceivesMediaOnlyFromTheService) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    RelaySocket service;
    RelaySocket stranger;
    std::set<std::uint32_t> heard;
    RtpOpusMedia receiver("audiotestsrc is-live=true wave=silence", "fakesink sync=false",
                          [&](const std::vector<SpeakerLevel>& speakers, int) {
                            for (const SpeakerLevel& s : speakers) heard.insert(s.uid);
                          });
    ASSERT_TRUE(receiver.Start("127.0.0.1", service.port, 2));
    RtpOpusMedia speaker("audiotestsrc is-live=true wave=sine freq=440 volume=0.5", "fakesink sync=false", nullptr);
    ASSERT_TRUE(speaker.Start("127.0.0.1", service.port, 1));
    // Relays the speaker's packets (SSRC 1) that reach the service socket
    // from `relay` to the receiver, until `packets` were relayed or (with
    // packets 0) until the receiver heard the speaker; at most 60 s.
    auto relay = [&](RelaySocket& from, int packets) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      char packet[2048];
      int relayed = 0;
      while (std::chrono::steady_clock::now() < until && (packets > 0 ? relayed < packets : heard.count(1) == 0)) {
        g_main_context_iteration(context, FALSE);
        gssize size;
        while ((size = g_socket_receive(service.socket, packet, sizeof packet, nullptr, nullptr)) >= 12) {
          if (packet[11] != 1) continue;
          from.SendTo(receiver.LocalPort(), packet, size);
          ++relayed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return relayed;
    };
    // 3 s of the stream: more than the once-a-second report needs.
    EXPECT_EQ(relay(stranger, 150), 150);
    for (int turn = 0; turn < 100; ++turn) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(heard.count(1), 0u) << "a stranger's packets were played";
    relay(service, 0);
    EXPECT_EQ(heard.count(1), 1u) << "the service's packets were not heard";
    speaker.Stop();
    receiver.Stop();
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace voicesig_client
