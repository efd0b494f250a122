/*
 * Runs the voice service's network side on one GLib main context: a WebSocket endpoint whose text
 * frames go through VoiceRequestReader to VoiceServiceRules, a UDP socket that relays RTP between
 * members, and an optional loopback HTTP endpoint for counters. Connections are keyed by
 * ConnectionId in peers_. Media addresses live in two maps kept in step: media_addresses_ by id
 * and media_senders_ by address key. Listen must succeed first; after that control arrives only
 * through libsoup and GLib callbacks. When a connection ends, ForgetMedia and the rules'
 * Disconnect run in CutOff or in OnClosed, with Peer::cut_off telling OnClosed whether CutOff
 * already did them.
 */
#include "siblings/voiced/VoicedServer.h"

#include <json/value.h>
#include <json/writer.h>
#include <libsoup/soup.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

#include "siblings/voiced/VoiceRequestReader.h"

namespace voiced {
namespace {

constexpr const char* kPath = "/voice";
// libsoup's own ceiling; frames between VoiceRequestReader's limit and this
// are read so that the log can say why the connection ends.
constexpr guint64 kLibraryFrameBytes = 256 * 1024;
// Time-outs are checked every 100 ms, so a log-in or idle time-out fires up to about that long
// after its limit.
constexpr guint kHousekeepingMs = 100;

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// g_get_monotonic_time counts microseconds and ignores wall-clock changes, so time-outs and rate
// buckets measure real elapsed milliseconds.
std::int64_t NowMs() { return g_get_monotonic_time() / 1000; }

// A peer's text in a log line: quoted, control characters and quotes
// escaped, so it can neither end the line nor forge a field; shortened.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // At most 128 bytes are copied; a longer text is marked with "..." before the closing quote.
  for (std::size_t i = 0; i < text.size() && i < 128; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 128) out += "...";
  return out + "\"";
}

// Only newlines are replaced here; Quoted escapes the other control characters when the result is
// logged.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// IPv4 address and port in one number: the lookup every packet makes.
std::uint64_t AddressKey(GSocketAddress* address) {
  // Anything that is not an IPv4 socket address gives 0.
  sockaddr_in native{};
  if (!G_IS_INET_SOCKET_ADDRESS(address) || !g_socket_address_to_native(address, &native, sizeof native, nullptr) ||
      native.sin_family != AF_INET) {
    return 0;
  }
  return (static_cast<std::uint64_t>(ntohl(native.sin_addr.s_addr)) << 16) | ntohs(native.sin_port);
}

// Returns a new reference the caller must unref, or nullptr when ip is not a literal address; no
// name lookup is done.
GSocketAddress* SocketAddress(const std::string& ip, int port) {
  GInetAddress* address = g_inet_address_new_from_string(ip.c_str());
  if (!address) return nullptr;
  GSocketAddress* socket_address = g_inet_socket_address_new(address, static_cast<guint16>(port));
  g_object_unref(address);
  return socket_address;
}

// Reads back the port actually bound, which matters when the setting asked for port 0; 0 if the
// server reports no URI.
int FirstPort(SoupServer* server) {
  int port = 0;
  GSList* uris = soup_server_get_uris(server);
  if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

}  // namespace

// The rules get their per-channel member cap here, before any connection can join.
VoicedServer::VoicedServer(VoiceServiceRules& rules, const VoicedSettings& settings)
    : rules_(rules), settings_(settings) {
  rules_.set_max_members_per_channel(static_cast<std::size_t>(settings_.max_members_per_channel));
}

// Sources go first so no media or housekeeping callback runs during teardown.
VoicedServer::~VoicedServer() {
  for (GSource* source : {media_source_, housekeeping_}) {
    if (!source) continue;
    g_source_destroy(source);
    g_source_unref(source);
  }
  for (auto& [id, address] : media_addresses_) g_object_unref(address);
  if (media_socket_) g_object_unref(media_socket_);
  // Handlers are disconnected before the unref so a "closed" emission during teardown cannot reach
  // this object; the rules are not told of these connections.
  for (auto& [id, peer] : peers_) {
    g_signal_handlers_disconnect_by_data(peer.connection, this);
    g_object_unref(peer.connection);
  }
  for (SoupServer* server : {server_, metrics_server_}) {
    if (!server) continue;
    soup_server_disconnect(server);
    g_object_unref(server);
  }
}

// Handlers are added before listening; then the signaling port is read back, media and metrics
// open, and only then does housekeeping start. On failure error is set and objects already made
// are left for the destructor.
bool VoicedServer::Listen(std::string& error) {
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_early_handler(server_, kPath, &VoicedServer::OnEarly, this, nullptr);
  soup_server_add_websocket_handler(server_, kPath, nullptr, nullptr, &VoicedServer::OnWebsocket, this, nullptr);
  GSocketAddress* address = SocketAddress(settings_.signaling_address, settings_.signaling_port);
  if (!address) {
    error = "signaling_address is not an IP address";
    return false;
  }
  GError* listen_error = nullptr;
  const bool listening = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &listen_error);
  g_object_unref(address);
  if (!listening) {
    error = listen_error ? listen_error->message : "cannot listen";
    g_clear_error(&listen_error);
    return false;
  }
  port_ = FirstPort(server_);
  if (port_ <= 0 || !OpenMediaSocket(error) || !OpenMetrics(error)) return false;
  housekeeping_ = g_timeout_source_new(kHousekeepingMs);
  g_source_set_callback(housekeeping_, &VoicedServer::OnHousekeeping, this, nullptr);
  g_source_attach(housekeeping_, g_main_context_get_thread_default());
  return true;
}

