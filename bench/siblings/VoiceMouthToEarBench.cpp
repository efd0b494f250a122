// voice_mouth_to_ear_ms: a click put into one member's source, through the
// real libvoicesig.so media (Opus over RTP), the real veltrion-voiced and
// the other member's decoder and mixer, until it comes out of that
// member's sink; median of 50 clicks on loopback.
// The two ends are UDP sockets of this process: the sender's source reads
// raw audio from one ("udpsrc"), the receiver's sink writes its mix to the
// other ("udpsink"), so both moments are taken on this process's clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Process.h"
#include "platform/os/SharedLibrary.h"
#include "siblings/voiced/VoiceTokenIssuer.h"
#include "siblings/voicesig/voicesig.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kFrameSamples = 480;  // 10 ms
constexpr int kClicks = 50;
constexpr int kFramesBetweenClicks = 20;  // 200 ms

int BoundUdpSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

struct Client {
  std::atomic<int> logged_in{0};
  std::atomic<int> joined{0};
};

struct Library {
  std::unique_ptr<platform::SharedLibrary> library;
  voicesig_create_fn create;
  voicesig_client_fn run, stop, free;
  voicesig_set_media_fn set_media;
  voicesig_login_fn login;
  voicesig_channel_fn join;
};

}  // namespace

