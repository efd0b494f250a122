/*
 * Opens the download library once per process and resolves its exports into typed pointers, which
 * stay null when the open fails, so tests can assert on them. A TaskReport hands the library a
 * callback record whose context is the report itself. Its callbacks append under one mutex, and
 * WaitForEnd returns once any state other than 1 has arrived.
 */
#pragma once
// libnetfetch.so loaded by full path from the program folder, as the client
// loads it, and what one task reports through its callback record: shared
// by the download library's test files.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/SharedLibrary.h"
#include "siblings/netfetch/netfetch.h"

namespace vt::test {

struct Netfetch {
  Netfetch() {
    std::string error;
    library = platform::SharedLibrary::Open(VT_NETFETCH_LIBRARY, &error);
    // A failed open counts as a non-fatal test failure and returns early, leaving every function
    // pointer null.
    if (!library) {
      ADD_FAILURE() << "cannot load " << VT_NETFETCH_LIBRARY << ": " << error;
      return;
    }
    add_download_task =
        library->Function<int32_t(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*, int32_t)>(
            "add_download_task");
    add_oauth_download_task =
        library->Function<int32_t(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*, int32_t)>(
            "add_oauth_download_task");
    get_http_head = library->Function<int32_t(const _tagCallBackInfo*, const char16_t*)>("get_http_head");
    set_oauth_param = library->Function<void(const OAuthParamBlock*)>("set_oauth_param");
    set_signed_hosts = library->Function<void(const char*)>("set_signed_hosts");
    url_encode = library->Function<const char*(const char*)>("url_encode");
    set_ca_file = library->Function<void(const char*)>("set_ca_file");
  }
  static Netfetch& Get() {
    // Built on the first call only, so every test shares one handle and any setting made through
    // it, such as the CA file.
    static Netfetch instance;
    return instance;
  }

  std::unique_ptr<platform::SharedLibrary> library;
  netfetch_add_task_fn add_download_task = nullptr;
  netfetch_add_task_fn add_oauth_download_task = nullptr;
  netfetch_get_http_head_fn get_http_head = nullptr;
  netfetch_set_oauth_param_fn set_oauth_param = nullptr;
  netfetch_set_signed_hosts_fn set_signed_hosts = nullptr;
  netfetch_url_encode_fn url_encode = nullptr;
  netfetch_set_ca_file_fn set_ca_file = nullptr;
};

// Widens each byte to one char16_t, so only ASCII text converts faithfully.
inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
inline std::string Ascii(const char16_t* text) {
  std::string out;
  // Keeps the low byte of each unit up to the terminating zero; the text must be non-null.
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// What one task reported, kept alive for the whole task as the library asks.
struct TaskReport {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> states;
  int final_network_code = 0;
  int final_error_code = 0;
  std::vector<_tagDownloadProgress> progress;  // a copy of each record
  std::vector<std::string> notices;
  int stop_when_received_at_least = -1;  // answer -1 from then on

  // The library calls back into this object, so a report must stay in place while its task runs;
  // the mutex member already makes it neither copyable nor movable.
  _tagCallBackInfo callbacks{this, &OnStatus, &OnProgress, &OnNotice};

  static void OnStatus(void* context, int32_t state, int32_t network_code, int32_t error_code) {
    auto* self = static_cast<TaskReport*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->states.push_back(state);
    // Only an ending state overwrites the codes, so they hold what the last report said.
    if (state != 1) {
      self->final_network_code = network_code;
      self->final_error_code = error_code;
    }
    self->changed.notify_all();
  }
  static int32_t OnProgress(void* context, _tagDownloadProgress* record) {
    auto* self = static_cast<TaskReport*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->progress.push_back(*record);
    // With the threshold at 8000, a record with 7999 received bytes gets 0 and one with 8000 gets
    // -1; the default of -1 never stops.
    return self->stop_when_received_at_least >= 0 && record->received_bytes >= self->stop_when_received_at_least ? -1
                                                                                                                 : 0;
  }
  static void OnNotice(void* context, const char16_t* text) {
    auto* self = static_cast<TaskReport*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->notices.push_back(Ascii(text));
  }

  // The states once one other than "running" arrived (30 s at most).
  std::vector<int> WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex);
    // On timeout the states gathered so far are returned, so a comparing test fails instead of
    // hanging.
    changed.wait_for(lock, std::chrono::seconds(30), [this] {
      for (int state : states) {
        if (state != 1) return true;
      }
      return false;
    });
    return states;
  }
};

inline std::string Pattern(std::size_t size) {
  std::string body;
  // Byte i is 'a' + (i*7) mod 26, so bytes 0, 1 and 4 are 'a', 'h' and 'c'.
  for (std::size_t i = 0; i < size; ++i) body += static_cast<char>('a' + (i * 7) % 26);
  return body;
}

}  // namespace vt::test
