#pragma once
// The callback record of one library task. The library keeps the record's
// address until the task's final state, so the link owns itself: it is
// made for one start of a task and deletes itself after the final report
// (or at once when the library did not take the task). A restart makes a
// new link, so two runs of a row never share one record.
//
// The stop flag is shared with the row that started the task; it is read
// by the progress callback. A detached hub stops the task at its next
// progress report.
//
// Thread rules: the callbacks run on library threads; the stop flag may be
// set from any thread.
#include <atomic>
#include <functional>
#include <memory>

#include "siblings/netfetch/netfetch.h"
#include "transfer/DownloadCallbackHub.h"

namespace transfer {

class DownloadTaskLink {
 public:
  using StopFlag = std::shared_ptr<std::atomic<bool>>;
  // Runs on the library thread with the final state before it is
  // reported; may change the state (the photo downloader's rename).
  using FinalStep = std::function<std::int32_t(std::int32_t state)>;

  static DownloadTaskLink* Create(std::shared_ptr<DownloadCallbackHub> hub, std::uint64_t task_id, StopFlag stop,
                                  FinalStep final_step = {});
  // For a task the library did not take: nothing will report on it.
  static void Discard(DownloadTaskLink* link) { delete link; }

  const _tagCallBackInfo* callbacks() const { return &info_; }

 private:
  DownloadTaskLink(std::shared_ptr<DownloadCallbackHub> hub, std::uint64_t task_id, StopFlag stop,
                   FinalStep final_step);

  static void OnStatus(void* context, std::int32_t state, std::int32_t network_code, std::int32_t error_code);
  static std::int32_t OnProgress(void* context, _tagDownloadProgress* progress);
  static void OnNotice(void* context, const char16_t* text);

  _tagCallBackInfo info_{};
  std::shared_ptr<DownloadCallbackHub> hub_;
  std::uint64_t task_id_;
  StopFlag stop_;
  FinalStep final_step_;
};

}  // namespace transfer
