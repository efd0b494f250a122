#include "siblings/voiced/VoicedServer.h"

#include <json/reader.h>
#include <json/writer.h>
#include <libsoup/soup.h>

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

VoicedServer::~VoicedServer() {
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
  return port_ > 0;
}

void VoicedServer::OnWebsocket(SoupServer*, SoupServerMessage*, const char*,
                               SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  g_object_ref(connection);
  soup_websocket_connection_set_max_incoming_payload_size(connection, kMaximumFrameBytes);
  const ConnectionId id = self->next_id_++;
  self->connections_[id] = connection;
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
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!text || !reader->parse(text, text + size, &request, nullptr)) request = Json::Value();
  }
  self->Deliver(self->rules_.Handle(id, request));
}

void VoicedServer::OnClosed(SoupWebsocketConnection* connection, void* data) {
  auto* self = static_cast<VoicedServer*>(data);
  const ConnectionId id = self->IdOf(connection);
  if (id == 0) return;
  self->connections_.erase(id);
  g_signal_handlers_disconnect_by_data(connection, self);
  self->Deliver(self->rules_.Disconnect(id));
  g_object_unref(connection);
}

void VoicedServer::Deliver(const std::vector<Outbound>& out) {
  for (const Outbound& o : out) {
    auto it = connections_.find(o.connection);
    if (it == connections_.end()) continue;
    if (soup_websocket_connection_get_state(it->second) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    soup_websocket_connection_send_text(it->second, Compact(o.message).c_str());
  }
}

}  // namespace voiced
