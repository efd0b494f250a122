/*
 * libacctlink.so: the external-account login library. One entry point,
 * called by the client when a page asks for an external-account login.
 *
 * The first five texts identify the calling product to the provider and are
 * only passed along; `address` is a zero-terminated UTF-16 buffer of
 * ACCTLINK_ADDRESS_UNITS units that holds the start address
 * ("veltrion://start?appId=...&appName=...") and, after a login, the answer
 * address ("veltrion://login?appId=...&token=..."). `owner_window` is the
 * window the login belongs to (may be null). Returns ACCTLINK_SIGNED_IN (1)
 * when the user signed in and `address` holds the answer; any other value
 * means no login, says why (the values below) and leaves `address` as the
 * caller filled it.
 *
 * The call blocks until the login ends (signed in, refused, timed out or
 * failed), at the latest when the settings' "timeout_ms" has passed;
 * callers run it off their user-interface thread.
 */
#ifndef VELTRION_ACCTLINK_H
#define VELTRION_ACCTLINK_H

#include <stdbool.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ACCTLINK_ADDRESS_UNITS 10240

/* The answers of Login2. */
#define ACCTLINK_REFUSED 0        /* the person or the provider said no */
#define ACCTLINK_SIGNED_IN 1      /* `address` holds the answer address */
#define ACCTLINK_NOT_CONFIGURED 2 /* no settings file, or it names no provider */
#define ACCTLINK_TIMED_OUT 3      /* nothing came back within "timeout_ms" */
#define ACCTLINK_FAILED 4         /* anything else: network, provider, settings */

typedef unsigned char (*acctlink_login2_fn)(const char16_t* product_code, const char16_t* channel,
                                            const char16_t* version, const char16_t* timestamp, const char16_t* partner,
                                            char16_t* address, void* owner_window, bool test_mode);

__attribute__((visibility("default"))) unsigned char Login2(const char16_t* product_code, const char16_t* channel,
                                                            const char16_t* version, const char16_t* timestamp,
                                                            const char16_t* partner, char16_t* address,
                                                            void* owner_window, bool test_mode);

#ifdef __cplusplus
}
#endif

#endif
