/*
 * Wraps one WebKitFrame of the web process as an engine::Frame. The host creates it, hands it each
 * new script context through SetContext, and clears it with Invalidate once the frame goes. URL
 * loads and script runs both go through the stored context, so they do nothing before a context
 * arrives or after invalidation.
 */
#include "platform/gtk/webext/RenderFrame.h"

#include "platform/gtk/common/ScriptText.h"
#include "platform/gtk/webext/RenderBrowser.h"

namespace platform::gtk {

RenderFrame::RenderFrame(std::weak_ptr<RenderBrowser> browser, WebKitFrame* frame)
    : browser_(std::move(browser)),
      frame_(frame),
      identifier_(static_cast<std::int64_t>(webkit_frame_get_id(frame))),
      main_(webkit_frame_is_main_frame(frame)) {}

std::string RenderFrame::GetURL() const {
  // Once invalidated, frame_ is null, so a gone frame reports an empty URL without asking WebKit.
  const char* uri = frame_ ? webkit_frame_get_uri(frame_) : nullptr;
  return uri ? uri : "";
}

std::shared_ptr<engine::Browser> RenderFrame::GetBrowser() const { return browser_.lock(); }

void RenderFrame::SetContext(jsc::JsContext context) {
  context_ = std::move(context);
  // The main frame's name is "" by definition; a sub-frame's is its
  // window.name (the name attribute of its element, or what script set).
  if (!main_ && !context_.IsEmpty()) {
    jsc::JsResult name = context_.Evaluate("window.name");
    if (name.ok()) name_ = name.value.ToString();
  }
}

void RenderFrame::Invalidate() {
  frame_ = nullptr;
  context_ = {};
}

void RenderFrame::LoadURL(const std::string& url) {
  // When JavascriptUrlCode yields code, that code runs in this frame. Otherwise the URL is quoted
  // by JsStringLiteral and assigned to location.href, so a load also needs a live context.
  if (auto code = JavascriptUrlCode(url)) {
    ExecuteJavaScript(*code, {}, 1);
  } else {
    ExecuteJavaScript("location.href = " + JsStringLiteral(url) + ";", {}, 1);
  }
}

void RenderFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) {
  if (!frame_ || context_.IsEmpty()) return;
  // A start_line of zero or below becomes 1. A failure is only logged and is never reported back
  // to the caller.
  jsc::JsResult result = context_.Evaluate(code, script_url, start_line > 0 ? static_cast<unsigned>(start_line) : 1);
  if (!result.ok()) g_message("script error in %s: %s", GetURL().c_str(), result.error->Text().c_str());
}

}  // namespace platform::gtk
