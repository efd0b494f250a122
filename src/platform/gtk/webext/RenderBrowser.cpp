#include "platform/gtk/webext/RenderBrowser.h"

#include <algorithm>
#include <functional>

#include "platform/gtk/common/MainThreadTask.h"
#include "platform/gtk/common/UserMessageCodec.h"
#include "platform/gtk/webext/RenderFrame.h"

namespace platform::gtk {

RenderBrowser::RenderBrowser(WebKitWebPage* page)
    : page_(page), identifier_(static_cast<int>(webkit_web_page_get_id(page))) {}

std::shared_ptr<engine::Frame> RenderBrowser::GetMainFrame() const {
  for (const auto& frame : frames_) {
    if (frame->IsMain() && frame->IsValid()) return frame;
  }
  return nullptr;
}

std::shared_ptr<engine::Frame> RenderBrowser::GetFrame(const std::string& name) const {
  if (name.empty()) return GetMainFrame();
  for (const auto& frame : frames_) {
    if (!frame->IsMain() && frame->IsValid() && frame->GetName() == name) return frame;
  }
  return nullptr;
}

std::vector<std::string> RenderBrowser::GetFrameNames() const {
  std::vector<std::string> names;
  for (const auto& frame : frames_) {
    if (!frame->IsMain() && frame->IsValid() && !frame->GetName().empty()) names.push_back(frame->GetName());
  }
  return names;
}

void RenderBrowser::AddFrame(std::shared_ptr<RenderFrame> frame) { frames_.push_back(std::move(frame)); }

void RenderBrowser::RemoveFrame(const RenderFrame& frame) {
  frames_.erase(std::remove_if(frames_.begin(), frames_.end(),
                               [&](const std::shared_ptr<RenderFrame>& item) { return item.get() == &frame; }),
                frames_.end());
}

void RenderBrowser::SendToView(const char* name, GVariant* parameters) {
  if (!page_) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  webkit_web_page_send_message_to_view(page_, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

bool RenderBrowser::SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) {
  if (target != engine::ProcessId::Browser || !page_) return false;
  // Serialised now, so the caller may change the message afterwards.
  std::string bytes = message.Serialize();
  // The browser side judges the sending frame by this address; a message
  // that names none is refused there.
  std::string frame_url = message.GetSourceFrameURL().value_or(std::string());
  auto self = shared_from_this();
  PostToMainThread([self, bytes = std::move(bytes), frame_url = std::move(frame_url)] {
    self->SendToView(user_message::kFrameProcessMessage, EncodeFrameProcessMessage(frame_url, bytes));
  });
  return true;
}

void RenderBrowser::Navigate(const char* verb) { SendToView(user_message::kNavigate, EncodeBytes(verb)); }

}  // namespace platform::gtk
