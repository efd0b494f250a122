#ifndef VELTRION_VOICESIG_H
#define VELTRION_VOICESIG_H
/*
 * libvoicesig.so: the client of veltrion-voiced (signaling as JSON over a
 * WebSocket).
 *
 * Threads. voicesig_run is the event loop: it blocks its thread until
 * voicesig_stop, and every callback arrives on that thread, one at a time.
 * The request functions may be called from any thread at any time (also
 * before the loop runs); each one is queued and sent in call order.
 *
 * Texts are NUL-terminated UTF-8 on the way in; on the way out (callbacks)
 * they come with their length and are valid only during the call.
 *
 * Log-in: with the token the meeting server issued for the signed-in
 * account (the service checks it with the key it shares with that server
 * alone); the library never logs it.
 * A connection lost while logged in is retried every second: on_reconnecting
 * with the retry count, then on_reconnected once logged in again (the
 * channels joined before are joined again).
 *
 * Loading: the client loads the library by full path from its program
 * folder and resolves each function by name.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VOICESIG_EXPORT __attribute__((visibility("default")))
#else
#define VOICESIG_EXPORT
#endif

typedef struct voicesig voicesig;

typedef struct voicesig_callbacks {
  void* context; /* passed back as the first argument of every callback */
  void (*on_reconnecting)(void* context, uint32_t retry);
  void (*on_reconnected)(void* context, int fd);
  void (*on_login_success)(void* context, uint32_t uid, int fd);
  void (*on_login_failed)(void* context, int code);
  void (*on_logout)(void* context, int code);
  void (*on_channel_joined)(void* context, const char* channel, size_t channel_size);
  void (*on_channel_join_failed)(void* context, const char* channel, size_t channel_size, int code);
  void (*on_channel_left)(void* context, const char* channel, size_t channel_size, int code);
  void (*on_channel_user_joined)(void* context, const char* account, size_t account_size, uint32_t uid);
  void (*on_channel_user_left)(void* context, const char* account, size_t account_size, uint32_t uid);
  void (*on_channel_user_list)(void* context, int count, const char* const* accounts, const uint32_t* uids);
  void (*on_channel_count)(void* context, const char* channel, size_t channel_size, int code, int number);
  void (*on_message_send_error)(void* context, const char* message_id, size_t message_id_size, int code);
  void (*on_message_send_success)(void* context, const char* message_id, size_t message_id_size);
  void (*on_message_instant)(void* context, const char* account, size_t account_size, uint32_t uid, const char* message,
                             size_t message_size);
  void (*on_message_channel)(void* context, const char* channel, size_t channel_size, const char* account,
                             size_t account_size, uint32_t uid, const char* message, size_t message_size);
  void (*on_log)(void* context, const char* text, size_t text_size);
  /* Once a second while media runs: each other member heard (uid, volume
   * 0..255 measured from what arrived) and the loudest volume. */
  void (*on_speakers)(void* context, uint32_t count, const uint32_t* uids, const uint32_t* volumes, int total_volume);
} voicesig_callbacks;

/* A client of the service at `server_url` ("ws://127.0.0.1:PORT/voice");
 * the callbacks are copied. NULL for a NULL argument. */
VOICESIG_EXPORT voicesig* voicesig_create(const char* server_url, const voicesig_callbacks* callbacks);
VOICESIG_EXPORT void voicesig_run(voicesig* client);
VOICESIG_EXPORT void voicesig_stop(voicesig* client);
/* Frees the client; the loop must have returned (or never run). */
VOICESIG_EXPORT void voicesig_free(voicesig* client);

/* Media: Opus over RTP through the service once logged in. `source` and
 * `sink` are GStreamer launch descriptions ("autoaudiosrc",
 * "audiotestsrc is-live=true", "fakesink"). Without this call the client
 * only signals. Call before voicesig_login. */
VOICESIG_EXPORT void voicesig_set_media(voicesig* client, const char* source, const char* sink);
/* Mutes our own send stream (silence is sent); never the system's devices. */
VOICESIG_EXPORT void voicesig_mute_send(voicesig* client, int mute);

VOICESIG_EXPORT void voicesig_login(voicesig* client, const char* account, const char* token);
VOICESIG_EXPORT void voicesig_logout(voicesig* client);
VOICESIG_EXPORT void voicesig_join(voicesig* client, const char* channel);
VOICESIG_EXPORT void voicesig_leave(voicesig* client, const char* channel);
VOICESIG_EXPORT void voicesig_query_count(voicesig* client, const char* channel);
VOICESIG_EXPORT void voicesig_send_instant(voicesig* client, const char* account, uint32_t uid, const char* message,
                                           const char* message_id);
VOICESIG_EXPORT void voicesig_send_channel(voicesig* client, const char* channel, const char* message,
                                           const char* message_id);

typedef voicesig* (*voicesig_create_fn)(const char*, const voicesig_callbacks*);
typedef void (*voicesig_client_fn)(voicesig*);
typedef void (*voicesig_login_fn)(voicesig*, const char*, const char*);
typedef void (*voicesig_channel_fn)(voicesig*, const char*);
typedef void (*voicesig_send_instant_fn)(voicesig*, const char*, uint32_t, const char*, const char*);
typedef void (*voicesig_set_media_fn)(voicesig*, const char*, const char*);
typedef void (*voicesig_mute_send_fn)(voicesig*, int);
typedef void (*voicesig_send_channel_fn)(voicesig*, const char*, const char*, const char*);

#ifdef __cplusplus
}
#endif

#endif