// A metrics_port of 0 turns metrics off rather than picking a free port.
bool VoicedServer::OpenMetrics(std::string& error) {
  if (settings_.metrics_port == 0) return true;
  metrics_server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_handler(metrics_server_, "/metrics", &VoicedServer::OnMetrics, this, nullptr);
  GError* listen_error = nullptr;
  // Loopback only, whatever the other addresses are: a scraper on another
  // machine goes through a proxy of the operator's choosing.
  if (!soup_server_listen_local(metrics_server_, static_cast<guint>(settings_.metrics_port),
                                SOUP_SERVER_LISTEN_IPV4_ONLY, &listen_error)) {
    error = std::string("metrics: ") + (listen_error ? listen_error->message : "cannot listen");
    g_clear_error(&listen_error);
    return false;
  }
  metrics_port_ = FirstPort(metrics_server_);
  return true;
}

// On success media_port_ holds the bound port, read back from the socket, and a G_IO_IN source on
// the thread-default context calls OnMediaReadable.
bool VoicedServer::OpenMediaSocket(std::string& error) {
  GError* socket_error = nullptr;
  media_socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, &socket_error);
  if (!media_socket_) {
    error = socket_error->message;
    g_clear_error(&socket_error);
    return false;
  }
  // Non-blocking, so the receive loop gets a negative size once the queue is empty instead of
  // stalling the main loop.
  g_socket_set_blocking(media_socket_, FALSE);
  GSocketAddress* address = SocketAddress(settings_.media_address, settings_.media_port);
  if (!address) {
    error = "media_address is not an IP address";
    return false;
  }
  const bool bound = g_socket_bind(media_socket_, address, FALSE, &socket_error);
  g_object_unref(address);
  if (!bound) {
    error = std::string("media: ") + socket_error->message;
    g_clear_error(&socket_error);
    return false;
  }
  GSocketAddress* local = g_socket_get_local_address(media_socket_, nullptr);
  media_port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);
  media_source_ = g_socket_create_source(media_socket_, G_IO_IN, nullptr);
  g_source_set_callback(media_source_, G_SOURCE_FUNC(&VoicedServer::OnMediaReadable), this, nullptr);
  g_source_attach(media_source_, g_main_context_get_thread_default());
  return true;
}

