#pragma once
// The browser-side client of a browser and the handler interfaces it hands
// out. A handler left null (the default) means the engine's own behaviour.
// Unless a method says otherwise, the engine calls these on the
// user-interface thread; the request handler's resource, redirect and quota
// callbacks run on the engine's input-output thread.
#include <memory>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/engine/ResourceHandler.h"

namespace platform::engine {

// Answers a permission question later or at once; any thread, once.
class PermissionCallback {
 public:
  virtual ~PermissionCallback() = default;
  virtual void Continue(bool allow) = 0;
};

class JSDialogCallback {
 public:
  virtual ~JSDialogCallback() = default;
  virtual void Continue(bool success, const std::string& user_input) = 0;
};

class LifeSpanHandler {
 public:
  virtual ~LifeSpanHandler() = default;
  // A page asks for a new window (window.open, a link with a target).
  // Return true to cancel it; false lets the engine open a pop-up browser
  // with the same client.
  virtual bool OnBeforePopup(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                             const std::string& target_url, const std::string& target_frame_name) {
    (void)browser, (void)frame, (void)target_url, (void)target_frame_name;
    return false;
  }
  virtual void OnAfterCreated(std::shared_ptr<Browser> browser) { (void)browser; }
  // Closing has begun. Return false for the usual close (the engine goes
  // on to OnBeforeClose), true to keep the browser open (not possible once
  // its parent window is gone).
  virtual bool DoClose(std::shared_ptr<Browser> browser) {
    (void)browser;
    return false;
  }
  // Last call for this browser; it is gone afterwards.
  virtual void OnBeforeClose(std::shared_ptr<Browser> browser) { (void)browser; }
};

class LoadHandler {
 public:
  virtual ~LoadHandler() = default;
  virtual void OnLoadingStateChange(std::shared_ptr<Browser> browser, bool is_loading, bool can_go_back,
                                    bool can_go_forward) {
    (void)browser, (void)is_loading, (void)can_go_back, (void)can_go_forward;
  }
  virtual void OnLoadStart(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame) {
    (void)browser, (void)frame;
  }
  virtual void OnLoadEnd(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame, int http_status_code) {
    (void)browser, (void)frame, (void)http_status_code;
  }
  virtual void OnLoadError(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame, ErrorCode error_code,
                           const std::string& error_text, const std::string& failed_url) {
    (void)browser, (void)frame, (void)error_code, (void)error_text, (void)failed_url;
  }
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Before a frame navigates; true cancels the navigation. UI thread.
  virtual bool OnBeforeBrowse(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame, const std::string& url) {
    (void)browser, (void)frame, (void)url;
    return false;
  }
  // A document is about to load into the top frame (after any redirects,
  // before it commits); true refuses it and the frame keeps its page. UI
  // thread.
  virtual bool OnMainFrameDocument(std::shared_ptr<Browser> browser, const std::string& url) {
    (void)browser, (void)url;
    return false;
  }
  // Every request of the browser's pages, before the scheme handlers: a
  // handler returned here answers it. IO thread.
  virtual std::shared_ptr<ResourceHandler> GetResourceHandler(std::shared_ptr<Browser> browser,
                                                              std::shared_ptr<Frame> frame, const Request& request) {
    (void)browser, (void)frame, (void)request;
    return nullptr;
  }
  // A request is being redirected; new_url may be changed. IO thread.
  virtual void OnResourceRedirect(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                                  const std::string& old_url, std::string& new_url) {
    (void)browser, (void)frame, (void)old_url, (void)new_url;
  }
  // A page asks for storage quota. Return true and call the callback (now
  // or later) to answer; false refuses. IO thread.
  virtual bool OnQuotaRequest(std::shared_ptr<Browser> browser, const std::string& origin_url,
                              std::int64_t new_size_bytes, std::shared_ptr<PermissionCallback> callback) {
    (void)browser, (void)origin_url, (void)new_size_bytes, (void)callback;
    return false;
  }
  // A URL whose scheme no handler serves (e.g. "mailto:", or a custom
  // scheme without a factory). Set allow_os_execution to hand it to the
  // system's URL opener.
  virtual void OnProtocolExecution(std::shared_ptr<Browser> browser, const std::string& url, bool& allow_os_execution) {
    (void)browser, (void)url, (void)allow_os_execution;
  }
  virtual void OnRenderProcessTerminated(std::shared_ptr<Browser> browser, TerminationStatus status) {
    (void)browser, (void)status;
  }
};

class KeyboardHandler {
 public:
  virtual ~KeyboardHandler() = default;
  // Before the page sees a key event; true swallows it. Set
  // is_keyboard_shortcut to get OnKeyEvent after the page when not handled.
  virtual bool OnPreKeyEvent(std::shared_ptr<Browser> browser, const KeyEvent& event, bool& is_keyboard_shortcut) {
    (void)browser, (void)event, (void)is_keyboard_shortcut;
    return false;
  }
  virtual bool OnKeyEvent(std::shared_ptr<Browser> browser, const KeyEvent& event) {
    (void)browser, (void)event;
    return false;
  }
};

class DragHandler {
 public:
  virtual ~DragHandler() = default;
  // Something is dragged over the browser; true cancels the drag.
  virtual bool OnDragEnter(std::shared_ptr<Browser> browser, const DragData& data, std::uint32_t mask) {
    (void)browser, (void)data, (void)mask;
    return false;
  }
};

class DisplayHandler {
 public:
  virtual ~DisplayHandler() = default;
  virtual void OnAddressChange(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame, const std::string& url) {
    (void)browser, (void)frame, (void)url;
  }
  virtual void OnTitleChange(std::shared_ptr<Browser> browser, const std::string& title) { (void)browser, (void)title; }
  // A console message of a page; true keeps it from the engine's own log.
  virtual bool OnConsoleMessage(std::shared_ptr<Browser> browser, const std::string& message, const std::string& source,
                                int line) {
    (void)browser, (void)message, (void)source, (void)line;
    return false;
  }
};

class ContextMenuHandler {
 public:
  virtual ~ContextMenuHandler() = default;
  virtual void OnBeforeContextMenu(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                                   const ContextMenuParams& params, ContextMenuModel& model) {
    (void)browser, (void)frame, (void)params, (void)model;
  }
  // A menu command was chosen; true means handled (the engine does
  // nothing further).
  virtual bool OnContextMenuCommand(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                                    const ContextMenuParams& params, int command_id, std::uint32_t event_flags) {
    (void)browser, (void)frame, (void)params, (void)command_id, (void)event_flags;
    return false;
  }
};

class GeolocationHandler {
 public:
  virtual ~GeolocationHandler() = default;
  // True and a later callback->Continue answer the request; false refuses.
  virtual bool OnRequestGeolocationPermission(std::shared_ptr<Browser> browser, const std::string& requesting_url,
                                              int request_id, std::shared_ptr<PermissionCallback> callback) {
    (void)browser, (void)requesting_url, (void)request_id, (void)callback;
    return false;
  }
};

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;
  // A page started a download; doing nothing drops it.
  virtual void OnBeforeDownload(std::shared_ptr<Browser> browser, const std::string& url,
                                const std::string& suggested_name) {
    (void)browser, (void)url, (void)suggested_name;
  }
};

