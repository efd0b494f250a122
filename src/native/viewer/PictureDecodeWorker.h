#pragma once
// Decodes the viewer's pictures on a thread of its own, so that the window
// stays responsive while a large photo is read. Each request has a number;
// a newer request makes older ones stale (they are skipped or their results
// dropped). A still picture larger than the reduced side comes back twice:
// reduced first (to be shown at once), then at full size.
//
// Results wait in the worker; the window is told with `message` posted to
// it (wParam the request number) and collects them with Take.
//
// Thread rules: Request, Take and the destructor on the window's thread;
// decoding on the worker's.
// Lifetime: the destructor stops the thread (a decode in progress is
// finished first, its result dropped); the window outlives the worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native/viewer/PictureDecoder.h"

namespace native {

struct PictureDecodeResult {
  std::uint64_t request = 0;
  bool full = true;  // the last result of the request
  std::optional<DecodedPicture> picture;
  std::string error;  // when there is no picture
};

class PictureDecodeWorker {
 public:
  PictureDecodeWorker(HWND window, UINT message, PictureLimits limits = {});
  ~PictureDecodeWorker();
  PictureDecodeWorker(const PictureDecodeWorker&) = delete;
  PictureDecodeWorker& operator=(const PictureDecodeWorker&) = delete;

  // Decodes the file at `path`; answers the request's number.
  std::uint64_t Request(const std::string& path, int reduced_max_side);
  // The results of `request` that are ready, in order.
  std::deque<PictureDecodeResult> Take(std::uint64_t request);

 private:
  void Run();

  HWND window_;
  UINT message_;
  PictureLimits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::uint64_t latest_ = 0;
  std::optional<std::pair<std::string, int>> pending_;  // path, reduced side of `latest_`
  std::deque<PictureDecodeResult> results_;
  std::thread thread_;
};

}  // namespace native
