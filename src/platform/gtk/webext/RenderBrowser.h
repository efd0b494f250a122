#pragma once
// A browser, render side: one WebKitWebPage of this web process and the
// frames of its current page that have had a script context. History and
// loading state live in the browser process; the render side asks for
// history moves by message and cannot query them (CanGoBack, CanGoForward
// and IsLoading answer false).
// Thread rules: the web process's main thread (SendProcessMessage from any
// thread). Lifetime: shared_ptr; answers harmlessly after the page went.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Browser.h"

namespace platform::gtk {

class RenderFrame;

class RenderBrowser : public engine::Browser, public std::enable_shared_from_this<RenderBrowser> {
 public:
  explicit RenderBrowser(WebKitWebPage* page);

  int GetIdentifier() const override { return identifier_; }
  bool IsPopup() const override { return false; }
  std::shared_ptr<engine::Frame> GetMainFrame() const override;
  std::shared_ptr<engine::Frame> GetFrame(const std::string& name) const override;
  std::vector<std::string> GetFrameNames() const override;
  bool CanGoBack() const override { return false; }
  bool CanGoForward() const override { return false; }
  void GoBack() override { Navigate("back"); }
  void GoForward() override { Navigate("forward"); }
  void Reload() override { Navigate("reload"); }
  void StopLoad() override { Navigate("stop"); }
  bool IsLoading() const override { return false; }
  bool SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) override;

  // ---- for the host ----
  WebKitWebPage* page() const { return page_; }
  void AddFrame(std::shared_ptr<RenderFrame> frame);
  void RemoveFrame(const RenderFrame& frame);
  const std::vector<std::shared_ptr<RenderFrame>>& frames() const { return frames_; }
  void Invalidate() { page_ = nullptr; }
  // Sends a housekeeping message to the browser side.
  void SendToView(const char* name, GVariant* parameters);

 private:
  void Navigate(const char* verb);

  WebKitWebPage* page_;  // not owned; null once gone
  const int identifier_;
  std::vector<std::shared_ptr<RenderFrame>> frames_;
};

}  // namespace platform::gtk