class JSDialogHandler {
 public:
  virtual ~JSDialogHandler() = default;
  // alert/confirm/prompt of a page. True and callback->Continue answer it;
  // false lets the engine show its own dialog.
  virtual bool OnJSDialog(std::shared_ptr<Browser> browser, const std::string& origin_url, JSDialogType type,
                          const std::string& message_text, const std::string& default_prompt_text,
                          std::shared_ptr<JSDialogCallback> callback) {
    (void)browser, (void)origin_url, (void)type, (void)message_text, (void)default_prompt_text, (void)callback;
    return false;
  }
};

class Client {
 public:
  virtual ~Client() = default;
  virtual ContextMenuHandler* GetContextMenuHandler() { return nullptr; }
  virtual DisplayHandler* GetDisplayHandler() { return nullptr; }
  virtual DownloadHandler* GetDownloadHandler() { return nullptr; }
  virtual DragHandler* GetDragHandler() { return nullptr; }
  virtual GeolocationHandler* GetGeolocationHandler() { return nullptr; }
  virtual JSDialogHandler* GetJSDialogHandler() { return nullptr; }
  virtual KeyboardHandler* GetKeyboardHandler() { return nullptr; }
  virtual LifeSpanHandler* GetLifeSpanHandler() { return nullptr; }
  virtual LoadHandler* GetLoadHandler() { return nullptr; }
  virtual RequestHandler* GetRequestHandler() { return nullptr; }

  // A message from the browser's render process. True when handled. UI
  // thread.
  virtual bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                        const ProcessMessage& message) {
    (void)browser, (void)source, (void)message;
    return false;
  }
};

}  // namespace platform::engine
