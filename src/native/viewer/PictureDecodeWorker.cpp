/*
 * One worker thread serves the newest decode request. Request stores a single pending path and
 * raises the request number; Run takes it, reads the file and decodes it, queues each result under
 * the mutex and posts a message to the window. Take then drains the queue for one request number.
 * Because pending_ has one slot, requests made while a decode runs replace each other, and only
 * the newest is started.
 */
#include "native/viewer/PictureDecodeWorker.h"

#include <fstream>

#include "platform/desktop/DesktopApi.h"

namespace native {

PictureDecodeWorker::PictureDecodeWorker(HWND window, UINT message, PictureLimits limits)
    : window_(window), message_(message), limits_(limits), thread_([this] { Run(); }) {}

PictureDecodeWorker::~PictureDecodeWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so Run's wait predicate cannot miss it between its check and its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::uint64_t PictureDecodeWorker::Request(const std::string& path, int reduced_max_side) {
  std::uint64_t request;
  {
    std::lock_guard lock(mutex_);
    request = ++latest_;
    pending_ = std::make_pair(path, reduced_max_side);
    // Results of older requests are dropped here, so Take never hands them out.
    results_.clear();
  }
  wake_.notify_all();
  return request;
}

std::deque<PictureDecodeResult> PictureDecodeWorker::Take(std::uint64_t request) {
  std::lock_guard lock(mutex_);
  std::deque<PictureDecodeResult> taken;
  while (!results_.empty()) {
    // Results with other numbers are discarded, not kept, so each call empties the queue.
    if (results_.front().request == request) taken.push_back(std::move(results_.front()));
    results_.pop_front();
  }
  return taken;
}

void PictureDecodeWorker::Run() {
  for (;;) {
    std::uint64_t request;
    std::string path;
    int reduced_side;
    {
      std::unique_lock lock(mutex_);
      // Stopping wins over a pending request.
      wake_.wait(lock, [this] { return stopping_ || pending_; });
      if (stopping_) return;
      request = latest_;
      path = std::move(pending_->first);
      reduced_side = pending_->second;
      pending_.reset();
    }
    // Checked between the two decodes, so a newer request skips the full decode of this one.
    auto is_stale = [&] {
      std::lock_guard lock(mutex_);
      return stopping_ || request != latest_;
    };
    auto deliver = [&](PictureDecodeResult result) {
      {
        std::lock_guard lock(mutex_);
        // A result whose request was overtaken while it decoded is dropped; false tells the loop
        // to give up this request.
        if (stopping_ || request != latest_) return false;
        results_.push_back(std::move(result));
      }
      // Posted after the lock is released; wParam carries the request number that Take needs.
      platform::PostMessage(window_, message_, static_cast<WPARAM>(request), 0);
      return true;
    };

    // Read once; both decodes share the bytes (which are also what a save
    // writes).
    PictureDecodeResult first{request, true, std::nullopt, {}};
    std::shared_ptr<const std::string> bytes;
    {
      std::ifstream in(path, std::ios::binary);
      std::string data;
      if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A file over max_file_bytes is refused before any byte is read; a failed tellg (-1) falls
        // through to the unreadable text.
        if (size >= 0 && static_cast<std::size_t>(size) <= limits_.max_file_bytes) {
          in.seekg(0);
          data.resize(static_cast<std::size_t>(size));
          if (in.read(data.data(), size)) bytes = std::make_shared<const std::string>(std::move(data));
        } else if (size >= 0) {
          first.error = PictureDecoder::kTooLargeText;
        }
      }
    }
    if (!bytes) {
      if (first.error.empty()) first.error = PictureDecoder::kUnreadableText;
      deliver(std::move(first));
      continue;
    }
    first.picture = PictureDecoder::Decode(bytes, reduced_side, limits_, &first.error);
    // Only a reduced first decode needs a second one; its first result then has full set to false,
    // so the window knows another result follows.
    const bool needs_full = first.picture && first.picture->reduced;
    first.full = !needs_full;
    if (!deliver(std::move(first)) || !needs_full || is_stale()) continue;
    PictureDecodeResult second{request, true, std::nullopt, {}};
    second.picture = PictureDecoder::Decode(bytes, 0, limits_, &second.error);
    deliver(std::move(second));
  }
}

}  // namespace native
