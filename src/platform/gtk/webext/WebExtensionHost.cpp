/*
 * Drives the render-side App from WebKit's web-extension signals. Start builds one host, and
 * page-created and window-object-cleared then feed PageCreated and WindowObjectCleared. These keep
 * browsers_ keyed by page and frames_ keyed by frame, each FrameRecord holding the frame's current
 * context and document count. GObject weak references route page and frame finalization into
 * PageGone and FrameGone, which release contexts before invalidating wrappers. After each context
 * change, frame names and URLs are pushed to the browser side.
 */
#include "platform/gtk/webext/WebExtensionHost.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/common/MainThreadTask.h"
#include "platform/gtk/common/UserMessageCodec.h"
#include "platform/gtk/webext/RenderBrowser.h"
#include "platform/gtk/webext/RenderFrame.h"
#include "platform/os/Paths.h"

namespace platform::gtk {

namespace {

// Schemes are registered by the browser side with WebKit; the render side
// only lets its App see the same calls.
class NullRegistrar : public engine::SchemeRegistrar {
 public:
  // Answers success for any non-empty name without registering anything.
  bool AddCustomScheme(const std::string& scheme_name, const engine::SchemeOptions&) override {
    return !scheme_name.empty();
  }
};

// The pointers point into argv, which must outlive FromArgv. An empty list still gets
// "WebKitWebProcess" as program name, so FromArgv always sees at least one argument.
engine::CommandLine CommandLineFrom(GVariant* user_data) {
  const std::vector<std::string> argv = DecodeStrings(user_data);
  std::vector<const char*> pointers;
  for (const std::string& item : argv) pointers.push_back(item.c_str());
  if (pointers.empty()) pointers.push_back("WebKitWebProcess");
  return engine::CommandLine::FromArgv(static_cast<int>(pointers.size()), pointers.data());
}

}  // namespace

void WebExtensionHost::Start(WebKitWebExtension* extension, GVariant* user_data, AppFactory make_app) {
  // Marked before the App or any handler exists.
  MarkMainThread();
  engine::CommandLine command_line = CommandLineFrom(user_data);
  const std::string program_folder = command_line.GetSwitchValue(kProgramFolderSwitch);
  if (!program_folder.empty()) platform::SetProgramFolder(program_folder);
  // Lives as long as the web process.
  auto* host = new WebExtensionHost(extension, std::move(command_line), make_app ? make_app() : nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(&WebExtensionHost::OnPageCreated), host);
  // Only contexts of the default script world reach WindowObjectCleared.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(&WebExtensionHost::OnWindowObjectCleared), host);
}

WebExtensionHost::WebExtensionHost(WebKitWebExtension* extension, engine::CommandLine command_line,
                                   std::shared_ptr<engine::App> app)
    : extension_(extension), command_line_(std::move(command_line)), app_(std::move(app)) {
  if (!app_) return;
  app_->OnBeforeCommandLineProcessing("renderer", command_line_);
  NullRegistrar registrar;
  app_->OnRegisterCustomSchemes(registrar);
  // Runs last, after command-line processing and scheme registration, and before any signal is
  // connected. This lets the handler call RegisterExtension before the first page exists.
  if (auto* render = handler()) render->OnWebKitInitialized(*this);
}

engine::RenderProcessHandler* WebExtensionHost::handler() const {
  return app_ ? app_->GetRenderProcessHandler() : nullptr;
}

int WebExtensionHost::GetProcessId() const { return static_cast<int>(getpid()); }

bool WebExtensionHost::RegisterExtension(const std::string& extension_name, const std::string& source,
                                         std::shared_ptr<engine::ExtensionHandler> handler) {
  // A duplicate name is refused, not replaced. Extensions only reach contexts created after
  // registration, since installing happens in WindowObjectCleared.
  if (extension_name.empty()) return false;
  for (const Extension& extension : extensions_) {
    if (extension.script.name() == extension_name) return false;
  }
  extensions_.push_back(Extension{jsc::JsExtension(extension_name, source), std::move(handler)});
  return true;
}

// Linear search comparing JSCContext pointers. An empty context never matches, so a frame whose
// context was released is not found.
const WebExtensionHost::FrameRecord* WebExtensionHost::RecordFor(const jsc::JsContext& context) const {
  if (context.IsEmpty()) return nullptr;
  for (const auto& [frame, record] : frames_) {
    if (record.context == context) return &record;
  }
  return nullptr;
}

std::shared_ptr<engine::Browser> WebExtensionHost::GetBrowserForContext(const jsc::JsContext& context) const {
  const FrameRecord* record = RecordFor(context);
  return record ? record->browser : nullptr;
}

std::shared_ptr<engine::Frame> WebExtensionHost::GetFrameForContext(const jsc::JsContext& context) const {
  const FrameRecord* record = RecordFor(context);
  return record ? record->frame : nullptr;
}

// ---------------------------------------------------------------------------
// pages and frames

std::shared_ptr<RenderBrowser> WebExtensionHost::BrowserFor(WebKitWebPage* page) {
  // Creates the browser on demand when a window-object-cleared or user message arrives for a page
  // not yet seen through page-created.
  auto it = browsers_.find(page);
  if (it != browsers_.end()) return it->second;
  PageCreated(page);
  return browsers_[page];
}

void WebExtensionHost::PageCreated(WebKitWebPage* page) {
  // Prevents connecting the signals and the weak reference twice for one page.
  if (browsers_.count(page)) return;
  auto browser = std::make_shared<RenderBrowser>(page);
  browsers_[page] = browser;
  g_signal_connect(page, "send-request", G_CALLBACK(&WebExtensionHost::OnSendRequest), this);
  g_signal_connect(page, "user-message-received", G_CALLBACK(&WebExtensionHost::OnUserMessage), this);
  g_object_weak_ref(G_OBJECT(page), &WebExtensionHost::OnPageFinalized, this);
  if (auto* render = handler()) render->OnBrowserCreated(browser);
}

void WebExtensionHost::PageGone(WebKitWebPage* page) {
  auto it = browsers_.find(page);
  if (it == browsers_.end()) return;
  // The copy keeps the browser alive after it is erased from browsers_, until OnBrowserDestroyed
  // has run.
  std::shared_ptr<RenderBrowser> browser = it->second;
  browser->Invalidate();
  for (auto frame_it = frames_.begin(); frame_it != frames_.end();) {
    if (frame_it->second.browser == browser) {
      ReleaseContext(frame_it->second);
      frame_it->second.frame->Invalidate();
      // Dropping the weak reference means the frame's later finalization never reaches FrameGone
      // with this host.
      g_object_weak_unref(G_OBJECT(frame_it->first), &WebExtensionHost::OnFrameFinalized, this);
      frame_it = frames_.erase(frame_it);
    } else {
      ++frame_it;
    }
  }
  browsers_.erase(it);
  // The counter is keyed by a raw pointer, so it is dropped with the browser.
  page_documents_.erase(browser.get());
  if (auto* render = handler()) render->OnBrowserDestroyed(browser);
}

void WebExtensionHost::WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  std::shared_ptr<RenderBrowser> browser = BrowserFor(page);
  auto it = frames_.find(frame);
  if (it != frames_.end()) {
    ReleaseContext(it->second);  // the frame's previous document
  } else {
    // First context of this frame: the wrapper is created, attached to the browser and watched for
    // finalization.
    auto render_frame = std::make_shared<RenderFrame>(browser, frame);
    browser->AddFrame(render_frame);
    it = frames_.emplace(frame, FrameRecord{browser, render_frame, {}}).first;
    g_object_weak_ref(G_OBJECT(frame), &WebExtensionHost::OnFrameFinalized, this);
  }
  JSCContext* raw = webkit_frame_get_js_context_for_script_world(frame, world);
  // The returned context carries a reference of its own. Retain adds one and the unref drops
  // WebKit's, leaving the JsContext as sole owner.
  jsc::JsContext context = jsc::JsContext::Retain(raw);
  g_object_unref(raw);
  FrameRecord& record = it->second;
  // Each new main document bumps the page counter, and every frame then stamps the current count.
  // After the main frame's third load, for example, a sub-frame still stamped 2 belongs to the old
  // document and ReportFrameURLs skips it.
  if (record.frame->IsMain()) ++page_documents_[browser.get()];
  record.page_document = page_documents_[browser.get()];
  record.context = context;
  record.frame->SetContext(context);
  engine::RenderProcessHandler* render = handler();
  // With no render handler, extensions go into every context.
  const bool wanted = !render || render->WantsExtensions(browser, record.frame);
  // The installed functions refer to these records: the member itself is
  // walked, never a copy.
  for (const Extension& extension : extensions_) {
    if (!wanted) break;
    std::shared_ptr<engine::ExtensionHandler> native_handler = extension.handler;
    // Install asks for one NativeFunction per native name. Each captures the handler and that
    // name, and forwards calls to Execute, giving undefined when the extension was registered
    // without a handler.
    jsc::JsResult installed = extension.script.Install(context, [native_handler](const std::string& name) {
      return jsc::NativeFunction([native_handler, name](jsc::NativeCall& call) -> jsc::JsValue {
        return native_handler ? native_handler->Execute(name, call) : jsc::JsValue();
      });
    });
    // A failing extension is logged and the rest are still installed.
    if (!installed.ok()) {
      g_warning("extension %s failed: %s", extension.script.name().c_str(), installed.error->Text().c_str());
    }
  }
  // The copy keeps the frame alive for the calls below independently of record, which is a
  // reference into frames_.
  std::shared_ptr<RenderFrame> render_frame = record.frame;
  if (auto* render = handler()) render->OnContextCreated(browser, render_frame, context);
  // Names are resent only when a sub-frame gets a context, since the main frame's name is always
  // empty; URLs are resent every time.
  if (!render_frame->IsMain()) ReportFrames(*browser);
  ReportFrameURLs(*browser);
}

