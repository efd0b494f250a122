/*
 * Holds a render-side frame's identity, URL and script context, all of which the render process
 * sets. The browser is reached only through a weak pointer. After Invalidate, loads and scripts
 * are ignored, but the getters still answer.
 */
#pragma once
// Render-side frame of the sim engine: the page's script context lives
// here. Render thread only, except the identity getters.
#include <memory>
#include <string>

#include "platform/engine/Browser.h"

namespace platform::sim {

class SimRenderProcess;
class SimRenderBrowser;

class SimRenderFrame : public engine::Frame {
 public:
  SimRenderFrame(SimRenderProcess& process, std::weak_ptr<SimRenderBrowser> browser, std::int64_t id, std::string name);

  std::int64_t GetIdentifier() const override { return id_; }
  std::string GetName() const override { return name_; }
  // Matches the browser's frames map, where the main frame's key is "".
  bool IsMain() const override { return name_.empty(); }
  bool IsValid() const override { return valid_; }
  std::string GetURL() const override { return url_; }
  std::shared_ptr<engine::Browser> GetBrowser() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;
  jsc::JsContext GetScriptContext() const override { return context_; }

  // Owned by SimRenderProcess.
  void set_url(std::string url) { url_ = std::move(url); }
  void set_context(jsc::JsContext context) { context_ = std::move(context); }
  // This cannot be undone; the process calls it as the frame leaves its browser.
  void Invalidate() { valid_ = false; }

 private:
  SimRenderProcess& process_;
  // This is weak because the browser owns its frames through shared pointers, so a strong pointer
  // would form a cycle.
  std::weak_ptr<SimRenderBrowser> browser_;
  std::int64_t id_;
  std::string name_;
  std::string url_;
  // This is empty until the process creates a context for the frame, and again after it releases
  // it.
  jsc::JsContext context_;
  bool valid_ = true;
};

}  // namespace platform::sim
