// voiced_members_per_core: how many members one veltrion-voiced process
// (one thread, so one core) carries in one channel, each sending a 20 ms
// Opus-sized RTP packet 50 times a second, before its forwarding falls
// behind (fewer than 98 % of the copies it owes arrive within the round).
// Members join in steps; each step runs 2 s of traffic.
#include <arpa/inet.h>
#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Process.h"
#include "siblings/voiced/VoiceTokenIssuer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPacketBytes = 92;  // 12 bytes of RTP header and an 80-byte Opus frame
// Length of one traffic round; ticks fall every 20 ms from the start, so each member sends 100
// packets per round.
constexpr int kRoundMs = 2000;

// One simulated client: a signaling WebSocket whose unclaimed messages wait in inbox, plus its own
// loopback UDP socket for media.
struct Member {
  SoupWebsocketConnection* socket = nullptr;
  // Parsed messages in arrival order; Await takes out the first one with the op it wants and
  // leaves the others for later calls.
  std::deque<Json::Value> inbox;
  // Stays -1 until AddMember binds it; port is the kernel-chosen port of this socket, reported to
  // the service in the "media" request.
  int fd = -1;
  int port = 0;
  std::uint32_t uid = 0;  // its RTP SSRC: the service forwards no other
};

// Handler for the connection's "message" signal; a frame that does not parse as JSON is dropped
// without a trace.
void OnFrame(SoupWebsocketConnection*, int, GBytes* bytes, Member* member) {
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value message;
  if (reader->parse(text, text + size, &message, nullptr)) member->inbox.push_back(message);
}

// Empty indentation puts the request on one line before it goes out as a text frame; nothing waits
// for an answer here.
void Send(Member& member, const Json::Value& request) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  soup_websocket_connection_send_text(member.socket, Json::writeString(builder, request).c_str());
}

// Runs the context until `member` got a message with `op`; returns it.
Json::Value Await(Member& member, const char* op) {
  // Ten seconds per answer; on timeout a null Value is returned, which callers test with isObject.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    for (auto it = member.inbox.begin(); it != member.inbox.end(); ++it) {
      if ((*it)["op"] == op) {
        Json::Value found = *it;
        member.inbox.erase(it);
        return found;
      }
    }
    // Blocks until a source on the default context is ready and dispatches it, which is how
    // OnFrame runs and fills the inbox between scans.
    g_main_context_iteration(nullptr, TRUE);
  }
  return Json::Value();
}

// Connects one member and takes it through login, join and media registration in that order; false
// if the connect, the login answer or the media answer fails. It also overwrites media_port with
// the port from this member's login answer.
bool AddMember(SoupSession* session, const std::string& url, const voiced::VoiceTokenIssuer& issuer, int index,
               Member& member, int& media_port) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  bool finished = false;
  // Lives on this stack frame, which holds because the loop below spins the context until the
  // callback has run.
  struct Pending {
    Member* member;
    bool* finished;
  } pending{&member, &finished};
  soup_session_websocket_connect_async(
      session, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // A failed connect leaves socket null, which is tested once the loop ends.
        p->member->socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        *p->finished = true;
      },
      &pending);
  g_object_unref(message);
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  if (!member.socket) return false;
  g_signal_connect(member.socket, "message", G_CALLBACK(&OnFrame), &member);
  // Accounts are m0, m1, ... by index, each with a token issued for that account with a time 600 s
  // ahead.
  const std::string account = "m" + std::to_string(index);
  Json::Value login;
  login["op"] = "login";
  login["account"] = account;
  login["token"] = issuer.Issue(account, time(nullptr) + 600);
  Send(member, login);
  const Json::Value ok = Await(member, "login_ok");
  if (!ok.isObject()) return false;
  media_port = ok["media_port"].asInt();
  member.uid = ok["uid"].asUInt();
  Json::Value join;
  join["op"] = "join";
  join["channel"] = "load";
  Send(member, join);
  // The answer's content is not used; the wait only puts the join before the media socket is
  // announced.
  Await(member, "joined");

  // The address is zeroed apart from family and loopback, so port 0 lets the kernel pick a free
  // port, which getsockname reads back.
  member.fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(member.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Asks for a 4 MiB receive buffer so copies piling up between the receiver's polls are less
  // likely to be dropped by the kernel and counted as lost.
  const int buffer = 4 << 20;
  setsockopt(member.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  socklen_t size = sizeof address;
  getsockname(member.fd, reinterpret_cast<sockaddr*>(&address), &size);
  member.port = ntohs(address.sin_port);
  Json::Value media;
  media["op"] = "media";
  media["port"] = member.port;
  Send(member, media);
  return Await(member, "media_ok").isObject();
}

// One round of traffic: the share of the copies owed that arrived.
double Round(std::vector<std::unique_ptr<Member>>& members, int media_port) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(static_cast<uint16_t>(media_port));
  std::atomic<bool> sending{true};
  std::atomic<long long> received{0};
  // Counts every datagram on any member socket, draining each readable socket without blocking,
  // and keeps going 500 ms past the sending so late copies still count.
  std::thread receiver([&] {
    std::vector<pollfd> polls;
    for (auto& m : members) polls.push_back({m->fd, POLLIN, 0});
    char packet[2048];
    const Clock::time_point stop_at = Clock::now() + std::chrono::milliseconds(kRoundMs + 500);
    while (Clock::now() < stop_at) {
      // The 20 ms timeout lets the loop notice stop_at when nothing arrives.
      if (poll(polls.data(), polls.size(), 20) <= 0) continue;
      for (pollfd& p : polls) {
        if (!(p.revents & POLLIN)) continue;
        while (recv(p.fd, packet, sizeof packet, MSG_DONTWAIT) > 0) ++received;
      }
    }
  });
  // Only the first two header bytes are set; the rest stays zero except the SSRC each member
  // writes in below.
  char packet[kPacketBytes] = {char(0x80), 96};
  long long sent = 0;
  // Ticks come from a fixed schedule, so one slow tick does not push later ones back; sleep_until
  // returns at once for a tick already past.
  Clock::time_point next = Clock::now();
  const Clock::time_point end = next + std::chrono::milliseconds(kRoundMs);
  while (next < end) {
    std::this_thread::sleep_until(next);
    for (auto& m : members) {
      // Writes uid big-endian into bytes 8 to 11, the RTP SSRC field: uid 0x01020304 gives bytes
      // 01 02 03 04.
      for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<char>(m->uid >> (24 - 8 * i));
      sendto(m->fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
      ++sent;
    }
    next += std::chrono::milliseconds(20);
  }
  sending = false;
  receiver.join();
  // Each packet is owed to every other member: 4 members send 400 packets, so 1200 copies are
  // owed; with one member nothing is owed and 1.0 is reported.
  const long long owed = sent * static_cast<long long>(members.size() - 1);
  return owed == 0 ? 1.0 : static_cast<double>(received) / static_cast<double>(owed);
}

}  // namespace

