// upload_throughput_ratio: a 200 MiB file uploaded through libnetsend.so
// to the loopback test server, against `curl -F` of the same file to the
// same server in the same run (curl's best time over ours). curl runs with
// the "Expect:" header taken out: with it, curl may wait up to a second for
// an interim "100 Continue" before sending, which measures that wait, not
// the transfer.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "platform/os/SharedLibrary.h"
#include "siblings/netsend/netsend.h"
#include "support/TransferTestServer.h"
#include "transfer/TransferBench.h"

namespace fs = std::filesystem;
using namespace vt::bench;

namespace {

// Handoff between the library's completion callback and the timing thread; status starts at 99 and
// only means something once finished is true.
struct Wait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int32_t status = 99;
};

}  // namespace

int main() {
  constexpr int kRounds = 3;
  auto library = platform::SharedLibrary::Open(std::string(VT_PROGRAM_FOLDER) + "/libnetsend.so");
  netsend_add_task_fn add_task = nullptr;
  if (library) {
    add_task =
        library->Function<int32_t(const UploadTaskHead*, const char16_t*, const char16_t*)>("add_oauth_upload_task");
  }
  vt::test::TransferTestServer server;
  ScratchFolder scratch;
  if (!server.ok() || add_task == nullptr || scratch.path().empty()) {
    std::fprintf(stderr, "upload bench: server, library or folder missing\n");
    return 1;
  }
  server.acceptUploads("/up");
  server.keepUploadBytes(false);
  const std::size_t size = 200 * kMiB;
  const fs::path file = scratch.path() / "upload.bin";
  {
    const auto body = RandomBody(size);
    std::ofstream(file, std::ios::binary).write(body->data(), static_cast<std::streamsize>(body->size()));
  }
  const std::string url = server.url("/up");
  // Widened one char at a time, which is exact only for ASCII URLs and paths.
  const std::u16string url16(url.begin(), url.end());
  const std::string path = file.string();
  const std::u16string path16(path.begin(), path.end());

  // Each check empties the request log, so every upload is judged alone: exactly one request
  // carrying one part of the full size.
  auto received_whole_file = [&] {
    const auto requests = server.requests();
    server.clearRequests();
    return requests.size() == 1 && requests[0].parts.size() == 1 && requests[0].parts[0].size == size;
  };
  double best_ours = std::numeric_limits<double>::max(), best_curl = best_ours;
  auto run_ours = [&] {
    Wait wait;
    UploadTaskHead head{&wait,
                        [](void* context, const UploadResult* result) {
                          auto* self = static_cast<Wait*>(context);
                          std::lock_guard<std::mutex> lock(self->mutex);
                          self->status = result->status;
                          self->finished = true;
                          self->done.notify_all();
                        },
                        nullptr};
    // The timed span covers starting the task and waiting for the callback; if add_task does not
    // return 1 it ends at once and status stays 99, which fails the check below.
    best_ours = std::min(best_ours, SecondsOf([&] {
                           if (add_task(&head, url16.c_str(), path16.c_str()) != 1) return;
                           std::unique_lock<std::mutex> lock(wait.mutex);
                           wait.done.wait(lock, [&] { return wait.finished; });
                         }));
    // Any failed run exits the bench, so a ratio is printed only when every round passed.
    if (wait.status != NETSEND_STATUS_SUCCESS || !received_whole_file()) {
      std::fprintf(stderr, "upload bench: netsend ended with status %d\n", wait.status);
      std::exit(1);
    }
  };
  auto run_curl = [&] {
    bool ok = false;
    best_curl =
        std::min(best_curl, SecondsOf([&] {
                   // The response goes to /dev/null; only the server's record of the request is
                   // checked.
                   ok = RunQuietly({"curl", "-sS", "-o", "/dev/null", "-H", "Expect:", "-F", "file=@" + path, url});
                 }));
    if (!ok || !received_whole_file()) {
      std::fprintf(stderr, "upload bench: curl failed\n");
      std::exit(1);
    }
  };
  // The first runner alternates so neither always meets a warmer cache; with 3 rounds netsend goes
  // first twice.
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      run_ours();
      run_curl();
    } else {
      run_curl();
      run_ours();
    }
  }
  std::printf("# 200 MiB best of %d: netsend %.3f s, curl -H 'Expect:' -F %.3f s\n", kRounds, best_ours, best_curl);
  // Above 1 means netsend's best time beat curl's best time.
  std::printf("upload_throughput_ratio: %.3f\n", best_curl / best_ours);
  return 0;
}
