#include "siblings/voiced/VoicedServer.h"

#include <json/value.h>
#include <json/writer.h>
#include <libsoup/soup.h>
#include <netinet/in.h>

#include "core/OutsideJson.h"

namespace voiced {
namespace {

constexpr const char* kPath = "/voice";
// Meeting messages are small; a larger frame is refused by the library.
constexpr guint64 kMaximumFrameBytes = 64 * 1024;

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

VoicedServer::VoicedServer(VoiceServiceRules& rules) : rules_(rules) {}

namespace {

// IPv4 address and port in one number: the lookup every packet makes.
std::uint64_t AddressKey(GSocketAddress* address) {
  sockaddr_in native{};
  if (!G_IS_INET_SOCKET_ADDRESS(address) ||
      !g_socket_address_to_native(address, &native, sizeof native, nullptr) ||
      native.sin_family != AF_INET) {
    return 0;
  }
  return (static_cast<std::uint64_t>(ntohl(native.sin_addr.s_addr)) << 16) | ntohs(native.sin_port);
}

}  // namespace

VoicedServer::~VoicedServer() {
  if (media_source_) {
    g_source_destroy(media_source_);
    g_source_unref(media_source_);
  }
  for (auto& [id, address] : media_addresses_) g_object_unref(address);
  if (media_socket_) g_object_unref(media_socket_);
  for (auto& [id, connection] : connections_) {
    g_signal_handlers_disconnect_by_data(connection, this);
    g_object_unref(connection);
  }
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

bool VoicedServer::Listen(int port, std::string& error) {
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_websocket_handler(
      server_, kPath, nullptr, nullptr, &VoicedServer::OnWebsocket, this, nullptr);
  GError* listen_error = nullptr;
  if (!soup_server_listen_local(server_, static_cast<guint>(port), SOUP_SERVER_LISTEN_IPV4_ONLY,
                                &listen_error)) {
    error = listen_error ? listen_error->message : "cannot listen";
    g_clear_error(&listen_error);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port_ > 0 && OpenMediaSocket(error);
}

bool VoicedServer::OpenMediaSocket(std::string& error) {
  GError* socket_error = nullptr;
  media_socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM,
                               G_SOCKET_PROTOCOL_UDP, &socket_error);
  if (!media_socket_) {
    error = socket_error->message;
    g_clear_error(&socket_error);
    return false;
  }
  g_socket_set_blocking(media_socket_, FALSE);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
  const bool bound = g_socket_bind(media_socket_, any_port, FALSE, &socket_error);
  g_object_unref(any_port);
  g_object_unref(loopback);
  if (!bound) {
    error = socket_error->message;
    g_clear_error(&socket_error);
    return false;
  }
  GSocketAddress* local = g_socket_get_local_address(media_socket_, nullptr);
  media_port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);
  media_source_ = g_socket_create_source(media_socket_, G_IO_IN, nullptr);
  g_source_set_callback(media_source_, G_SOURCE_FUNC(&VoicedServer::OnMediaReadable),
                        this, nullptr);
  g_source_attach(media_source_, g_main_context_get_thread_default());
  return true;
}

int VoicedServer::OnMediaReadable(GSocket* socket, int, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  char packet[2048];
  for (;;) {
    GSocketAddress* from = nullptr;
    const gssize size = g_socket_receive_from(socket, &from, packet, sizeof packet, nullptr, nullptr);
    if (size <= 0) {
      if (from) g_object_unref(from);
      break;
    }
    const std::uint64_t key = AddressKey(from);
    g_object_unref(from);
    auto sender = self->media_senders_.find(key);
    if (sender == self->media_senders_.end()) continue;  // not a member's address
    for (ConnectionId peer : self->rules_.MediaPeersOf(sender->second)) {
      auto address = self->media_addresses_.find(peer);
      if (address == self->media_addresses_.end()) continue;
      g_socket_send_to(socket, address->second, packet, static_cast<gsize>(size), nullptr, nullptr);
      ++self->forwarded_packets_;
    }
  }
  return G_SOURCE_CONTINUE;
}

bool VoicedServer::HandleMedia(ConnectionId id, SoupWebsocketConnection*,
                               const Json::Value& request) {
  if (!request.isObject() || request["op"] != "media") return false;
  Json::Value answer(Json::objectValue);
  const Json::Value& port = request["port"];
  if (rules_.UidOf(id) == 0) {
    answer["op"] = "not_logged_in";
    answer["request"] = "media";
  } else if (!port.isInt() || port.asInt() <= 0 || port.asInt() > 65535) {
    answer["op"] = "bad_request";
    answer["request"] = "media";
  } else {
    // The member's RTP comes from the host its signaling comes from.
    auto host = remote_hosts_.find(id);
    if (host == remote_hosts_.end()) {
      answer["op"] = "bad_request";
      answer["request"] = "media";
    } else {
      ForgetMedia(id);
      GInetAddress* ip = g_inet_address_new_from_string(host->second.c_str());
      GSocketAddress* address = g_inet_socket_address_new(ip, static_cast<guint16>(port.asInt()));
      g_object_unref(ip);
      media_addresses_[id] = address;
      media_senders_[AddressKey(address)] = id;
      answer["op"] = "media_ok";
    }
  }
  Deliver({{id, answer}});
  return true;
}

void VoicedServer::ForgetMedia(ConnectionId id) {
  auto it = media_addresses_.find(id);
  if (it == media_addresses_.end()) return;
  media_senders_.erase(AddressKey(it->second));
  g_object_unref(it->second);
  media_addresses_.erase(it);
}

void VoicedServer::OnWebsocket(SoupServer*, SoupServerMessage* message, const char*,
                               SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  g_object_ref(connection);
  soup_websocket_connection_set_max_incoming_payload_size(connection, kMaximumFrameBytes);
  const ConnectionId id = self->next_id_++;
  self->connections_[id] = connection;
  GSocketAddress* remote = soup_server_message_get_remote_address(message);
  if (remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
    gchar* ip = g_inet_address_to_string(
        g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
    self->remote_hosts_[id] = ip;
    g_free(ip);
  }
  g_signal_connect(connection, "message", G_CALLBACK(&VoicedServer::OnMessage), self);
  g_signal_connect(connection, "closed", G_CALLBACK(&VoicedServer::OnClosed), self);
}

ConnectionId VoicedServer::IdOf(SoupWebsocketConnection* connection) const {
  for (const auto& [id, known] : connections_) {
    if (known == connection) return id;
  }
  return 0;
}

void VoicedServer::OnMessage(SoupWebsocketConnection* connection, int type, void* bytes,
                             void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const ConnectionId id = self->IdOf(connection);
  if (id == 0) return;
  Json::Value request;
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    gsize size = 0;
    const char* text = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(bytes), &size));
    // A peer's frame: anything unreadable is an empty request.
    if (text) request = OutsideJson::Parse(std::string_view(text, size)).value_or(Json::Value());
  }
  if (self->HandleMedia(id, connection, request)) return;
  self->Deliver(self->rules_.Handle(id, request));
}

void VoicedServer::OnClosed(SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const ConnectionId id = self->IdOf(connection);
  if (id == 0) return;
  self->connections_.erase(id);
  self->remote_hosts_.erase(id);
  self->ForgetMedia(id);
  g_signal_handlers_disconnect_by_data(connection, self);
  self->Deliver(self->rules_.Disconnect(id));
  g_object_unref(connection);
}

void VoicedServer::Deliver(const std::vector<Outbound>& out) {
  for (const Outbound& o : out) {
    auto it = connections_.find(o.connection);
    if (it == connections_.end()) continue;
    if (soup_websocket_connection_get_state(it->second) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    if (o.message["op"] == "login_ok" && media_port_ > 0) {
      Json::Value with_media = o.message;
      with_media["media_port"] = media_port_;
      soup_websocket_connection_send_text(it->second, Compact(with_media).c_str());
      continue;
    }
    soup_websocket_connection_send_text(it->second, Compact(o.message).c_str());
  }
}

}  // namespace voiced