int main() {
  const std::filesystem::path folder = VT_PROGRAM_FOLDER;
  // This program stands in for the meeting server: it shares the key.
  const std::string key = voiced::VoiceTokenIssuer::RandomKey();
  const voiced::VoiceTokenIssuer issuer(key);
  // The pid in each name keeps concurrent runs apart; the key file is created with mode 0600 and
  // truncated.
  const std::string key_file = "/tmp/voiced-load-key-" + std::to_string(getpid());
  {
    const int fd = open(key_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return 1;
    close(fd);
  }
  const std::string port_file = "/tmp/voiced-load-port-" + std::to_string(getpid());
  // Every member comes from this one address into one channel: the limits
  // a deployment sets for those would stop the count early.
  const std::string config_file = "/tmp/voiced-load-config-" + std::to_string(getpid());
  std::ofstream(config_file) << "key_file = " << key_file << "\nport_file = " << port_file
                             << "\nmax_connections_per_address = 4096"
                             << "\nmax_members_per_channel = 4096\n";
  auto server = platform::Process::Spawn({(folder / "veltrion-voiced").string(), "--config", config_file});
  int port = 0;
  // Polls the port file up to 1000 times, 10 ms apart; a missing or empty file reads as 0 and the
  // loop tries again.
  for (int i = 0; i < 1000 && port == 0; ++i) {
    std::ifstream(port_file) >> port;
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // All three files go as soon as the port is read, so the server is taken to have read key and
  // config before it wrote the port.
  std::filesystem::remove(port_file);
  std::filesystem::remove(key_file);
  std::filesystem::remove(config_file);
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/voice";

  SoupSession* session = soup_session_new();
  std::vector<std::unique_ptr<Member>> members;
  int media_port = 0;
  int carried = 0;
  // Members are added up to each count in turn; the loop stops at the first round below 98 %, and
  // carried keeps the last count that passed, 0 if even 4 fail.
  const int steps[] = {4, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 256};
  for (int target : steps) {
    while (static_cast<int>(members.size()) < target) {
      auto member = std::make_unique<Member>();
      // The index is the member's position, so account names stay unique across steps.
      if (!AddMember(session, url, issuer, static_cast<int>(members.size()), *member, media_port)) {
        std::fprintf(stderr, "member %zu could not join\n", members.size());
        return 1;
      }
      members.push_back(std::move(member));
    }
    // Answers to the members stay unread during the round; nothing else
    // is said on the signaling side then.
    const double delivered = Round(members, media_port);
    std::printf("# %d members: %.1f %% of the copies arrived\n", target, delivered * 100);
    std::fflush(stdout);
    if (delivered < 0.98) break;
    carried = target;
  }
  std::printf("voiced_members_per_core: %d members\n", carried);
  for (auto& m : members) {
    close(m->fd);
    g_object_unref(m->socket);
  }
  g_object_unref(session);
  // SIGTERM, then Wait reaps the server before the bench exits.
  server->Kill(SIGTERM);
  server->Wait();
  return 0;
}
