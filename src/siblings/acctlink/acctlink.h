/*
 * libacctlink.so: the external-account login library. One entry point,
 * called by the client when a page asks for an external-account login.
 *
 * The first five texts identify the calling product to the provider and are
 * only passed along; `address` is a zero-terminated UTF-16 buffer of
 * ACCTLINK_ADDRESS_UNITS units that holds the start address
 * ("veltrion://start?appId=...&appName=...") and, after a login, the answer
 * address ("veltrion://login?appId=...&token=..."). `owner_window` is the
 * window the login belongs to (may be null). Returns 1 when the user signed
 * in and `address` holds the answer, 0 otherwise.
 *
 * The call blocks until the login ends (signed in, refused or timed out);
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

typedef unsigned char (*acctlink_login2_fn)(const char16_t* product_code, const char16_t* channel,
                                            const char16_t* version, const char16_t* timestamp,
                                            const char16_t* partner, char16_t* address, void* owner_window,
                                            bool test_mode);

__attribute__((visibility("default"))) unsigned char Login2(const char16_t* product_code, const char16_t* channel,
                                                            const char16_t* version, const char16_t* timestamp,
                                                            const char16_t* partner, char16_t* address,
                                                            void* owner_window, bool test_mode);

#ifdef __cplusplus
}
#endif

#endif
