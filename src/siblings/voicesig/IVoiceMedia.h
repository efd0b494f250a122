#pragma once
// The media side of a member: our own voice out to the service, the other
// members' voices in, and a level per speaker once a second. Plain RTP is
// one implementation; an encrypted or NAT-traversing transport can take its
// place behind this port without the signaling noticing.
// Thread rules: created, started and stopped on the client's loop thread;
// the speaker report arrives on that thread too.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voicesig_client {

struct SpeakerLevel {
  std::uint32_t uid;
  std::uint32_t volume;  // 0 (silent) to 255
};

using SpeakersReport = std::function<void(const std::vector<SpeakerLevel>&, int total_volume)>;

class IVoiceMedia {
 public:
  virtual ~IVoiceMedia() = default;
  // Sends as `uid` to the service's media address and receives the others
  // on the same local address. False when the pipeline cannot run.
  virtual bool Start(const std::string& service_host, int service_port, std::uint32_t uid) = 0;
  // The local media port (the service learns it through signaling).
  virtual int LocalPort() const = 0;
  virtual void Stop() = 0;
  // Mutes our own send stream only; the system's devices are untouched.
  virtual void SetSendMuted(bool muted) = 0;
};

}  // namespace voicesig_client
