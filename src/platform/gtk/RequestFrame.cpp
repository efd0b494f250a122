/*
 * Wraps an engine frame, which may be null, and gives the request a fixed URL. That URL is either
 * read from the frame when the wrapper is built or given as an origin. Every other call is
 * forwarded to the frame when there is one.
 */
#include "platform/gtk/RequestFrame.h"

namespace platform::gtk {

// The URL is read once here, so GetURL never has to reach the frame again. A null frame gives an
// empty URL.
RequestFrame::RequestFrame(std::shared_ptr<engine::Frame> frame)
    : frame_(std::move(frame)), url_(frame_ ? frame_->GetURL() : std::string()) {}

RequestFrame::RequestFrame(std::shared_ptr<engine::Frame> frame, std::string origin)
    : frame_(std::move(frame)), url_(std::move(origin)) {}

// With no frame, the answers default to identifier 0, an empty name, a main frame, an invalid
// frame and a null browser.
std::int64_t RequestFrame::GetIdentifier() const { return frame_ ? frame_->GetIdentifier() : 0; }
std::string RequestFrame::GetName() const { return frame_ ? frame_->GetName() : std::string(); }
bool RequestFrame::IsMain() const { return frame_ ? frame_->IsMain() : true; }
bool RequestFrame::IsValid() const { return frame_ && frame_->IsValid(); }
std::shared_ptr<engine::Browser> RequestFrame::GetBrowser() const { return frame_ ? frame_->GetBrowser() : nullptr; }

// With no frame, this call and ExecuteJavaScript do nothing.
void RequestFrame::LoadURL(const std::string& url) {
  if (frame_) frame_->LoadURL(url);
}

void RequestFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) {
  if (frame_) frame_->ExecuteJavaScript(code, script_url, start_line);
}

}  // namespace platform::gtk
