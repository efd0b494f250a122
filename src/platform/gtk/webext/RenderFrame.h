#pragma once
// A frame of a page, render side (inside the web process): its WebKitFrame
// and its current script context in the default world.
// Thread rules: the web process's main thread. Lifetime: shared_ptr; after
// the frame has gone it answers harmlessly (IsValid false).
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "platform/engine/Browser.h"

namespace platform::gtk {

class RenderBrowser;

class RenderFrame : public engine::Frame {
 public:
  RenderFrame(std::weak_ptr<RenderBrowser> browser, WebKitFrame* frame);

  std::int64_t GetIdentifier() const override { return identifier_; }
  std::string GetName() const override { return name_; }
  bool IsMain() const override { return main_; }
  bool IsValid() const override { return frame_ != nullptr; }
  std::string GetURL() const override;
  std::shared_ptr<engine::Browser> GetBrowser() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;
  jsc::JsContext GetScriptContext() const override { return context_; }

  // ---- for the host ----
  WebKitFrame* webkit_frame() const { return frame_; }
  void SetContext(jsc::JsContext context);
  void Invalidate();

 private:
  std::weak_ptr<RenderBrowser> browser_;
  WebKitFrame* frame_;  // not owned; null once gone
  const std::int64_t identifier_;
  const bool main_;
  std::string name_;
  jsc::JsContext context_;
};

}  // namespace platform::gtk