// Drains up to media_batch_packets datagrams and forwards each one that passes four checks in
// order: known sender address, RTP shape, SSRC equal to the sender's uid, and the sender's packet
// allowance. Each failed check bumps its own drop counter.
int VoicedServer::OnMediaReadable(GSocket* socket, int, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  char packet[2048];
  // A bounded batch per turn: with a flood on this socket the signaling
  // connections still get their turn of the loop between batches.
  for (int taken = 0; taken < self->settings_.media_batch_packets; ++taken) {
    GSocketAddress* from = nullptr;
    const gssize size = g_socket_receive_from(socket, &from, packet, sizeof packet, nullptr, nullptr);
    // A negative size (nothing left to read) or zero ends the batch; the source stays attached and
    // fires again when data arrives.
    if (size <= 0) {
      if (from) g_object_unref(from);
      break;
    }
    ++self->counters_.packets_in;
    self->counters_.bytes_in += static_cast<std::uint64_t>(size);
    const std::uint64_t key = AddressKey(from);
    g_object_unref(from);
    auto sender = self->media_senders_.find(key);
    if (sender == self->media_senders_.end()) {
      ++self->counters_.drops_unknown_source;  // not a member's address
      continue;
    }
    // Receivers tell the speakers apart by SSRC, and each member's SSRC is
    // the uid the service gave it: a packet under any other SSRC would
    // speak in another member's name (or open a new stream in every
    // receiver).
    if (size < 12 || (static_cast<unsigned char>(packet[0]) >> 6) != 2) {
      ++self->counters_.drops_not_rtp;
      continue;
    }
    // SSRC is the big-endian 32-bit field at bytes 8 to 11; bytes 00 00 04 d2 give 1234, which
    // must equal the sender's uid.
    const std::uint32_t ssrc = (static_cast<std::uint32_t>(static_cast<unsigned char>(packet[8])) << 24) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(packet[9])) << 16) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(packet[10])) << 8) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(packet[11]));
    if (ssrc != self->rules_.UidOf(sender->second)) {
      ++self->counters_.drops_forged_ssrc;
      continue;
    }
    // Checked last, so only well-formed packets from the rightful member use up its allowance.
    if (!self->TakeMediaAllowance(sender->second, NowMs())) {
      ++self->counters_.drops_media_rate;
      continue;
    }
    // Each connection the rules name gets the packet unchanged, provided it has registered a media
    // address; members that never sent "media" are skipped.
    for (ConnectionId peer : self->rules_.MediaPeersOf(sender->second)) {
      auto address = self->media_addresses_.find(peer);
      if (address == self->media_addresses_.end()) continue;
      g_socket_send_to(socket, address->second, packet, static_cast<gsize>(size), nullptr, nullptr);
      ++self->counters_.packets_out;
      self->counters_.bytes_out += static_cast<std::uint64_t>(size);
    }
  }
  return G_SOURCE_CONTINUE;
}

// Returns true for every op "media" request, so the rules never see one, and answers it with
// not_logged_in, bad_request, media_refused or media_ok.
bool VoicedServer::HandleMedia(ConnectionId id, const Json::Value& request) {
  if (request["op"] != "media") return false;
  Json::Value answer(Json::objectValue);
  const Json::Value& port = request["port"];
  auto peer = peers_.find(id);
  GSocketAddress* address = nullptr;
  if (rules_.UidOf(id) == 0) {
    answer["op"] = "not_logged_in";
  } else if (!port.isInt() || port.asInt() <= 0 || port.asInt() > 65535 || peer == peers_.end() ||
             // The member's RTP comes from the host its signaling comes from.
             !(address = SocketAddress(peer->second.host, port.asInt()))) {
    answer["op"] = "bad_request";
  } else {
    auto holder = media_senders_.find(AddressKey(address));
    // Sending again the address this member already holds is allowed and simply registers it anew.
    if (holder != media_senders_.end() && holder->second != id) {
      // Another member's stream would become this one's.
      g_object_unref(address);
      ++counters_.media_refused_taken;
      LogEvent("media_refused", id, "reason=address_taken port=" + std::to_string(port.asInt()));
      answer["op"] = "media_refused";
    } else {
      // Any older address goes first, so media_senders_ keeps no key from a previous port pointing
      // at this id.
      ForgetMedia(id);
      // The map takes over the reference from SocketAddress; ForgetMedia releases it.
      media_addresses_[id] = address;
      media_senders_[AddressKey(address)] = id;
      answer["op"] = "media_ok";
    }
  }
  // Failure answers name the request they reply to, as in {"op":"bad_request","request":"media"}.
  if (answer["op"] != "media_ok") answer["request"] = "media";
  Deliver({{id, answer}});
  return true;
}

