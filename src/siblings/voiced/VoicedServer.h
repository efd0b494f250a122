#pragma once
// veltrion-voiced's transport: a libsoup WebSocket endpoint ("/voice").
// Each text frame is one JSON request for the rules; what the rules answer
// goes out as text frames to the connections they name. Nothing a client
// sends (tokens, messages) is logged; the log has one line per event:
//   veltrion-voiced: event=<name> conn=<id> peer=<ip> key=value...
// Peers are not trusted: a frame that is not a small flat JSON object, a
// binary frame, too many frames per second, no log-in within the time
// allowed or silence past the idle time-out closes that connection (and
// only it) with a WebSocket close code that says why; an upgrade with a
// browser Origin that is not configured, or past the connections allowed
// per address, is refused before it becomes a connection.
// Media: one UDP socket; a logged-in member names its RTP port with
// {"op":"media","port":P} (answered {"op":"media_ok"}, or
// {"op":"media_refused","request":"media"} when another member has that
// address), and every packet from a member's address goes unchanged to the
// other members of its channels (no mixing). Dropped: packets from any
// other address, packets that are not RTP, and packets whose SSRC is not
// the sender's uid (the SSRC receivers tell speakers apart by), and a
// member's packets past its packet rate. "login_ok" carries the socket's port as "media_port".
// Counters in the Prometheus text format at http://127.0.0.1:<metrics_port>/metrics.
// Thread rules: everything runs on the thread of the GLib main context the
// server was started on.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoicedSettings.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GSocket GSocket;
typedef struct _GSocketAddress GSocketAddress;
typedef struct _GSource GSource;
typedef struct _GHashTable GHashTable;

namespace voiced {

class VoicedServer {
 public:
  VoicedServer(VoiceServiceRules& rules, const VoicedSettings& settings);
  ~VoicedServer();
  VoicedServer(const VoicedServer&) = delete;
  VoicedServer& operator=(const VoicedServer&) = delete;

  // Listens as the settings say. False with `error` set when it cannot.
  bool Listen(std::string& error);
  int port() const { return port_; }
  int media_port() const { return media_port_; }
  int metrics_port() const { return metrics_port_; }
  // Packets forwarded so far (for the figures).
  std::uint64_t forwarded_packets() const { return counters_.packets_out; }

 private:
  struct Peer {
    SoupWebsocketConnection* connection = nullptr;
    std::string host;
    std::int64_t connected_ms = 0;
    std::int64_t last_frame_ms = 0;
    double message_allowance = 0;  // token bucket of the message rate
    std::int64_t allowance_ms = 0;
    bool cut_off = false;        // closing at our word; the rules have let it go
    double media_allowance = 0;  // token bucket of the media packet rate
    std::int64_t media_allowance_ms = 0;
    std::int64_t media_limit_logged_ms = -1000000;
  };
  struct Counters {
    std::uint64_t connections = 0;
    std::uint64_t upgrades_refused_origin = 0;
    std::uint64_t upgrades_refused_per_address = 0;
    std::uint64_t cut_offs_malformed = 0;
    std::uint64_t cut_offs_frame_size = 0;
    std::uint64_t cut_offs_binary = 0;
    std::uint64_t cut_offs_rate = 0;
    std::uint64_t cut_offs_login_timeout = 0;
    std::uint64_t cut_offs_idle = 0;
    std::uint64_t logins_refused = 0;
    std::uint64_t joins_refused_full = 0;
    std::uint64_t media_refused_taken = 0;
    std::uint64_t packets_in = 0;
    std::uint64_t bytes_in = 0;
    std::uint64_t packets_out = 0;
    std::uint64_t bytes_out = 0;
    std::uint64_t drops_unknown_source = 0;
    std::uint64_t drops_not_rtp = 0;
    std::uint64_t drops_forged_ssrc = 0;
    std::uint64_t drops_media_rate = 0;
  };

  static void OnEarly(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* self);
  static void OnWebsocket(SoupServer*, SoupServerMessage* message, const char* path,
                          SoupWebsocketConnection* connection, void* self);
  static void OnMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* self);
  static void OnPong(SoupWebsocketConnection* connection, void* bytes, void* self);
  static void OnClosed(SoupWebsocketConnection* connection, void* self);
  static int OnHousekeeping(void* self);
  static void OnMetrics(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* self);

  static int OnMediaReadable(GSocket* socket, int condition, void* self);
  bool OpenMediaSocket(std::string& error);
  bool OpenMetrics(std::string& error);
  // Handles the transport's own requests; false when the rules take it.
  bool HandleMedia(ConnectionId id, const Json::Value& request);
  void ForgetMedia(ConnectionId id);
  void Deliver(const std::vector<Outbound>& out);
  void LogAnswer(ConnectionId id, const Json::Value& message);
  // Ends the connection at our word: it leaves its channels now, and is
  // closed with `code` and `reason` (both also logged).
  void CutOff(ConnectionId id, unsigned short code, const char* reason, std::uint64_t& counter);
  // Takes one frame off the connection's message allowance; false when
  // none is left.
  bool TakeMessageAllowance(Peer& peer, std::int64_t now_ms);
  // The same for one media packet of a member; drops past the rate are
  // logged at most once a second per member.
  bool TakeMediaAllowance(ConnectionId id, std::int64_t now_ms);
  ConnectionId IdOf(SoupWebsocketConnection* connection) const;
  void LogEvent(const char* event, ConnectionId id, const std::string& fields) const;
  std::string MetricsText() const;

  VoiceServiceRules& rules_;
  const VoicedSettings settings_;
  SoupServer* server_ = nullptr;
  SoupServer* metrics_server_ = nullptr;
  int port_ = 0;
  int metrics_port_ = 0;
  ConnectionId next_id_ = 1;
  std::map<ConnectionId, Peer> peers_;
  GSource* housekeeping_ = nullptr;
  GSocket* media_socket_ = nullptr;
  GSource* media_source_ = nullptr;
  int media_port_ = 0;
  std::map<ConnectionId, GSocketAddress*> media_addresses_;
  std::map<std::uint64_t, ConnectionId> media_senders_;  // IPv4 address and port -> connection
  Counters counters_;
};

}  // namespace voiced
