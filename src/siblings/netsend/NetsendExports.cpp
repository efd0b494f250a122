// The C entry points of libnetsend.so (netsend.h).
#include <atomic>
#include <memory>
#include <string>

#include "siblings/CurlLibraryScope.h"
#include "siblings/netfetch/ExtraCertificateAuthority.h"
#include "siblings/netfetch/RequestSigner.h"
#include "siblings/netfetch/SignedHosts.h"
#include "siblings/netfetch/TaskThreads.h"
#include "siblings/netfetch/Utf16Text.h"
#include "siblings/netsend/UploadAddress.h"
#include "siblings/netsend/UploadJob.h"
#include "siblings/netsend/netsend.h"

namespace {

// Objects at namespace scope in this file are destroyed in the reverse of their declaration order,
// so curl_scope outlives every object declared after it, including task_threads and the jobs it
// runs.
CurlLibraryScope curl_scope;
SignedHosts signed_hosts;
RequestSigner request_signer;
ExtraCertificateAuthority extra_ca;
// Bumped by stop_all_uploading: every task started under an older value stops.
std::atomic<uint64_t> stop_generation{0};
// Declared after extra_ca and stop_generation, so it is destroyed before them; jobs started
// through it hold raw pointers to both.
TaskThreads task_threads;

// Destroyed first, at unload: running uploads stop (each still reports its
// result) so that joining their threads does not wait for whole files.
struct StopAtUnload {
  // The increment differs from every snapshot taken earlier, so each running job sees
  // StopRequested and ends with NETSEND_STATUS_STOPPED.
  ~StopAtUnload() { stop_generation.fetch_add(1); }
} stop_at_unload;

}  // namespace

extern "C" {

NETSEND_EXPORT int32_t add_oauth_upload_task(const UploadTaskHead* task, const char16_t* url,
                                             const char16_t* file_path) {
  // Returning 0 here and at the address check starts no thread and reports nothing.
  if (task == nullptr || url == nullptr || file_path == nullptr) return 0;
  const std::string url_text = Utf16Text::ToUtf8(url);
  if (!UploadAddress::Accepted(url_text)) return 0;
  std::optional<std::string> authorization;
  // The header is made once, on the caller's thread, from the credentials set at this moment; a
  // later upload_set_oauth_param call does not change a started task.
  if (signed_hosts.Allows(url_text)) authorization = request_signer.AuthorizationFor("POST", url_text);
  // The constructor copies the task head, and the lambda's shared_ptr keeps the job alive until
  // Run returns on the worker thread.
  auto job = std::make_shared<UploadJob>(*task, url_text, Utf16Text::ToUtf8(file_path), std::move(authorization),
                                         &extra_ca, &stop_generation, stop_generation.load());
  task_threads.Start([job] { job->Run(); });
  return 1;
}

NETSEND_EXPORT void upload_set_oauth_param(const char16_t* consumer_secret, const char16_t* consumer_key,
                                           const char16_t* credential1, const char16_t* credential2) {
  // A single null argument is enough to forget all four values, not only the missing one.
  if (consumer_secret == nullptr || consumer_key == nullptr || credential1 == nullptr || credential2 == nullptr) {
    request_signer.ForgetCredentials();
    return;
  }
  request_signer.SetCredentials(Utf16Text::ToUtf8(consumer_secret), Utf16Text::ToUtf8(consumer_key),
                                Utf16Text::ToUtf8(credential1), Utf16Text::ToUtf8(credential2));
}

// Every job started before this call holds an older snapshot and stops at its next check; jobs
// started afterwards load the new value and run normally.
NETSEND_EXPORT void stop_all_uploading(void) { stop_generation.fetch_add(1); }

// A null pointer is passed on as an empty list.
NETSEND_EXPORT void upload_set_signed_hosts(const char* hosts) { signed_hosts.Set(hosts == nullptr ? "" : hosts); }

NETSEND_EXPORT void upload_set_ca_file(const char* path) { extra_ca.Set(path == nullptr ? "" : path); }

}  // extern "C"
