// libvoicesig.so's C functions over VoiceSignalingClient. No exception
// leaves the library: a request that cannot be queued is dropped.
#include "siblings/voicesig/VoiceSignalingClient.h"
#include "siblings/voicesig/voicesig.h"

#include <new>

// The opaque handle of the C interface wraps one client by value; the client keeps its own copy of
// the callback table, so the caller's table need not outlive this call.
struct voicesig {
  explicit voicesig(const char* url, const voicesig_callbacks& callbacks) : client(url, callbacks) {}
  voicesig_client::VoiceSignalingClient client;
};

namespace {

// A null handle makes every request a no-op, and any exception thrown by the client, such as a
// failed allocation while queuing, is swallowed here so it never crosses the C boundary; that
// request is then lost without any report to the caller.
template <typename F>
void Guarded(voicesig* handle, F&& call) {
  if (!handle) return;
  try {
    call(handle->client);
  } catch (...) {
  }
}

// A null text is passed on as an empty string, so voicesig_join(c, NULL) asks to join the channel
// "".
std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" {

voicesig* voicesig_create(const char* server_url, const voicesig_callbacks* callbacks) {
  // A null url or callback table gives null, and so does any exception from construction.
  if (!server_url || !callbacks) return nullptr;
  try {
    return new voicesig(server_url, *callbacks);
  } catch (...) {
    return nullptr;
  }
}

void voicesig_run(voicesig* client) {
  Guarded(client, [](auto& c) { c.Run(); });
}
void voicesig_stop(voicesig* client) {
  Guarded(client, [](auto& c) { c.Stop(); });
}
// Not guarded: deleting null does nothing, and the loop must already have returned.
void voicesig_free(voicesig* client) { delete client; }

void voicesig_set_media(voicesig* client, const char* source, const char* sink) {
  Guarded(client, [&](auto& c) { c.SetMedia(Text(source), Text(sink)); });
}
void voicesig_mute_send(voicesig* client, int mute) {
  // Any nonzero value mutes, so 2 counts the same as 1.
  Guarded(client, [&](auto& c) { c.MuteSend(mute != 0); });
}
void voicesig_login(voicesig* client, const char* account, const char* token) {
  Guarded(client, [&](auto& c) { c.Login(Text(account), Text(token)); });
}
void voicesig_logout(voicesig* client) {
  Guarded(client, [](auto& c) { c.Logout(); });
}
void voicesig_join(voicesig* client, const char* channel) {
  Guarded(client, [&](auto& c) { c.Join(Text(channel)); });
}
void voicesig_leave(voicesig* client, const char* channel) {
  Guarded(client, [&](auto& c) { c.Leave(Text(channel)); });
}
void voicesig_query_count(voicesig* client, const char* channel) {
  Guarded(client, [&](auto& c) { c.QueryCount(Text(channel)); });
}
void voicesig_send_instant(voicesig* client, const char* account, uint32_t uid, const char* message,
                           const char* message_id) {
  Guarded(client, [&](auto& c) { c.SendInstant(Text(account), uid, Text(message), Text(message_id)); });
}
void voicesig_send_channel(voicesig* client, const char* channel, const char* message, const char* message_id) {
  Guarded(client, [&](auto& c) { c.SendChannel(Text(channel), Text(message), Text(message_id)); });
}

}  // extern "C"