void WebExtensionHost::FrameGone(WebKitFrame* frame) {
  auto it = frames_.find(frame);
  if (it == frames_.end()) return;
  // Copied out and erased first, so the record stays usable here while ReportFrameURLs no longer
  // lists the gone frame.
  FrameRecord record = it->second;
  frames_.erase(it);
  ReleaseContext(record);
  record.frame->Invalidate();
  record.browser->RemoveFrame(*record.frame);
  if (!record.frame->IsMain()) ReportFrames(*record.browser);
  ReportFrameURLs(*record.browser);
}

void WebExtensionHost::OnFrameFinalized(gpointer self, GObject* gone) {
  static_cast<WebExtensionHost*>(self)->FrameGone(reinterpret_cast<WebKitFrame*>(gone));
}

void WebExtensionHost::OnPageFinalized(gpointer self, GObject* gone) {
  static_cast<WebExtensionHost*>(self)->PageGone(reinterpret_cast<WebKitWebPage*>(gone));
}

void WebExtensionHost::ReleaseContext(FrameRecord& record) {
  if (record.context.IsEmpty()) return;
  jsc::JsContext context = record.context;
  // The handler is told while the context is still set on the record and the frame, so
  // OnContextReleased can still use it.
  if (auto* render = handler()) render->OnContextReleased(record.browser, record.frame, context);
  record.context = {};
  record.frame->SetContext({});
}

