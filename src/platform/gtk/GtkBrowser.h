#pragma once
// A browser, browser side: one WebKitWebView shown in the parent window's
// GTK window (it fills it), with its client's handlers wired to the view's
// signals. The web view's page in the web process is the render side of
// the same browser; the two talk through WebKit user messages
// (UserMessageCodec.h).
//
// Context menus: WebKit's menu is handed to the client's context-menu
// handler as a model of command ids; what it keeps is shown (nothing kept:
// no menu), and a chosen entry goes to OnContextMenuCommand with the page's
// selection at that moment before the engine's own action may run.
// Drags: files dragged over the view (XDND, "text/uri-list") reach the
// client's drag handler as local paths when WebKit fetches the drag's data
// on entering; the drag then goes on into the page unless the handler
// cancels it.
//
// Window handle: a child window of the parent is created in the desktop
// core so that code sizing "the browser window" never moves the parent;
// the view itself always fills the parent's GTK window.
//
// Thread rules: GTK thread for everything but SendProcessMessage (any
// thread) and the const queries. Lifetime: shared_ptr, owned by the engine
// until closed; stays valid (answering harmlessly) after that.
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Browser.h"
#include "platform/engine/Client.h"

namespace platform::gtk {

class GtkEngine;
class GtkFrame;

class GtkBrowser : public engine::Browser, public engine::BrowserHost, public std::enable_shared_from_this<GtkBrowser> {
 public:
  GtkBrowser(GtkEngine& engine, int identifier, WebKitWebView* view, std::shared_ptr<engine::Client> client,
             HWND parent, HWND child, GtkWidget* own_window, bool popup);
  ~GtkBrowser() override;

  // Connects the view's signals and reports OnAfterCreated; call once,
  // right after construction.
  void Attach();

  // ---- Browser ----
  int GetIdentifier() const override { return identifier_; }
  bool IsPopup() const override { return popup_; }
  std::shared_ptr<engine::Frame> GetMainFrame() const override;
  std::shared_ptr<engine::Frame> GetFrame(const std::string& name) const override;
  std::vector<std::string> GetFrameNames() const override;
  std::optional<std::vector<std::string>> GetCommittedFrameURLs() const override;
  bool CanGoBack() const override;
  bool CanGoForward() const override;
  void GoBack() override;
  void GoForward() override;
  void Reload() override;
  void StopLoad() override;
  bool IsLoading() const override;
  engine::BrowserHost* GetHost() override { return this; }
  bool SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) override;

  // ---- BrowserHost ----
  void CloseBrowser(bool force_close) override;
  void ParentWindowWillClose() override;
  HWND GetWindowHandle() const override;
  std::shared_ptr<engine::Client> GetClient() const override { return client_; }
  std::string GetDevToolsURL() const override;
  void SetFocus(bool focus) override;

  // ---- for GtkFrame and the engine (GTK thread) ----
  WebKitWebView* view() const { return view_; }
  bool closed() const { return closed_; }
  void LoadInFrame(const std::string& frame_name, const std::string& url);
  void RunInFrame(const std::string& frame_name, const std::string& code, const std::string& script_url, int line);
  std::string MainFrameURL() const;
  bool HasFrame(const std::string& name) const;

 private:
  void SendUserMessage(const char* name, GVariant* parameters);
  // False once the browser has closed or its view has been destroyed (the
  // view object then lingers, unusable, until the close finishes).
  bool ViewUsable() const { return view_ && !closed_ && !view_destroyed_; }
  // Asks the client (DoClose) and, unless it keeps a browser whose view
  // still stands, finishes the close.
  void ContinueClose();
  void FinishClose();
  // The view's "destroy": its window is going, the browser follows.
  void OnViewDestroyed();
  bool HandleNavigation(WebKitPolicyDecision* decision);
  bool HandleResponse(WebKitPolicyDecision* decision);
  void HandleUserMessage(WebKitUserMessage* message);

  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void OnClose(WebKitWebView* view, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void OnTitleChanged(GObject* view, GParamSpec* spec, gpointer self);
  static void OnUriChanged(GObject* view, GParamSpec* spec, gpointer self);
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnButton(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                                gpointer self);
  static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                 guint info, guint time, gpointer self);
  // A kept menu entry was chosen: the selection is read from the page, then
  // the client decides; unhandled, the engine's action for the id runs.
  void RunMenuCommand(int command_id, engine::ContextMenuParams params);
  void RunDefaultMenuCommand(int command_id);

  GtkEngine& engine_;
  const int identifier_;
  WebKitWebView* view_;  // ref held until closed
  std::shared_ptr<engine::Client> client_;
  const HWND parent_;
  const HWND child_;
  GtkWidget* own_window_;  // a pop-up's window (null for desktop windows)
  const bool popup_;
  bool closed_ = false;
  bool closing_ = false;
  bool parent_closing_ = false;
  bool view_destroyed_ = false;  // the parent window took the view with it
  bool close_pending_ = false;   // a close is posted to the loop
  std::shared_ptr<GtkFrame> main_frame_;
  mutable std::mutex frames_mutex_;
  std::vector<std::string> frame_names_;   // named frames the page reported
  std::vector<std::string> frame_urls_;    // committed addresses the page reported
  std::vector<std::string> dropped_uris_;  // files of the latest drag (GTK thread)
};

}  // namespace platform::gtk
