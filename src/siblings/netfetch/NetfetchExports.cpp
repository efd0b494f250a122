// The C entry points of libnetfetch.so (netfetch.h).
#include <cstring>
#include <string>

#include "siblings/CurlLibraryScope.h"
#include "siblings/netfetch/DownloadJob.h"
#include "siblings/netfetch/ExtraCertificateAuthority.h"
#include "siblings/netfetch/RequestSigner.h"
#include "siblings/netfetch/SignedHosts.h"
#include "siblings/netfetch/TaskThreads.h"
#include "siblings/netfetch/Utf16Text.h"
#include "siblings/netfetch/netfetch.h"

namespace {

// The library's state lives for as long as it is loaded. The threads are
// declared last so they are joined first, while what they use still exists.
CurlLibraryScope curl_scope;
// Consulted only for tasks of add_oauth_download_task; it is empty until set_signed_hosts is
// called, so nothing is signed by default.
SignedHosts signed_hosts;
ExtraCertificateAuthority extra_ca;
RequestSigner request_signer;
TaskThreads task_threads;

// Reads at most 1024 bytes, the slot size, so a slot without a terminating NUL is cut at its end
// rather than read past.
std::string SlotText(const char* slot) { return std::string(slot, strnlen(slot, 1024)); }

int32_t StartBody(const _tagCallBackInfo* callbacks, const char16_t* url, const char16_t* file_name,
                  const char16_t* save_folder, bool signed_task) {
  // A missing argument returns 0 before any job exists, so nothing is reported for it.
  if (callbacks == nullptr || url == nullptr || file_name == nullptr || save_folder == nullptr) return 0;
  const std::string url_text = Utf16Text::ToUtf8(url);
  std::optional<std::string> authorization;
  // Signing needs both a signed task and a listed host; a nullopt from the signer (no credentials
  // or no library) also leaves the job unsigned.
  if (signed_task && signed_hosts.Allows(url_text)) authorization = request_signer.AuthorizationForGet(url_text);
  auto job = std::make_shared<DownloadJob>(DownloadJob::Kind::kBody, *callbacks, url_text, Utf16Text::ToUtf8(file_name),
                                           Utf16Text::ToUtf8(save_folder), std::move(authorization), &extra_ca);
  // The lambda holds a shared_ptr, so the job lives until Run returns on its own thread, whatever
  // the caller does after this returns.
  task_threads.Start([job] { job->Run(); });
  return 1;
}

}  // namespace

extern "C" {

NETFETCH_EXPORT int32_t add_oauth_download_task(const _tagCallBackInfo* callbacks, const char16_t* url,
                                                const char16_t* file_name, const char16_t* save_folder,
                                                int32_t /*flag*/) {
  return StartBody(callbacks, url, file_name, save_folder, true);
}

NETFETCH_EXPORT int32_t add_download_task(const _tagCallBackInfo* callbacks, const char16_t* url,
                                          const char16_t* file_name, const char16_t* save_folder, int32_t /*flag*/) {
  return StartBody(callbacks, url, file_name, save_folder, false);
}

NETFETCH_EXPORT int32_t get_http_head(const _tagCallBackInfo* callbacks, const char16_t* url) {
  if (callbacks == nullptr || url == nullptr) return 0;
  // A HEAD job has no file name, folder or Authorization header, so it is never signed.
  auto job = std::make_shared<DownloadJob>(DownloadJob::Kind::kHead, *callbacks, Utf16Text::ToUtf8(url), std::string(),
                                           std::string(), std::nullopt, &extra_ca);
  task_threads.Start([job] { job->Run(); });
  return 1;
}

NETFETCH_EXPORT void set_oauth_param(const OAuthParamBlock* block) {
  // A null block clears all four credentials; a block with an empty consumer key also leaves the
  // signer without credentials.
  if (block == nullptr) {
    request_signer.ForgetCredentials();
    return;
  }
  request_signer.SetCredentials(SlotText(block->consumer_secret), SlotText(block->consumer_key), SlotText(block->token),
                                SlotText(block->token_secret));
}

NETFETCH_EXPORT void set_signed_hosts(const char* hosts) { signed_hosts.Set(hosts == nullptr ? "" : hosts); }

NETFETCH_EXPORT void set_ca_file(const char* path) { extra_ca.Set(path == nullptr ? "" : path); }

NETFETCH_EXPORT const char* url_encode(const char* text) {
  if (text == nullptr) return nullptr;
  // The buffer is per thread and cleared on each call, so the returned pointer stays valid only
  // until the same thread calls again.
  static thread_local std::string encoded;
  static const char kHex[] = "0123456789ABCDEF";
  encoded.clear();
  for (const char* p = text; *p != 0; ++p) {
    // Taken as unsigned so that bytes of multi-byte UTF-8 characters index kHex correctly: space
    // 0x20 becomes %20, and byte 0xC3 becomes %C3.
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded.c_str();
}

}  // extern "C"