int main() {
  const std::filesystem::path folder = VT_PROGRAM_FOLDER;
  Library lib;
  lib.library = platform::SharedLibrary::Open(folder / "libvoicesig.so");
  if (!lib.library) {
    std::fprintf(stderr, "no libvoicesig.so in %s\n", folder.c_str());
    return 1;
  }
  lib.create = lib.library->Function<voicesig*(const char*, const voicesig_callbacks*)>("voicesig_create");
  lib.run = lib.library->Function<void(voicesig*)>("voicesig_run");
  lib.stop = lib.library->Function<void(voicesig*)>("voicesig_stop");
  lib.free = lib.library->Function<void(voicesig*)>("voicesig_free");
  lib.set_media = lib.library->Function<void(voicesig*, const char*, const char*)>("voicesig_set_media");
  lib.login = lib.library->Function<void(voicesig*, const char*, const char*)>("voicesig_login");
  lib.join = lib.library->Function<void(voicesig*, const char*)>("voicesig_join");

  // The key the service shares with the meeting server; here this program
  // stands in for that server and issues the two members' tokens.
  const std::string key = voiced::VoiceTokenIssuer::RandomKey();
  const std::string key_file = "/tmp/voiced-bench-key-" + std::to_string(getpid());
  {
    const int fd = open(key_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return 1;
    close(fd);
  }
  const std::string port_file = "/tmp/voiced-bench-port-" + std::to_string(getpid());
  auto server = platform::Process::Spawn(
      {(folder / "veltrion-voiced").string(), "--key-file", key_file, "--port-file", port_file});
  int server_port = 0;
  for (int i = 0; i < 1000 && server_port == 0; ++i) {
    std::ifstream(port_file) >> server_port;
    if (server_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(port_file);
  std::filesystem::remove(key_file);
  const std::string url = "ws://127.0.0.1:" + std::to_string(server_port) + "/voice";

  int mouth_port = 0, ear_port = 0;
  const int mouth = BoundUdpSocket(mouth_port);  // we send raw audio from here
  const int ear = BoundUdpSocket(ear_port);      // the receiver's mix arrives here
  // The mouth's target: a free port for the sender's udpsrc.
  int source_port = 0;
  close(BoundUdpSocket(source_port));

  voicesig_callbacks callbacks{};
  callbacks.on_login_success = [](void* c, uint32_t, int) { static_cast<Client*>(c)->logged_in = 1; };
  callbacks.on_channel_joined = [](void* c, const char*, size_t) { static_cast<Client*>(c)->joined = 1; };
  Client sender_state, receiver_state;
  voicesig_callbacks sender_callbacks = callbacks, receiver_callbacks = callbacks;
  sender_callbacks.context = &sender_state;
  receiver_callbacks.context = &receiver_state;
  voicesig* sender = lib.create(url.c_str(), &sender_callbacks);
  voicesig* receiver = lib.create(url.c_str(), &receiver_callbacks);
  const std::string source = "udpsrc port=" + std::to_string(source_port) +
                             " caps=audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
  const std::string sink =
      "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
      "udpsink host=127.0.0.1 sync=false port=" +
      std::to_string(ear_port);
  lib.set_media(sender, source.c_str(), "fakesink sync=false");
  lib.set_media(receiver, "audiotestsrc is-live=true wave=silence", sink.c_str());
  std::thread sender_loop([&] { lib.run(sender); });
  std::thread receiver_loop([&] { lib.run(receiver); });
  const int64_t expiry =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      600;
  const voiced::VoiceTokenIssuer issuer(key);
  lib.login(sender, "mouth", issuer.Issue("mouth", expiry).c_str());
  lib.login(receiver, "ear", issuer.Issue("ear", expiry).c_str());
  while (!sender_state.logged_in || !receiver_state.logged_in)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  lib.join(sender, "bench");
  lib.join(receiver, "bench");
  while (!sender_state.joined || !receiver_state.joined) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The ear: onsets of loud samples after quiet, with their arrival time.
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  std::atomic<bool> done{false};
  std::thread listener([&] {
    std::vector<int16_t> samples(8192);
    bool quiet = true;
    int quiet_samples = 0;
    while (!done) {
      pollfd p{ear, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t size = recv(ear, samples.data(), samples.size() * 2, 0);
      const Clock::time_point now = Clock::now();
      for (ssize_t i = 0; i < size / 2; ++i) {
        const int level = std::abs(static_cast<int>(samples[i]));
        if (level > 8000 && quiet) {
          std::lock_guard<std::mutex> lock(mutex);
          // The packet left the sink at `now`; the onset was i samples in.
          arrivals.push_back(now - std::chrono::microseconds((size / 2 - i) * 1000000LL / kRate));
          quiet = false;
          quiet_samples = 0;
        } else if (level < 1000) {
          if (++quiet_samples > kRate / 20) quiet = true;
        } else {
          quiet_samples = 0;
        }
      }
    }
  });

  // The mouth: 10 ms frames in real time, a click at the start of every
  // 20th frame, after 1 s of silence to let both pipelines settle.
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<uint16_t>(source_port));
  std::vector<Clock::time_point> clicks;
  std::vector<int16_t> frame(kFrameSamples);
  Clock::time_point next = Clock::now();
  const int warmup_frames = 100;
  for (int n = 0; n < warmup_frames + kClicks * kFramesBetweenClicks; ++n) {
    std::fill(frame.begin(), frame.end(), 0);
    const bool click = n >= warmup_frames && (n - warmup_frames) % kFramesBetweenClicks == 0;
    if (click) {
      for (int i = 0; i < 96; ++i) frame[i] = (i / 12) % 2 ? -24000 : 24000;  // 2 ms burst
    }
    std::this_thread::sleep_until(next);
    if (click) clicks.push_back(Clock::now());
    sendto(mouth, frame.data(), frame.size() * 2, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    next += std::chrono::milliseconds(10);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  done = true;
  listener.join();

  // Each click matches the first onset after it and before the next click.
  std::vector<double> delays_ms;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t c = 0; c < clicks.size(); ++c) {
      const Clock::time_point limit = c + 1 < clicks.size() ? clicks[c + 1] : Clock::time_point::max();
      for (const Clock::time_point arrival : arrivals) {
        if (arrival >= clicks[c] && arrival < limit) {
          delays_ms.push_back(std::chrono::duration<double, std::milli>(arrival - clicks[c]).count());
          break;
        }
      }
    }
  }
  lib.stop(sender);
  lib.stop(receiver);
  sender_loop.join();
  receiver_loop.join();
  lib.free(sender);
  lib.free(receiver);
  server->Kill(SIGTERM);
  server->Wait();
  close(mouth);
  close(ear);

  std::printf("# clicks heard: %zu of %d\n", delays_ms.size(), kClicks);
  if (delays_ms.size() < kClicks / 2) {
    std::fprintf(stderr, "too few clicks arrived\n");
    return 1;
  }
  // In click order: a step that stays (a delay the stream keeps) shows
  // here, where the median alone would hide how it came.
  std::printf("# delays in click order (ms):");
  for (double d : delays_ms) std::printf(" %.0f", d);
  std::printf("\n");
  std::sort(delays_ms.begin(), delays_ms.end());
  std::printf("# fastest %.1f ms, slowest %.1f ms\n", delays_ms.front(), delays_ms.back());
  std::printf("voice_mouth_to_ear_ms: %.1f ms\n", delays_ms[delays_ms.size() / 2]);
  return 0;
}