void WebExtensionHost::ReportFrameURLs(RenderBrowser& browser) {
  // Sent on the page's own connection before any script of the new
  // document runs, so the browser side has it before anything the document
  // asks for.
  const unsigned current = page_documents_[&browser];
  std::vector<std::string> urls;
  for (const auto& [frame, record] : frames_) {
    // Skips frames of other pages and frames stamped with an earlier main document.
    if (record.browser.get() != &browser || record.page_document != current) continue;
    const std::string url = record.frame->GetURL();
    if (record.frame->IsMain()) {
      // The main frame's URL is always first, even when empty, so index 0 is the main document.
      urls.insert(urls.begin(), url);
    } else if (!url.empty() && url.rfind("about:", 0) != 0) {
      // An "about:" sub-frame (a new frame's first, empty document, or its
      // srcdoc) runs only what its creator, already counted, puts there.
      urls.push_back(url);
    }
  }
  browser.SendToView(user_message::kFrameURLs, EncodeStrings(urls));
}

void WebExtensionHost::ReportFrames(RenderBrowser& browser) {
  browser.SendToView(user_message::kFrameNames, EncodeStrings(browser.GetFrameNames()));
}

// ---------------------------------------------------------------------------
// messages and requests

void WebExtensionHost::MessageFromView(RenderBrowser& browser, WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // A message without a name becomes an empty kind, which matches neither branch and is ignored.
  const std::string kind = name ? name : "";
  if (kind == user_message::kProcessMessage) {
    auto decoded = DecodeProcessMessage(parameters);
    if (decoded) {
      if (auto* render = handler()) {
        render->OnProcessMessageReceived(browser.shared_from_this(), engine::ProcessId::Browser, *decoded);
      }
    }
  } else if (kind == user_message::kRunScript) {
    const std::vector<std::string> args = DecodeStrings(parameters);
    // Expects four strings: the frame key for GetFrame, code, script URL and start line. Shorter
    // lists are dropped, and atoi gives 0 for an unparsable line, which ExecuteJavaScript turns
    // into 1.
    if (args.size() < 4) return;
    if (auto frame = browser.GetFrame(args[0])) frame->ExecuteJavaScript(args[1], args[2], std::atoi(args[3].c_str()));
  }
}

void WebExtensionHost::OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer self) {
  static_cast<WebExtensionHost*>(self)->PageCreated(page);
}

void WebExtensionHost::OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                             gpointer self) {
  static_cast<WebExtensionHost*>(self)->WindowObjectCleared(world, page, frame);
}

gboolean WebExtensionHost::OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  // Synchronous data requests go to the browser process, which answers
  // them through the browser's request handler.
  if (auto redirected = SyncDataRedirect(uri)) webkit_uri_request_set_uri(request, redirected->c_str());
  // Returning FALSE lets the request go on, rewritten or not.
  return FALSE;
}

gboolean WebExtensionHost::OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer self) {
  auto* host = static_cast<WebExtensionHost*>(self);
  host->MessageFromView(*host->BrowserFor(page), message);
  // TRUE marks every user message as handled, even one of an unknown kind.
  return TRUE;
}

}  // namespace platform::gtk
