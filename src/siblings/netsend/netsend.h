#ifndef VELTRION_NETSEND_H
#define VELTRION_NETSEND_H
/*
 * libnetsend.so: the upload library of the client's upload manager.
 *
 * One task uploads one local file as a multipart/form-data POST (one part
 * named "file", with the file's name and its bytes) to the given address,
 * on a thread of the library, and reports through the caller's task record,
 * which the caller keeps alive until the task has reported its result:
 *   OnUploadProgress(context, &percent) while bytes go out, percent 0-100
 *   (never falling); a non-zero answer stops the task.
 *   Exactly one OnUploadResult(context, result) at the end, with status 0
 *   (the server answered 2xx) or a failure status (below). Nothing is
 *   reported for the task afterwards. A task whose file cannot be read ends
 *   with a failure status without any request being made.
 *
 * Signing: requests to the signed hosts (upload_set_signed_hosts, none by
 * default) carry an OAuth 1.0a (HMAC-SHA1) Authorization header made by
 * liboasign.so, loaded by full path from this library's own folder, with
 * the credentials of upload_set_oauth_param; requests to any other host go
 * unsigned. Only "https://" addresses are accepted unless the host is this
 * machine (127.0.0.1, ::1, localhost), and TLS peers and host names are
 * always verified (upload_set_ca_file may name an extra CA bundle).
 *
 * Texts are UTF-16 (char16_t), NUL-terminated, unless said otherwise.
 * Calling convention: the platform's C convention.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NETSEND_EXPORT __attribute__((visibility("default")))
#else
#define NETSEND_EXPORT
#endif

/* Result statuses. 1 is never a final status. */
enum {
  NETSEND_STATUS_SUCCESS = 0,
  NETSEND_STATUS_NOT_FINAL = 1,
  NETSEND_STATUS_NETWORK_FAILURE = -1, /* no answer, reset, TLS failure, refused address */
  NETSEND_STATUS_HTTP_FAILURE = -2,    /* the server answered, not 2xx */
  NETSEND_STATUS_STOPPED = -3,         /* a progress callback asked to stop, or stop_all_uploading */
  NETSEND_STATUS_FILE_FAILURE = -4,    /* the file could not be opened or read */
};

typedef struct UploadResult {
  int32_t status;
  int32_t http_code;         /* 0 when no answer arrived */
  const char* response_body; /* UTF-8, NUL-terminated, never NULL; valid during the callback */
} UploadResult;

/* The head of the caller's task record: the library reads these three
 * fields and hands `context` back in every callback. */
typedef struct UploadTaskHead {
  void* context;
  void (*OnUploadResult)(void* context, const UploadResult* result);
  int32_t (*OnUploadProgress)(void* context, int32_t* percent);
} UploadTaskHead;

/* Starts a task. Answers 1 when started (it then reports its result), 0
 * when an argument is missing or the address is refused before starting
 * (nothing is reported). */
NETSEND_EXPORT int32_t add_oauth_upload_task(const UploadTaskHead* task, const char16_t* url,
                                             const char16_t* file_path);
/* Credentials of later signed tasks (consumer secret, consumer key, token,
 * token secret); any NULL forgets them. */
NETSEND_EXPORT void upload_set_oauth_param(const char16_t* consumer_secret, const char16_t* consumer_key,
                                           const char16_t* credential1, const char16_t* credential2);
/* Stops every running task; each still ends with its one result. */
NETSEND_EXPORT void stop_all_uploading(void);
/* The hosts tasks may sign for: a comma-separated UTF-8 list of "host" or
 * "host:port" entries; NULL or "" signs nothing. */
NETSEND_EXPORT void upload_set_signed_hosts(const char* hosts);
/* An extra CA bundle (PEM file path, UTF-8) trusted beside the system's;
 * NULL or "" for the system's only. */
NETSEND_EXPORT void upload_set_ca_file(const char* path);

typedef int32_t (*netsend_add_task_fn)(const UploadTaskHead*, const char16_t*, const char16_t*);
typedef void (*netsend_set_oauth_param_fn)(const char16_t*, const char16_t*, const char16_t*, const char16_t*);
typedef void (*netsend_stop_all_fn)(void);
typedef void (*netsend_set_signed_hosts_fn)(const char*);
typedef void (*netsend_set_ca_file_fn)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* VELTRION_NETSEND_H */
