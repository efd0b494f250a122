#ifndef VELTRION_OASIGN_H
#define VELTRION_OASIGN_H
/*
 * liboasign.so: request signing for the client and its transfer libraries.
 *
 * Two kinds of service:
 *   - sign_hmac_sha1: a keyed digest of a text, used by the client to derive
 *     file-name-safe ids (the account folder, the photo folders);
 *   - OAuth 1.0a (RFC 5849) with HMAC-SHA1: the Authorization header, the
 *     signed URL and the signature base string of an HTTP request, for the
 *     download library (GET, signed tasks) and the upload library (POST of
 *     a multipart file).
 *
 * Texts. Every text in and out is NUL-terminated UTF-8. A NULL pointer where
 * a text is optional means "absent"; an empty text is a value (an empty
 * token secret still signs with "consumer_secret&").
 *
 * Memory. A returned text lives in a buffer the library keeps per thread
 * and per function: it stays valid until the same function is called again
 * on the same thread (or the thread ends). The caller never frees it and
 * copies it to keep it. This makes the calls safe from any number of
 * threads at once without locks and without an allocation contract across
 * the library boundary. NULL is returned for invalid input (see each
 * function); nothing is ever logged, so secrets never leave the call.
 *
 * Loading. The client loads the library by full path from its program
 * folder and resolves each function by name; any may be missing from an
 * older build, so every caller checks before calling.
 */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OASIGN_EXPORT __attribute__((visibility("default")))
#else
#define OASIGN_EXPORT
#endif

/*
 * The HMAC-SHA1 of `text` under `key`, as standard base64 with padding
 * (28 characters, alphabet A-Z a-z 0-9 + /, ending in "="). The form is
 * fixed: ids derived from it name folders on disk, so it must not change
 * between versions. NULL when either argument is NULL.
 *
 * Example: sign_hmac_sha1("The quick brown fox jumps over the lazy dog",
 * "key") is "3nybhbi3iqa8ino29wqQcBydtNk=".
 */
OASIGN_EXPORT const char* sign_hmac_sha1(const char* text, const char* key);

/*
 * One request to sign. Credentials come in the order the rest of the
 * suite hands them over (consumer secret, consumer key, the user's token
 * and token secret), so a caller holding them as four strings passes them
 * straight through.
 */
typedef struct oasign_request {
  /* "GET", "POST", ...; upper-cased for signing. Required. */
  const char* method;
  /* Absolute http:// or https:// URL; its query takes part in the
   * signature, its fragment does not. Required. */
  const char* url;
  /* The body when it is application/x-www-form-urlencoded (its parameters
   * are signed); NULL for any other body, such as a multipart file upload,
   * which RFC 5849 leaves out of the signature. */
  const char* form_body;

  const char* consumer_secret; /* required (may be empty) */
  const char* consumer_key;    /* required */
  /* The user's token and secret; a NULL or empty token leaves oauth_token
   * out (temporary-credential requests, two-legged calls). */
  const char* token;
  const char* token_secret;

  /* Optional protocol parameters of the token requests (RFC 5849 2.1, 2.3):
   * oauth_callback and oauth_verifier; NULL leaves them out. */
  const char* callback;
  const char* verifier;
  /* Optional realm of the Authorization header (never signed). */
  const char* realm;

  /* NULL: a fresh random nonce (32 hex digits). Fixed values are for
   * checking against known signatures. */
  const char* nonce;
  /* 0: the current time in seconds since 1970. */
  long long timestamp;
  /* NULL: oauth_version "1.0" is sent and signed; "": no oauth_version. */
  const char* version;
} oasign_request;

/*
 * The value of the Authorization header for `request`:
 *   OAuth realm="...", oauth_callback="...", oauth_consumer_key="...",
 *   oauth_nonce="...", oauth_signature_method="HMAC-SHA1",
 *   oauth_timestamp="...", oauth_token="...", oauth_verifier="...",
 *   oauth_version="1.0", oauth_signature="..."
 * (absent parameters left out, values percent-encoded per RFC 5849 3.6).
 * The caller sends it as "Authorization: " + value. NULL when the method,
 * URL, consumer key or consumer secret is missing or the URL is not an
 * absolute http(s) URL.
 */
OASIGN_EXPORT const char* request_token(const oasign_request* request);

/*
 * The request's URL with the protocol parameters and the signature added
 * to its query (RFC 5849 3.5.3), for requests that cannot carry a header.
 * The URL's own query is kept as it was given and its fragment is dropped.
 * Same failures as request_token.
 */
OASIGN_EXPORT const char* request_param(const oasign_request* request);

/*
 * The signature base string (RFC 5849 3.4.1) that request_token and
 * request_param sign for `request`: method, base string URI and normalised
 * parameters, each percent-encoded, joined by "&". The upload library's
 * file POST signs only its URL query and the protocol parameters (the
 * multipart body never counts); this lets it, and any test, check what is
 * signed against a server's or another implementation's view. It holds no
 * secret. Same failures as request_token.
 */
OASIGN_EXPORT const char* oauth_post_file_test(const oasign_request* request);

/* The function types, for callers that resolve the exports at run time. */
typedef const char* (*oasign_sign_hmac_sha1_fn)(const char* text, const char* key);
typedef const char* (*oasign_request_fn)(const oasign_request* request);

#ifdef __cplusplus
}
#endif

#endif /* VELTRION_OASIGN_H */
