#pragma once
// veltrion-voiced's transport: a libsoup WebSocket endpoint ("/voice") on
// loopback. Each text frame is one JSON request for the rules; what the
// rules answer goes out as text frames to the connections they name.
// Nothing a client sends (tokens, messages) is logged.
// Thread rules: everything runs on the thread of the GLib main context the
// server was started on.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "siblings/voiced/VoiceServiceRules.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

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

 private:
  static void OnWebsocket(SoupServer*, SoupServerMessage* message, const char* path,
                          SoupWebsocketConnection* connection, void* self);
  static void OnMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* self);
  static void OnClosed(SoupWebsocketConnection* connection, void* self);

  void Deliver(const std::vector<Outbound>& out);
  ConnectionId IdOf(SoupWebsocketConnection* connection) const;

  VoiceServiceRules& rules_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  ConnectionId next_id_ = 1;
  std::map<ConnectionId, SoupWebsocketConnection*> connections_;
};

}  // namespace voiced
