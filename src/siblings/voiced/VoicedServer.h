#pragma once
// veltrion-voiced's transport: a libsoup WebSocket endpoint ("/voice") on
// loopback. Each text frame is one JSON request for the rules; what the
// rules answer goes out as text frames to the connections they name.
// Nothing a client sends (tokens, messages) is logged.
// Media: one UDP socket; a logged-in member names its RTP port with
// {"op":"media","port":P} (answered {"op":"media_ok"}), and every packet
// from that address goes unchanged to the other members of its channels
// (no mixing). "login_ok" carries the socket's port as "media_port".
// Thread rules: everything runs on the thread of the GLib main context the
// server was started on.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "siblings/voiced/VoiceServiceRules.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GSocket GSocket;
typedef struct _GSocketAddress GSocketAddress;
typedef struct _GSource GSource;

namespace voiced {

class VoicedServer {
 public:
  explicit VoicedServer(VoiceServiceRules& rules);
  ~VoicedServer();
  VoicedServer(const VoicedServer&) = delete;
  VoicedServer& operator=(const VoicedServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port). False with `error` set
  // when it cannot.
  bool Listen(int port, std::string& error);
  int port() const { return port_; }
  int media_port() const { return media_port_; }
  // Packets forwarded so far (for the figures).
  std::uint64_t forwarded_packets() const { return forwarded_packets_; }

 private:
  static void OnWebsocket(SoupServer*, SoupServerMessage* message, const char* path,
                          SoupWebsocketConnection* connection, void* self);
  static void OnMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* self);
  static void OnClosed(SoupWebsocketConnection* connection, void* self);

  static int OnMediaReadable(GSocket* socket, int condition, void* self);
  bool OpenMediaSocket(std::string& error);
  // Handles the transport's own requests; false when the rules take it.
  bool HandleMedia(ConnectionId id, SoupWebsocketConnection* connection, const Json::Value& request);
  void ForgetMedia(ConnectionId id);
  void Deliver(const std::vector<Outbound>& out);
  ConnectionId IdOf(SoupWebsocketConnection* connection) const;

  VoiceServiceRules& rules_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  ConnectionId next_id_ = 1;
  std::map<ConnectionId, SoupWebsocketConnection*> connections_;
  GSocket* media_socket_ = nullptr;
  GSource* media_source_ = nullptr;
  int media_port_ = 0;
  std::map<ConnectionId, std::string> remote_hosts_;  // the signaling peer's IP
  std::map<ConnectionId, GSocketAddress*> media_addresses_;
  std::map<std::uint64_t, ConnectionId> media_senders_;  // IPv4 address and port -> connection
  std::uint64_t forwarded_packets_ = 0;
};

}  // namespace voiced
