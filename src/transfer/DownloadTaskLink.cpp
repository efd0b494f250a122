/*
 * Turns the download library's C callbacks for one task into DownloadEvents on the callback hub,
 * each tagged with the task id. Create allocates a link whose callback record points its context
 * back at the link, and the library calls the three static functions with that context on its own
 * threads. The progress callback also carries stop requests back to the library by returning -1.
 * The status callback runs the optional final step on a final state, reports it, then deletes the
 * link, so nothing may touch the link after that report.
 */
#include "transfer/DownloadTaskLink.h"

#include "platform/os/Utf16.h"

namespace transfer {

namespace {

// A fixed field of the record, up to its first NUL and never past its end.
template <std::size_t N>
std::string FieldText(const char16_t (&field)[N]) {
  // Counting stops at N, so a field filled to its full length without a NUL is still read within
  // bounds: a 4-unit field "abcd" gives length 4.
  std::size_t length = 0;
  while (length < N && field[length] != 0) ++length;
  return platform::Utf16ToUtf8(std::u16string_view(field, length));
}

}  // namespace

// Allocated with new because the link frees itself, in OnStatus after the final state or through
// Discard; the caller hands callbacks() to the library and deletes nothing else.
DownloadTaskLink* DownloadTaskLink::Create(std::shared_ptr<DownloadCallbackHub> hub, std::uint64_t task_id,
                                           StopFlag stop, FinalStep final_step) {
  return new DownloadTaskLink(std::move(hub), task_id, std::move(stop), std::move(final_step));
}

DownloadTaskLink::DownloadTaskLink(std::shared_ptr<DownloadCallbackHub> hub, std::uint64_t task_id, StopFlag stop,
                                   FinalStep final_step)
    : hub_(std::move(hub)), task_id_(task_id), stop_(std::move(stop)), final_step_(std::move(final_step)) {
  // The library passes this context back to each callback, and the static functions cast it back
  // to this link.
  info_.context = this;
  info_.OnStatus = &DownloadTaskLink::OnStatus;
  info_.OnProgress = &DownloadTaskLink::OnProgress;
  info_.OnNotice = &DownloadTaskLink::OnNotice;
}

void DownloadTaskLink::OnStatus(void* context, std::int32_t state, std::int32_t network_code, std::int32_t error_code) {
  auto* link = static_cast<DownloadTaskLink*>(context);
  // Any state other than running counts as final: finished, idle and every negative failure alike.
  const bool final_state = state != NETFETCH_STATE_RUNNING;
  // The final step runs before the push, so the hub reports the state it returns rather than the
  // library's.
  if (final_state && link->final_step_) state = link->final_step_(state);
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kStatus;
  event.task_id = link->task_id_;
  event.state = state;
  event.network_code = network_code;
  event.error_code = error_code;
  // The push result is ignored here; even a refused final report still leads to the delete below.
  link->hub_->Push(std::move(event));
  // The library reports nothing for the task after its final state.
  if (final_state) delete link;
}

std::int32_t DownloadTaskLink::OnProgress(void* context, _tagDownloadProgress* progress) {
  auto* link = static_cast<DownloadTaskLink*>(context);
  // A nonzero return asks the library to stop; the flag is checked before the null test so a stop
  // is honoured even on a report without progress data.
  if (link->stop_ && link->stop_->load()) return -1;
  if (!progress) return 0;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kProgress;
  event.task_id = link->task_id_;
  event.total_bytes = progress->total_bytes;
  event.received_bytes = progress->received_bytes;
  event.percent = progress->percent;
  event.speed_text = FieldText(progress->speed_text);
  event.file_name = FieldText(progress->file_name);
  event.full_path = FieldText(progress->full_path);
  // Nobody left to show it: stop the transfer rather than finish it unseen.
  return link->hub_->Push(std::move(event)) ? 0 : -1;
}

void DownloadTaskLink::OnNotice(void* context, const char16_t* text) {
  auto* link = static_cast<DownloadTaskLink*>(context);
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kNotice;
  event.task_id = link->task_id_;
  // A null text still pushes a notice event, with an empty notice.
  if (text) event.notice = platform::Utf16ToUtf8(std::u16string_view(text));
  link->hub_->Push(std::move(event));
}

}  // namespace transfer