// Removes both map entries of a connection together so the maps stay in step; does nothing when
// the connection has no media address.
void VoicedServer::ForgetMedia(ConnectionId id) {
  auto it = media_addresses_.find(id);
  if (it == media_addresses_.end()) return;
  media_senders_.erase(AddressKey(it->second));
  g_object_unref(it->second);
  media_addresses_.erase(it);
}

namespace {

// The refused upgrade ends its TCP connection too: a client waits for the
// server to close it, and a hostile one should not keep it for another try.
void Refuse(SoupServerMessage* message, guint status) {
  soup_server_message_set_status(message, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
}

}  // namespace

// Checks Origin against allowed_origins, then the per-address connection cap, refusing with 403 or
// 503 respectively.
void VoicedServer::OnEarly(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
  const char* remote = soup_server_message_get_remote_host(message);
  const std::string host = remote ? remote : "";
  // Browsers send an Origin; our client library and other programs do not.
  // A page on any site could otherwise reach the service from a browser on
  // the same machine.
  if (origin) {
    const auto& allowed = self->settings_.allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      ++self->counters_.upgrades_refused_origin;
      std::fprintf(stderr, "veltrion-voiced: event=refused peer=%s reason=origin origin=%s\n", host.c_str(),
                   Quoted(origin).c_str());
      Refuse(message, SOUP_STATUS_FORBIDDEN);
      return;
    }
  }
  // Counts every entry of peers_ from this host, including connections cut off but not yet closed.
  // With max_connections_per_address 4 and four open from one host, the fifth attempt is refused.
  const auto open = std::count_if(self->peers_.begin(), self->peers_.end(),
                                  [&](const auto& entry) { return entry.second.host == host; });
  if (open >= self->settings_.max_connections_per_address) {
    ++self->counters_.upgrades_refused_per_address;
    std::fprintf(stderr, "veltrion-voiced: event=limit peer=%s reason=connections_per_address open=%ld\n", host.c_str(),
                 static_cast<long>(open));
    Refuse(message, SOUP_STATUS_SERVICE_UNAVAILABLE);
  }
}

// Takes a reference held until OnClosed, gives the connection the next id and a full message
// allowance, and connects the three signals the server reacts to.
void VoicedServer::OnWebsocket(SoupServer*, SoupServerMessage* message, const char*,
                               SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  g_object_ref(connection);
  // Frames above 256 KiB are dropped by the library; smaller frames above the reader's limit reach
  // OnMessage so that cut-off is logged with its reason.
  soup_websocket_connection_set_max_incoming_payload_size(connection, kLibraryFrameBytes);
  soup_websocket_connection_set_keepalive_interval(connection, static_cast<guint>(self->settings_.ping_interval_s));
  // Ids start at 1 and only grow, so 0 can mean "no such connection" in IdOf.
  const ConnectionId id = self->next_id_++;
  Peer& peer = self->peers_[id];
  peer.connection = connection;
  // The log-in time-out, idle time-out and message bucket all start from this moment.
  peer.connected_ms = peer.last_frame_ms = peer.allowance_ms = NowMs();
  peer.message_allowance = self->settings_.message_burst;
  const char* remote = soup_server_message_get_remote_host(message);
  if (remote) peer.host = remote;
  ++self->counters_.connections;
  self->LogEvent("connect", id, "");
  g_signal_connect(connection, "message", G_CALLBACK(&VoicedServer::OnMessage), self);
  g_signal_connect(connection, "pong", G_CALLBACK(&VoicedServer::OnPong), self);
  g_signal_connect(connection, "closed", G_CALLBACK(&VoicedServer::OnClosed), self);
}

// Linear search over peers_; 0 when the connection is not, or no longer, in the map.
ConnectionId VoicedServer::IdOf(SoupWebsocketConnection* connection) const {
  for (const auto& [id, peer] : peers_) {
    if (peer.connection == connection) return id;
  }
  return 0;
}

