#pragma once
// The render process inside a WebKit web process: the App's render-side
// callbacks driven by the web-process extension API.
//
//   start               the command line handed over by the browser side
//                       (its initialisation data); its "program-folder"
//                       becomes the process's program folder; then the App
//                       is made, OnBeforeCommandLineProcessing
//                       ("renderer"), OnRegisterCustomSchemes, OnWebKitInitialized
//   page created/gone   OnBrowserCreated / OnBrowserDestroyed
//   new script context  "window-object-cleared" of the default world: the
//                       registered extensions are evaluated, then
//                       OnContextCreated; the frame's previous context (if
//                       any) is released first
//   context released    before a frame's next context, when the frame goes,
//                       and when the page goes
//   messages            WebKit user messages (UserMessageCodec.h)
//   http://syncdata     rewritten in "send-request" to the browser-served
//                       data scheme (exact scheme and host match only)
//
// Thread rules: everything on the web process's main thread. One host per
// web process, living until the process ends.
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/jsc/JsExtension.h"

namespace platform::gtk {

class RenderBrowser;
class RenderFrame;

class WebExtensionHost : public engine::RenderProcess {
 public:
  using AppFactory = std::shared_ptr<engine::App> (*)();

  // Called by the extension's entry point. The program folder handed over
  // in `user_data` is in place before `make_app` runs, so nothing of the
  // render side ever sees WebKit's folder as ours.
  static void Start(WebKitWebExtension* extension, GVariant* user_data, AppFactory make_app);

  int GetProcessId() const override;
  const engine::CommandLine& GetCommandLine() const override { return command_line_; }
  bool RegisterExtension(const std::string& extension_name, const std::string& source,
                         std::shared_ptr<engine::ExtensionHandler> handler) override;
  std::shared_ptr<engine::Browser> GetBrowserForContext(const jsc::JsContext& context) const override;
  std::shared_ptr<engine::Frame> GetFrameForContext(const jsc::JsContext& context) const override;

 private:
  struct Extension {
    jsc::JsExtension script;
    std::shared_ptr<engine::ExtensionHandler> handler;
  };
  struct FrameRecord {
    std::shared_ptr<RenderBrowser> browser;
    std::shared_ptr<RenderFrame> frame;
    jsc::JsContext context;
    unsigned page_document = 0;  // the main document the frame's document belongs to
  };

  WebExtensionHost(WebKitWebExtension* extension, engine::CommandLine command_line, std::shared_ptr<engine::App> app);
  engine::RenderProcessHandler* handler() const;
  std::shared_ptr<RenderBrowser> BrowserFor(WebKitWebPage* page);
  void PageCreated(WebKitWebPage* page);
  void PageGone(WebKitWebPage* page);
  void WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);
  void FrameGone(WebKitFrame* frame);
  void ReleaseContext(FrameRecord& record);
  void ReportFrames(RenderBrowser& browser);
  void ReportFrameURLs(RenderBrowser& browser);
  void MessageFromView(RenderBrowser& browser, WebKitUserMessage* message);
  const FrameRecord* RecordFor(const jsc::JsContext& context) const;

  static void OnPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer self);
  static void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer self);
  static gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                                gpointer self);
  static gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer self);
  static void OnFrameFinalized(gpointer self, GObject* gone);
  static void OnPageFinalized(gpointer self, GObject* gone);

  WebKitWebExtension* extension_;
  engine::CommandLine command_line_;
  std::shared_ptr<engine::App> app_;
  std::vector<Extension> extensions_;
  std::map<WebKitWebPage*, std::shared_ptr<RenderBrowser>> browsers_;
  std::map<WebKitFrame*, FrameRecord> frames_;
  // Per page: counts its main documents, so frames of a document that has
  // gone are not reported as the page's.
  std::map<const RenderBrowser*, unsigned> page_documents_;
};

}  // namespace platform::gtk
