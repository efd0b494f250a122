#pragma once
// veltrion-voiced's settings: built-in defaults, then the configuration
// file ("key = value" lines, "#" starts a comment), then the command line.
// Every limit a peer can run into is here, with a default fit for a
// service on the open network. An unknown key or a value out of range is
// an error, so a typo never leaves a limit silently at its default.
// Thread rules: a value; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voiced {

struct VoicedSettings {
  static constexpr const char* kDefaultPath = "/etc/veltrion-voiced/voiced.conf";

  std::string key_file = "/var/lib/veltrion-voiced/key";
  // Signaling is plain ws:// for now, so it listens on loopback only.
  std::string signaling_address = "127.0.0.1";
  int signaling_port = 0;  // 0: any free port (see port_file); the shipped file says 7800
  std::string media_address = "127.0.0.1";
  int media_port = 0;     // 0: any free port (told to members at log-in)
  int metrics_port = 0;   // 0: no metrics endpoint; always on 127.0.0.1
  std::string port_file;  // the signaling port, written once listening
  // Origins of browser pages that may open signaling connections; a
  // connection with any other Origin header is refused.
  std::vector<std::string> allowed_origins;

  int max_connections_per_address = 64;  // members behind one NAT share an address
  int login_timeout_ms = 5000;
  int ping_interval_s = 20;
  // No frame at all (not even a pong to the pings) for this long ends a
  // connection.
  int idle_timeout_ms = 60000;
  int messages_per_second = 20;
  int message_burst = 40;
  int max_members_per_channel = 200;
  // Media packets handled per turn of the event loop before signaling gets
  // its turn.
  int media_batch_packets = 64;
  // Media packets per second one member may send (Opus in 20 ms frames is
  // 50); the rest are dropped before they are copied to every other member.
  int media_packets_per_second = 100;

  // Applies "key = value" lines over the current values; false with
  // `error` (naming the line) on the first bad one.
  bool ApplyText(std::string_view text, std::string* error);
  bool ApplyFile(const std::string& path, std::string* error);
  // One setting by name, as from the file or the command line.
  bool Set(const std::string& key, const std::string& value, std::string* error);
  // Checks that hold between settings (addresses that parse, plain
  // signaling only on loopback); false with `error`.
  bool Validate(std::string* error) const;
};

}  // namespace voiced