// Token bucket: the allowance grows by messages_per_second per elapsed second, capped at
// message_burst, and each frame costs one. With rate 10 and allowance 0.2, 150 ms later it is 1.7,
// so the frame passes and leaves 0.7.
bool VoicedServer::TakeMessageAllowance(Peer& peer, std::int64_t now_ms) {
  const double burst = settings_.message_burst;
  peer.message_allowance = std::min(burst, peer.message_allowance + static_cast<double>(now_ms - peer.allowance_ms) *
                                                                        settings_.messages_per_second / 1000.0);
  peer.allowance_ms = now_ms;
  if (peer.message_allowance < 1.0) return false;
  peer.message_allowance -= 1.0;
  return true;
}

// The same bucket for RTP packets, with media_packets_per_second as both rate and cap, so a member
// may burst one second's worth. False for an unknown id.
bool VoicedServer::TakeMediaAllowance(ConnectionId id, std::int64_t now_ms) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return false;
  Peer& peer = it->second;
  const double rate = settings_.media_packets_per_second;
  // media_allowance_ms 0 marks a member's first packet; the large elapsed time that follows is
  // clipped to rate by the min anyway.
  if (peer.media_allowance_ms == 0) peer.media_allowance = rate;  // a second's worth to start
  peer.media_allowance =
      std::min(rate, peer.media_allowance + static_cast<double>(now_ms - peer.media_allowance_ms) * rate / 1000.0);
  peer.media_allowance_ms = now_ms;
  if (peer.media_allowance >= 1.0) {
    peer.media_allowance -= 1.0;
    return true;
  }
  // media_limit_logged_ms starts far in the past, so the first drop is always logged and later
  // ones at most once per 1000 ms.
  if (now_ms - peer.media_limit_logged_ms >= 1000) {
    peer.media_limit_logged_ms = now_ms;
    LogEvent("limit", id, "reason=media_rate");
  }
  return false;
}

// The rate check comes first so any frame, binary or oversized, costs allowance; then type, size
// and parsing, each failure ending the connection through CutOff. A valid request goes to
// HandleMedia, else to the rules, whose answers are delivered.
void VoicedServer::OnMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const ConnectionId id = self->IdOf(connection);
  if (id == 0) return;
  Peer& peer = self->peers_[id];
  // The rules have already let a cut-off connection go; frames arriving before it closes must not
  // reach them.
  if (peer.cut_off) return;
  const std::int64_t now_ms = NowMs();
  // Any frame, even one about to be refused, counts as activity for the idle time-out.
  peer.last_frame_ms = now_ms;
  if (!self->TakeMessageAllowance(peer, now_ms)) {
    self->CutOff(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "message rate", self->counters_.cut_offs_rate);
    return;
  }
  if (type != SOUP_WEBSOCKET_DATA_TEXT) {
    self->CutOff(id, SOUP_WEBSOCKET_CLOSE_UNSUPPORTED_DATA, "binary frame", self->counters_.cut_offs_binary);
    return;
  }
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(bytes), &size));
  if (size > VoiceRequestReader::kMaximumFrameBytes) {
    self->CutOff(id, SOUP_WEBSOCKET_CLOSE_TOO_BIG, "frame too large", self->counters_.cut_offs_frame_size);
    return;
  }
  std::string error;
  const std::optional<Json::Value> request =
      VoiceRequestReader::Read(text ? std::string_view(text, size) : std::string_view(), &error);
  if (!request) {
    // The reader's error is put on one line and quoted because it may contain peer text.
    self->LogEvent("malformed", id, "error=" + Quoted(OneLine(error)));
    self->CutOff(id, SOUP_WEBSOCKET_CLOSE_BAD_DATA, "malformed request", self->counters_.cut_offs_malformed);
    return;
  }
  if (self->HandleMedia(id, *request)) return;
  self->Deliver(self->rules_.Handle(id, *request));
}

// Pongs answer the keepalive pings set in OnWebsocket, so a silent but live client is not taken
// for idle.
void VoicedServer::OnPong(SoupWebsocketConnection* connection, void*, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  auto peer = self->peers_.find(self->IdOf(connection));
  if (peer != self->peers_.end()) peer->second.last_frame_ms = NowMs();
}

