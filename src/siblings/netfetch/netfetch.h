#ifndef VELTRION_NETFETCH_H
#define VELTRION_NETFETCH_H
/*
 * libnetfetch.so: the download library of the client's download window,
 * photo downloader and picture viewer.
 *
 * Every task runs on a thread of the library and reports through the
 * caller's callback record, which the caller keeps alive until the task has
 * reported its final state:
 *   OnStatus(context, 1, 0, 0) once when the transfer starts, then exactly
 *   one final OnStatus: 2 finished (the file is complete under its name),
 *   -1 network or server failure, -2 stopped on request, -3 the file could
 *   not be created, -4 the folder could not be created. Nothing is reported
 *   for the task after its final state.
 *   OnProgress(context, record) while bytes arrive; a non-zero answer stops
 *   the task (final state -2).
 *   OnNotice(context, text): the response head of get_http_head.
 * The network code of OnStatus is the HTTP status (0 when none arrived), the
 * error code the transfer library's error number (0 when none).
 *
 * The body is written to "<full path>.part" and renamed to the full path
 * once complete. A later task for the same path resumes a kept part with a
 * Range request guarded by If-Range, so a file that changed on the server
 * since is fetched afresh.
 *
 * Signing: tasks of add_oauth_download_task carry an OAuth 1.0a (HMAC-SHA1)
 * Authorization header made by liboasign.so, loaded by full path from this
 * library's own folder, with the credentials of set_oauth_param. Only URLs
 * whose host (or host:port) is among the signed hosts (set_signed_hosts,
 * none by default) are signed; any other URL is fetched unsigned, so the
 * user's token never reaches a server it was not issued for. TLS peers and
 * host names are always verified (set_ca_file may name an extra CA bundle).
 *
 * Texts are UTF-16 (char16_t), NUL-terminated, unless said otherwise.
 * Calling convention: the platform's C convention.
 */
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#endif

#if defined(__GNUC__)
#define NETFETCH_EXPORT __attribute__((visibility("default")))
#else
#define NETFETCH_EXPORT
#endif

/* Task states reported through OnStatus. */
enum {
  NETFETCH_STATE_RUNNING = 1,
  NETFETCH_STATE_FINISHED = 2,
  NETFETCH_STATE_NETWORK_FAILURE = -1,
  NETFETCH_STATE_TERMINATED = -2,
  NETFETCH_STATE_FILE_FAILURE = -3,
  NETFETCH_STATE_FOLDER_FAILURE = -4,
};

/* The progress record (8240 bytes, little-endian). */
typedef struct _tagDownloadProgress {
  double total_bytes;     /* 0 while unknown */
  double elapsed_seconds; /* since the task started */
  double received_bytes;  /* of the whole file, resumed part included */
  int32_t http_status;
  int32_t resumed; /* 1 when this transfer continues a kept part */
  uint8_t unused_32[8];
  int32_t percent;           /* 0-100 */
  char16_t speed_text[2048]; /* such as "12.5KB/s" */
  char16_t file_name[1024];  /* the file name written to */
  char16_t full_path[1024];  /* the full path written to */
  uint8_t unused_8236[4];
} _tagDownloadProgress;

typedef struct _tagCallBackInfo {
  void* context;
  void (*OnStatus)(void* context, int32_t state, int32_t network_code, int32_t error_code);
  int32_t (*OnProgress)(void* context, _tagDownloadProgress* progress);
  void (*OnNotice)(void* context, const char16_t* text);
} _tagCallBackInfo;

/* Consumer secret, consumer key, token, token secret: NUL-terminated UTF-8
 * in 1024-byte slots. */
typedef struct OAuthParamBlock {
  char consumer_secret[1024];
  char consumer_key[1024];
  char token[1024];
  char token_secret[1024];
} OAuthParamBlock;

#ifdef __cplusplus
static_assert(sizeof(_tagDownloadProgress) == 8240, "progress record size");
static_assert(offsetof(_tagDownloadProgress, total_bytes) == 0, "progress layout");
static_assert(offsetof(_tagDownloadProgress, elapsed_seconds) == 8, "progress layout");
static_assert(offsetof(_tagDownloadProgress, received_bytes) == 16, "progress layout");
static_assert(offsetof(_tagDownloadProgress, http_status) == 24, "progress layout");
static_assert(offsetof(_tagDownloadProgress, resumed) == 28, "progress layout");
static_assert(offsetof(_tagDownloadProgress, percent) == 40, "progress layout");
static_assert(offsetof(_tagDownloadProgress, speed_text) == 44, "progress layout");
static_assert(offsetof(_tagDownloadProgress, file_name) == 4140, "progress layout");
static_assert(offsetof(_tagDownloadProgress, full_path) == 6188, "progress layout");
static_assert(sizeof(OAuthParamBlock) == 4096, "parameter block size");
#endif

/* Signed download. The flag is passed through (0). Answers 1 when the task
 * was started (it then reports its states), 0 when an argument is missing
 * (nothing is reported). */
NETFETCH_EXPORT int32_t add_oauth_download_task(const _tagCallBackInfo* callbacks, const char16_t* url,
                                                const char16_t* file_name, const char16_t* save_folder, int32_t flag);
/* Plain download, as above without signing (flag 1). */
NETFETCH_EXPORT int32_t add_download_task(const _tagCallBackInfo* callbacks, const char16_t* url,
                                          const char16_t* file_name, const char16_t* save_folder, int32_t flag);
/* HEAD request: OnNotice with the response head (empty when none arrived),
 * then OnStatus 2, or -1 when no head arrived. Answers as above. */
NETFETCH_EXPORT int32_t get_http_head(const _tagCallBackInfo* callbacks, const char16_t* url);
/* The credentials of later signed tasks; NULL forgets them. */
NETFETCH_EXPORT void set_oauth_param(const OAuthParamBlock* block);
/* The hosts signed tasks may sign for: a comma-separated UTF-8 list of
 * "host" or "host:port" entries (compared without case); NULL or "" signs
 * nothing. */
NETFETCH_EXPORT void set_signed_hosts(const char* hosts);
/* An extra CA bundle (PEM file path, UTF-8) trusted beside the system's by
 * later tasks; NULL or "" for the system's only. */
NETFETCH_EXPORT void set_ca_file(const char* path);
/* The UTF-8 text percent-encoded (RFC 3986 unreserved characters kept), in
 * a buffer kept per thread until the next call on it; NULL for NULL. */
NETFETCH_EXPORT const char* url_encode(const char* text);

typedef int32_t (*netfetch_add_task_fn)(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*,
                                        int32_t);
typedef int32_t (*netfetch_get_http_head_fn)(const _tagCallBackInfo*, const char16_t*);
typedef void (*netfetch_set_oauth_param_fn)(const OAuthParamBlock*);
typedef void (*netfetch_set_signed_hosts_fn)(const char*);
typedef const char* (*netfetch_url_encode_fn)(const char*);
typedef void (*netfetch_set_ca_file_fn)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* VELTRION_NETFETCH_H */
