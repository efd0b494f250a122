/*
 * Loads libnetfetch.so from the program folder and resolves add_download_task once, in the
 * constructor. Download turns that asynchronous call into a blocking one: the state callback
 * stores its value under a mutex and wakes the caller, who waits on a condition variable until the
 * state is no longer 1. Callers check ok() before Download.
 */
#pragma once
// libnetfetch.so loaded by full path from the program folder, with one
// blocking download call for the benchmarks.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/SharedLibrary.h"
#include "siblings/netfetch/netfetch.h"

namespace vt::bench {

class NetfetchRunner {
 public:
  NetfetchRunner() {
    library_ = platform::SharedLibrary::Open(std::string(VT_PROGRAM_FOLDER) + "/libnetfetch.so");
    if (library_)
      add_download_task_ =
          library_
              ->Function<int32_t(const _tagCallBackInfo*, const char16_t*, const char16_t*, const char16_t*, int32_t)>(
                  "add_download_task");
  }
  bool ok() const { return add_download_task_ != nullptr; }

  // Downloads `url` to folder/name; answers the final state.
  int Download(const std::string& url, const std::string& folder, const std::string& name) {
    struct Wait {
      std::mutex mutex;
      std::condition_variable done;
      // Starts at 1; the wait below ends on any other state the callback stores.
      int state = 1;
    } wait;
    _tagCallBackInfo callbacks{&wait,
                               [](void* context, int32_t state, int32_t, int32_t) {
                                 auto* self = static_cast<Wait*>(context);
                                 std::lock_guard<std::mutex> lock(self->mutex);
                                 self->state = state;
                                 self->done.notify_all();
                               },
                               nullptr, nullptr};
    // Widened one char at a time, which is exact only for ASCII URLs and paths.
    const std::u16string url16(url.begin(), url.end()), folder16(folder.begin(), folder.end()),
        name16(name.begin(), name.end());
    // A return other than 1 means no task started, and 0 is answered.
    if (add_download_task_(&callbacks, url16.c_str(), name16.c_str(), folder16.c_str(), 1) != 1) return 0;
    std::unique_lock<std::mutex> lock(wait.mutex);
    wait.done.wait(lock, [&] { return wait.state != 1; });
    return wait.state;
  }

 private:
  std::unique_ptr<platform::SharedLibrary> library_;
  netfetch_add_task_fn add_download_task_ = nullptr;
};

}  // namespace vt::bench