// Each tick marks connections late for log-in or idle; cut-offs run after the walk over peers_, so
// connections are closed and the rules' answers delivered outside it.
int VoicedServer::OnHousekeeping(void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const std::int64_t now_ms = NowMs();
  std::vector<std::pair<ConnectionId, bool>> late;  // id, log-in late (else idle)
  for (auto& [id, peer] : self->peers_) {
    if (peer.cut_off) continue;
    if (self->rules_.UidOf(id) == 0) {
      // Counts from the connection or from the end of its last session.
      if (peer.connected_ms == 0) peer.connected_ms = now_ms;
      if (now_ms - peer.connected_ms > self->settings_.login_timeout_ms) {
        late.emplace_back(id, true);
        continue;
      }
    } else {
      peer.connected_ms = 0;
    }
    // Idle applies whether logged in or not; pongs reset last_frame_ms.
    if (now_ms - peer.last_frame_ms > self->settings_.idle_timeout_ms) late.emplace_back(id, false);
  }
  for (const auto& [id, login] : late) {
    if (login) {
      self->CutOff(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "no log-in in time",
                   self->counters_.cut_offs_login_timeout);
    } else {
      self->CutOff(id, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "idle", self->counters_.cut_offs_idle);
    }
  }
  return G_SOURCE_CONTINUE;
}

// Drops the media address and lets the rules disconnect the peer, delivering their answers while
// the socket is still open, then asks libsoup to close; the entry stays in peers_ until OnClosed.
// A second call for the same id does nothing, so a counter is bumped once per connection.
void VoicedServer::CutOff(ConnectionId id, unsigned short code, const char* reason, std::uint64_t& counter) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.cut_off) return;
  ++counter;
  LogEvent("cut_off", id, "code=" + std::to_string(code) + " reason=" + Quoted(reason));
  // Set before the rules are told, so OnMessage ignores later frames and OnClosed does not
  // disconnect it again.
  it->second.cut_off = true;
  SoupWebsocketConnection* connection = it->second.connection;
  ForgetMedia(id);
  Deliver(rules_.Disconnect(id));
  soup_websocket_connection_close(connection, code, reason);
}

// Logs the close code and erases the peer; unless CutOff already did so, it also forgets media and
// tells the rules.
void VoicedServer::OnClosed(SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const ConnectionId id = self->IdOf(connection);
  if (id == 0) return;
  const bool cut_off = self->peers_[id].cut_off;
  // Logged before the erase so the line still carries the peer's host.
  self->LogEvent("disconnect", id, "code=" + std::to_string(soup_websocket_connection_get_close_code(connection)));
  self->peers_.erase(id);
  // Disconnected before the unref, so no later signal of this connection reaches this server.
  g_signal_handlers_disconnect_by_data(connection, self);
  if (!cut_off) {
    self->ForgetMedia(id);
    self->Deliver(self->rules_.Disconnect(id));
  }
  g_object_unref(connection);
}

// One stderr line per event in key=value form; a connection no longer in peers_ shows peer=-.
void VoicedServer::LogEvent(const char* event, ConnectionId id, const std::string& fields) const {
  auto peer = peers_.find(id);
  const std::string host = peer == peers_.end() ? "-" : peer->second.host;
  std::fprintf(stderr, "veltrion-voiced: event=%s conn=%llu peer=%s%s%s\n", event, static_cast<unsigned long long>(id),
               host.c_str(), fields.empty() ? "" : " ", fields.c_str());
}

// Logs only answers that mark a session or channel change. The refused-log-in and channel-full
// counters are bumped here, so they count answers addressed to connections still in peers_.
void VoicedServer::LogAnswer(ConnectionId id, const Json::Value& message) {
  const std::string op = message["op"].asString();
  auto text = [&](const char* name) { return Quoted(message[name].asString()); };
  if (op == "login_ok") {
    LogEvent("login", id, "uid=" + std::to_string(message["uid"].asUInt()));
  } else if (op == "login_failed") {
    ++counters_.logins_refused;
    LogEvent("login_refused", id,
             message["code"].asInt() == kCodeTokenExpired ? "reason=token_expired" : "reason=bad_token");
  } else if (op == "joined") {
    LogEvent("join", id, "channel=" + text("channel"));
  } else if (op == "join_failed") {
    const bool full = message["reason"] == "channel_full";
    if (full) ++counters_.joins_refused_full;
    LogEvent(full ? "limit" : "join_refused", id,
             std::string(full ? "reason=channel_full " : "") + "channel=" + text("channel"));
  } else if (op == "left") {
    LogEvent("leave", id, "channel=" + text("channel"));
  } else if (op == "logout") {
    LogEvent(message["code"].asInt() == kCodeLoggedInElsewhere ? "kick" : "logout", id,
             message["code"].asInt() == kCodeLoggedInElsewhere ? "reason=logged_in_elsewhere" : "");
  }
}

// Answers for connections already gone are skipped; those for connections not open are passed to
// LogAnswer but not sent.
void VoicedServer::Deliver(const std::vector<Outbound>& out) {
  for (const Outbound& o : out) {
    auto it = peers_.find(o.connection);
    if (it == peers_.end()) continue;
    LogAnswer(o.connection, o.message);
    if (soup_websocket_connection_get_state(it->second.connection) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    // login_ok gets the media port on a copy, so the rules' message is sent as made in every other
    // case.
    if (o.message["op"] == "login_ok" && media_port_ > 0) {
      Json::Value with_media = o.message;
      with_media["media_port"] = media_port_;
      soup_websocket_connection_send_text(it->second.connection, Compact(with_media).c_str());
      continue;
    }
    soup_websocket_connection_send_text(it->second.connection, Compact(o.message).c_str());
  }
}

// Prometheus text exposition: per metric a HELP and TYPE line, then one sample per label set, the
// label text appended directly to the name, as in voiced_drops_total{reason="not_rtp"} 3.
std::string VoicedServer::MetricsText() const {
  std::string text;
  auto metric = [&](const char* name, const char* type, const char* help,
                    std::initializer_list<std::pair<const char*, std::uint64_t>> values) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    for (const auto& [labels, value] : values) {
      text += std::string(name) + labels + " " + std::to_string(value) + "\n";
    }
  };
  const Counters& c = counters_;
  metric("voiced_members", "gauge", "Logged-in members.", {{"", rules_.SessionCount()}});
  metric("voiced_channels", "gauge", "Channels with members.", {{"", rules_.ChannelCount()}});
  metric("voiced_connections", "gauge", "Open signaling connections.", {{"", peers_.size()}});
  metric("voiced_connections_total", "counter", "Signaling connections accepted.", {{"", c.connections}});
  metric("voiced_packets_in_total", "counter", "Media packets received.", {{"", c.packets_in}});
  metric("voiced_bytes_in_total", "counter", "Media bytes received.", {{"", c.bytes_in}});
  metric("voiced_packets_out_total", "counter", "Media packets forwarded.", {{"", c.packets_out}});
  metric("voiced_bytes_out_total", "counter", "Media bytes forwarded.", {{"", c.bytes_out}});
  metric("voiced_drops_total", "counter", "Media packets dropped, by reason.",
         {{"{reason=\"unknown_source\"}", c.drops_unknown_source},
          {"{reason=\"not_rtp\"}", c.drops_not_rtp},
          {"{reason=\"forged_ssrc\"}", c.drops_forged_ssrc},
          {"{reason=\"media_rate\"}", c.drops_media_rate}});
  metric("voiced_logins_refused_total", "counter", "Log-ins refused.", {{"", c.logins_refused}});
  metric("voiced_limit_hits_total", "counter", "Peers refused or cut off, by reason.",
         {{"{reason=\"origin\"}", c.upgrades_refused_origin},
          {"{reason=\"connections_per_address\"}", c.upgrades_refused_per_address},
          {"{reason=\"malformed\"}", c.cut_offs_malformed},
          {"{reason=\"frame_size\"}", c.cut_offs_frame_size},
          {"{reason=\"binary\"}", c.cut_offs_binary},
          {"{reason=\"message_rate\"}", c.cut_offs_rate},
          {"{reason=\"login_timeout\"}", c.cut_offs_login_timeout},
          {"{reason=\"idle\"}", c.cut_offs_idle},
          {"{reason=\"channel_full\"}", c.joins_refused_full},
          {"{reason=\"media_address_taken\"}", c.media_refused_taken}});
  return text;
}

// SOUP_MEMORY_COPY is needed because text is destroyed when the handler returns.
void VoicedServer::OnMetrics(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const std::string text = self->MetricsText();
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "text/plain; version=0.0.4", SOUP_MEMORY_COPY, text.data(), text.size());
}

}  // namespace voiced
