/*
 * Wraps one WebKitWebView as an engine browser. Attach connects the view's signals to static
 * handlers that turn WebKit's events into calls on the client's handlers: policy decisions, loads,
 * titles, keys, permissions, context menus, drops and user messages from the web process. Several
 * calls from the engine's side are posted to the main thread with a strong reference to the
 * browser, and they check ViewUsable again once there. The frame names and committed frame URLs
 * reported by the web process are kept under frames_mutex_ for readers on other threads. Closing
 * goes through ContinueClose, which asks the life-span handler, and then FinishClose, which
 * releases the view and its windows, has the engine forget the browser and sends OnBeforeClose
 * last.
 */
#include "platform/gtk/GtkBrowser.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/desktop/DesktopApi.h"
#include "platform/engine/Url.h"
#include "platform/gtk/GtkEngine.h"
#include "platform/gtk/GtkFrame.h"
#include "platform/gtk/KeyMapping.h"
#include "platform/gtk/common/ScriptText.h"
#include "platform/gtk/common/UserMessageCodec.h"

namespace platform::gtk {

namespace {

// Cancellations become Aborted, missing files become FileNotFound, and unknown schemes and URIs
// that WebKit cannot show become UnknownUrlScheme; a null error and every other code become
// Failed.
engine::ErrorCode ErrorCodeOf(const GError* error) {
  if (!error) return engine::ErrorCode::Failed;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return engine::ErrorCode::Aborted;
    if (error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) return engine::ErrorCode::FileNotFound;
    if (error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) return engine::ErrorCode::UnknownUrlScheme;
  }
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) {
    return engine::ErrorCode::UnknownUrlScheme;
  }
  if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_CANCELLED) return engine::ErrorCode::Aborted;
    if (error->code == G_IO_ERROR_NOT_FOUND) return engine::ErrorCode::FileNotFound;
  }
  return engine::ErrorCode::Failed;
}

// Answers a permission request of WebKit once, from any thread.
class PermissionAnswer : public engine::PermissionCallback {
 public:
  // Takes its own reference on the request, so the request lives until the destructor's posted
  // task releases it.
  explicit PermissionAnswer(WebKitPermissionRequest* request)
      : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}
  // Whichever thread drops the last reference, the request is denied on the main thread if
  // Continue never ran, and then released there.
  ~PermissionAnswer() override {
    WebKitPermissionRequest* request = request_;
    const bool answered = answered_;
    PostToMainThread([request, answered] {
      if (!answered) webkit_permission_request_deny(request);
      g_object_unref(request);
    });
  }
  // Only the first answer counts. The extra reference keeps the request alive for the posted task
  // even when this object is destroyed before the task runs.
  void Continue(bool allow) override {
    if (answered_) return;
    answered_ = true;
    WebKitPermissionRequest* request = WEBKIT_PERMISSION_REQUEST(g_object_ref(request_));
    PostToMainThread([request, allow] {
      allow ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      g_object_unref(request);
    });
  }

 private:
  WebKitPermissionRequest* request_;
  // Atomic because Continue and the destructor may run on different threads.
  std::atomic<bool> answered_{false};
};

// WebKit's menu actions as the engine's command ids. Actions without a
// standard id get one above kOtherMenuIdBase; they have no action of ours to
// run when a client keeps them.
constexpr int kOtherMenuIdBase = 1000;

struct StockMenuCommand {
  WebKitContextMenuAction action;
  int command_id;
};

constexpr StockMenuCommand kStockMenuCommands[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, engine::MENU_ID_BACK},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, engine::MENU_ID_FORWARD},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, engine::MENU_ID_RELOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, engine::MENU_ID_STOPLOAD},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, engine::MENU_ID_CUT},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, engine::MENU_ID_COPY},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, engine::MENU_ID_PASTE},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, engine::MENU_ID_DELETE},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, engine::MENU_ID_SELECT_ALL},
};

// Looks the action up in the stock table; an action outside the table whose enum value is 40
// becomes 1040.
int MenuIdOfAction(WebKitContextMenuAction action) {
  for (const auto& stock : kStockMenuCommands) {
    if (stock.action == action) return stock.command_id;
  }
  return kOtherMenuIdBase + static_cast<int>(action);
}

std::string LabelOf(WebKitContextMenuItem* item) {
  // The item's own (translated) label is only reachable through its
  // GtkAction in the GTK 3 API.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  // The label is empty when the item has no GtkAction or the action has no label.
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

engine::ContextMenuModel ModelOf(WebKitContextMenu* menu) {
  engine::ContextMenuModel model;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    // Separators and sub-menus (input methods, spelling) have no command.
    if (webkit_context_menu_item_is_separator(item) || webkit_context_menu_item_get_submenu(item)) continue;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    // Items with no action or a custom action are left out, so every model entry carries a command
    // id that the code can map back.
    if (action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION || action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) continue;
    model.AddItem(MenuIdOfAction(action), LabelOf(item));
  }
  return model;
}

// One chosen menu entry on its way to the client.
struct MenuChoice {
  // Weak, so an entry that WebKit still holds does not keep a closed browser alive.
  std::weak_ptr<GtkBrowser> browser;
  int command_id = 0;
  engine::ContextMenuParams params;
};

// Only the copy, link and move bits carry over; GDK_ACTION_COPY | GDK_ACTION_MOVE gives
// DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE, and any other GDK action adds nothing.
std::uint32_t DragMaskOf(GdkDragAction actions) {
  std::uint32_t mask = engine::DRAG_OPERATION_NONE;
  if (actions & GDK_ACTION_COPY) mask |= engine::DRAG_OPERATION_COPY;
  if (actions & GDK_ACTION_LINK) mask |= engine::DRAG_OPERATION_LINK;
  if (actions & GDK_ACTION_MOVE) mask |= engine::DRAG_OPERATION_MOVE;
  return mask;
}

}  // namespace

// Only stores the parts; no signal reaches the browser until Attach runs.
GtkBrowser::GtkBrowser(GtkEngine& engine, int identifier, WebKitWebView* view, std::shared_ptr<engine::Client> client,
                       HWND parent, HWND child, GtkWidget* own_window, bool popup)
    : engine_(engine),
      identifier_(identifier),
      view_(view),
      client_(std::move(client)),
      parent_(parent),
      child_(child),
      own_window_(own_window),
      popup_(popup) {}

// If the view is still held, its last reference is released on the main thread, whichever thread
// destroys the browser.
GtkBrowser::~GtkBrowser() {
  // Normally closed (and the view released) on the GTK thread already.
  if (view_) {
    WebKitWebView* view = view_;
    PostToMainThread([view] { g_object_unref(view); });
  }
}

void GtkBrowser::Attach() {
  // Needs the browser to be owned by a shared_ptr already, because it uses weak_from_this and
  // shared_from_this. The main frame has an empty name and the browser's identifier as its id.
  main_frame_ = std::make_shared<GtkFrame>(weak_from_this(), std::string(), static_cast<std::int64_t>(identifier_));
  // Every handler receives the raw `this`; OnViewDestroyed and FinishClose disconnect all of them
  // by that same data pointer.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkBrowser::OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkBrowser::OnCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkBrowser::OnClose), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkBrowser::OnWebProcessTerminated), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(&GtkBrowser::OnUserMessage), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBrowser::OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkBrowser::OnLoadFailed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&GtkBrowser::OnTitleChanged), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&GtkBrowser::OnUriChanged), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&GtkBrowser::OnKey), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(&GtkBrowser::OnKey), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkBrowser::OnPermissionRequest), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkBrowser::OnButton), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&GtkBrowser::OnButton), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkBrowser::OnContextMenu), this);
  // Before WebKit's own class handler, which hands the data to the page.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkBrowser::OnDragDataReceived), this);
  // The parent window going away takes the view with it.
  g_signal_connect(view_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkBrowser*>(self)->OnViewDestroyed(); }),
                   this);
  // OnAfterCreated comes only after every signal is connected.
  if (auto* life = client_ ? client_->GetLifeSpanHandler() : nullptr) life->OnAfterCreated(shared_from_this());
}

// ---------------------------------------------------------------------------
// Browser

std::shared_ptr<engine::Frame> GtkBrowser::GetMainFrame() const { return main_frame_; }

// A named frame is built anew on each call, and only for names the web process last reported. Its
// id is the name's hash shifted right once, so the value fits a non-negative int64 and is the same
// for the same name.
std::shared_ptr<engine::Frame> GtkBrowser::GetFrame(const std::string& name) const {
  if (name.empty()) return main_frame_;
  if (!HasFrame(name)) return nullptr;
  // The const method needs a non-const owner to hand to the frame.
  auto self = std::const_pointer_cast<GtkBrowser>(shared_from_this());
  return std::make_shared<GtkFrame>(self, name, static_cast<std::int64_t>(std::hash<std::string>{}(name) >> 1));
}

std::vector<std::string> GtkBrowser::GetFrameNames() const {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  return frame_names_;
}

bool GtkBrowser::HasFrame(const std::string& name) const {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  return std::find(frame_names_.begin(), frame_names_.end(), name) != frame_names_.end();
}

bool GtkBrowser::CanGoBack() const { return ViewUsable() && webkit_web_view_can_go_back(view_); }
bool GtkBrowser::CanGoForward() const { return ViewUsable() && webkit_web_view_can_go_forward(view_); }
bool GtkBrowser::IsLoading() const { return ViewUsable() && webkit_web_view_is_loading(view_); }

// Posted with a strong reference so the browser lives until the task runs; the view is checked
// there because it may have closed in the meantime.
void GtkBrowser::GoBack() {
  auto self = shared_from_this();
  PostToMainThread([self] {
    if (self->ViewUsable()) webkit_web_view_go_back(self->view_);
  });
}

void GtkBrowser::GoForward() {
  auto self = shared_from_this();
  PostToMainThread([self] {
    if (self->ViewUsable()) webkit_web_view_go_forward(self->view_);
  });
}

void GtkBrowser::Reload() {
  auto self = shared_from_this();
  PostToMainThread([self] {
    if (self->ViewUsable()) webkit_web_view_reload(self->view_);
  });
}

void GtkBrowser::StopLoad() {
  auto self = shared_from_this();
  PostToMainThread([self] {
    if (self->ViewUsable()) webkit_web_view_stop_loading(self->view_);
  });
}

bool GtkBrowser::SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) {
  // Only messages bound for the renderer are accepted, and true means only that the message was
  // queued.
  if (target != engine::ProcessId::Renderer || !ViewUsable()) return false;
  auto self = shared_from_this();
  // The message is serialised on the caller's thread, and the task carries its own copy of the
  // bytes.
  PostToMainThread([self, bytes = message.Serialize()] {
    self->SendUserMessage(user_message::kProcessMessage, EncodeBytes(bytes));
  });
  return true;
}

// When the view cannot be used, the parameters are sunk and released, so a floating variant is
// consumed either way, just as creating the message would consume it.
void GtkBrowser::SendUserMessage(const char* name, GVariant* parameters) {
  if (!ViewUsable()) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

std::optional<std::vector<std::string>> GtkBrowser::GetCommittedFrameURLs() const {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  // Returns a copy of the last reported list, which is empty before the first report and after the
  // web process ends.
  return frame_urls_;
}

std::string GtkBrowser::MainFrameURL() const {
  if (!ViewUsable()) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  // Empty when the view cannot be used or has no URI yet.
  return uri ? uri : "";
}

void GtkBrowser::LoadInFrame(const std::string& frame_name, const std::string& url) {
  if (!ViewUsable()) return;
  // Runs on the calling thread without posting. A javascript: URL runs its code in the frame as
  // the first line of script. Other URLs load in the view directly, or in a named frame by
  // assigning location.href there.
  if (auto code = JavascriptUrlCode(url)) {
    RunInFrame(frame_name, *code, {}, 1);
  } else if (frame_name.empty()) {
    webkit_web_view_load_uri(view_, url.c_str());
  } else {
    RunInFrame(frame_name, "location.href = " + JsStringLiteral(url) + ";", {}, 1);
  }
}

void GtkBrowser::RunInFrame(const std::string& frame_name, const std::string& code, const std::string& script_url,
                            int line) {
  if (!ViewUsable()) return;
  // Both ways travel on the page's one connection, in order with the
  // process messages sent before.
  if (frame_name.empty()) {
    webkit_web_view_evaluate_javascript(view_, code.c_str(), static_cast<gssize>(code.size()), nullptr,
                                        script_url.empty() ? nullptr : script_url.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  SendUserMessage(user_message::kRunScript, EncodeStrings({frame_name, code, script_url, std::to_string(line)}));
}

// ---------------------------------------------------------------------------
// BrowserHost

void GtkBrowser::CloseBrowser(bool force_close) {
  // Both paths hold a strong reference, so the browser survives until its queued task has run.
  auto self = shared_from_this();
  if (!force_close) {
    // Always from the loop, after the work already queued: a page without
    // unload handlers agrees at once, and "close" would otherwise finish
    // the whole close inside this call (before a caller's DestroyWindow of
    // the host). The page may also refuse (beforeunload); "close" follows
    // when it agrees. A destroyed view has no page left to ask: its own
    // close is already on its way.
    engine_.PostUiTask([self] {
      if (self->closed_ || self->closing_ || self->view_destroyed_) return;
      // Asks the page; WebKit emits "close" when the page agrees, and that signal leads to
      // ContinueClose.
      webkit_web_view_try_close(self->view_);
    });
    return;
  }
  // A forced close skips the page's beforeunload but still asks the client through ContinueClose.
  PostToMainThread([self] {
    if (self->closed_ || self->closing_) return;
    self->ContinueClose();
  });
}

void GtkBrowser::ParentWindowWillClose() { parent_closing_ = true; }

// The child window when there is one, otherwise the parent.
HWND GtkBrowser::GetWindowHandle() const { return child_ ? child_ : parent_; }

std::string GtkBrowser::GetDevToolsURL() const {
  const int port = engine_.GetSettings().remote_debugging_port;
  if (port <= 0) return {};
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

void GtkBrowser::SetFocus(bool focus) {
  auto self = shared_from_this();
  PostToMainThread([self, focus] {
    // SetFocus(false) takes no action.
    if (self->ViewUsable() && focus) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  });
}

void GtkBrowser::ContinueClose() {
  // Clearing the pending flag first lets a later destruction of the view post a fresh close.
  close_pending_ = false;
  if (closed_ || closing_) return;
  // closing_ guards against re-entry while the client's DoClose runs. A true answer from DoClose
  // keeps the browser open only while its view still exists.
  closing_ = true;
  auto self = shared_from_this();
  auto* life = client_ ? client_->GetLifeSpanHandler() : nullptr;
  const bool keep = life && life->DoClose(self);
  closing_ = false;
  // A browser whose view has gone with its window cannot stay.
  if (keep && !view_destroyed_) return;
  FinishClose();
}

void GtkBrowser::OnViewDestroyed() {
  if (closed_ || view_destroyed_) return;
  view_destroyed_ = true;
  // Nothing more of the dying view reaches the client.
  g_signal_handlers_disconnect_by_data(view_, this);
  // A pop-up's own window being destroyed is what took the view; it will
  // not outlive this destruction.
  if (own_window_ && gtk_widget_in_destruction(own_window_)) own_window_ = nullptr;
  // Like any close the client is asked (its answer cannot keep the
  // browser) and OnBeforeClose comes last, but from the loop, never from
  // inside the DestroyWindow that took the window.
  if (close_pending_) return;
  // The flag keeps a second destroy from posting a second close before the first one has run.
  close_pending_ = true;
  auto self = shared_from_this();
  engine_.PostUiTask([self] { self->ContinueClose(); });
}

// The order matters. The handlers are disconnected first, so destroying the widget cannot call
// back into OnViewDestroyed. The view and windows go next, then the engine forgets the browser,
// and OnBeforeClose comes last.
void GtkBrowser::FinishClose() {
  if (closed_) return;
  closed_ = true;
  close_pending_ = false;
  auto self = shared_from_this();
  g_signal_handlers_disconnect_by_data(view_, this);
  GtkWidget* widget = GTK_WIDGET(view_);
  // The widget is destroyed only when it is not already being destroyed; the next line then drops
  // the browser's own reference.
  if (!view_destroyed_ && !gtk_widget_in_destruction(widget)) gtk_widget_destroy(widget);
  g_object_unref(view_);
  // With view_ cleared, the destructor has no reference left to release.
  view_ = nullptr;
  if (own_window_) {
    gtk_widget_destroy(own_window_);
    own_window_ = nullptr;
  }
  // The child window is destroyed only when it still exists.
  if (child_ && platform::IsWindow(child_)) platform::DestroyWindow(child_);
  engine_.Forget(*this);
  if (auto* life = client_ ? client_->GetLifeSpanHandler() : nullptr) life->OnBeforeClose(self);
}

// ---------------------------------------------------------------------------
// WebKit signals

bool GtkBrowser::HandleNavigation(WebKitPolicyDecision* decision) {
  // Returns true once the decision has been ignored here, and false to let WebKit go on with its
  // default. The checks run in a fixed order: dropped files, schemes nobody here loads, clicked
  // links, and then OnBeforeBrowse.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uri_text ? uri_text : "";
  const engine::Url url = engine::Url::Parse(uri);
  auto* requests = client_ ? client_->GetRequestHandler() : nullptr;
  auto self = shared_from_this();
  // A file dropped where the page takes no drops would replace the
  // client's page with the file: the drop only feeds the pending uploads.
  if (std::find(dropped_uris_.begin(), dropped_uris_.end(), uri) != dropped_uris_.end()) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // For example, a mailto: link reaches this branch: WebKit never loads it, and only the client's
  // answer sends it to the system.
  if (!engine_.CanLoadScheme(url.scheme, url.host)) {
    // Nobody here loads it (mailto:, the bridge's korvane: requests): the
    // client decides whether the system's URL opener gets it.
    webkit_policy_decision_ignore(decision);
    bool allow_os_execution = false;
    // allow_os_execution starts false, so without a request handler the URI is simply dropped.
    if (requests) requests->OnProtocolExecution(self, uri, allow_os_execution);
    if (allow_os_execution) g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    return true;
  }
  // A clicked link is judged now, before WebKit starts loading it: a load
  // refused only at its response has already stopped the page's own
  // requests. The engine does not say which frame a click navigates; a link
  // clicked in an embedded frame going to the web browser is what a person
  // expects of it too.
  if (requests && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      requests->OnMainFrameDocument(self, uri)) {
    // The client took the clicked link, so the current page stays as it is.
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (requests) {
    const char* frame_name = webkit_navigation_action_get_frame_name(action);
    // A frame name the web process has not reported falls back to the main frame.
    std::shared_ptr<engine::Frame> frame = frame_name && *frame_name ? GetFrame(frame_name) : main_frame_;
    if (!frame) frame = main_frame_;
    if (requests->OnBeforeBrowse(self, frame, uri)) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
  }
  return false;
}

bool GtkBrowser::HandleResponse(WebKitPolicyDecision* decision) {
  // Only here does WebKit say which frame a load is for: the top frame's
  // next document (after redirects) is the client's to refuse.
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // Subresources and documents of sub-frames pass untouched.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return false;
  auto* requests = client_ ? client_->GetRequestHandler() : nullptr;
  if (!requests) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (!uri) return false;
  // false leaves the decision to WebKit's default.
  if (!requests->OnMainFrameDocument(shared_from_this(), uri)) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

gboolean GtkBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  // A true result stops the signal at this handler, so the ignored decision stands.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return self->HandleNavigation(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return self->HandleResponse(decision);
  return FALSE;  // new windows go through "create"
}

// Returning null opens no window; otherwise WebKit uses the view that the engine made for the
// pop-up.
GtkWidget* GtkBrowser::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* frame_name = webkit_navigation_action_get_frame_name(action);
  auto* life = self->client_ ? self->client_->GetLifeSpanHandler() : nullptr;
  if (life &&
      life->OnBeforePopup(self->shared_from_this(), self->main_frame_, uri ? uri : "", frame_name ? frame_name : "")) {
    return nullptr;  // cancelled: no window opens
  }
  auto popup = self->engine_.CreatePopup(*self, self->client_);
  return popup ? GTK_WIDGET(popup->view()) : nullptr;
}

// "close" comes after the page agrees to close, or when a page script closes its window; either
// way the client is asked next.
void GtkBrowser::OnClose(WebKitWebView*, gpointer data) { static_cast<GtkBrowser*>(data)->ContinueClose(); }

void GtkBrowser::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  engine::TerminationStatus status = engine::TerminationStatus::ProcessCrashed;
  // Any reason other than a crash counts as the process being killed.
  if (reason != WEBKIT_WEB_PROCESS_CRASHED) status = engine::TerminationStatus::ProcessWasKilled;
  {
    // The lists are cleared because the process that reported them is gone; they stay empty until
    // a new web process reports.
    std::lock_guard<std::mutex> lock(self->frames_mutex_);
    self->frame_names_.clear();
    self->frame_urls_.clear();
  }
  if (auto* requests = self->client_ ? self->client_->GetRequestHandler() : nullptr) {
    requests->OnRenderProcessTerminated(self->shared_from_this(), status);
  }
}

// Handles the messages the web process sends. Message names it does not know are ignored, as are
// "navigate" verbs other than back, forward, reload and stop.
void GtkBrowser::HandleUserMessage(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const std::string kind = name ? name : "";
  auto self = shared_from_this();
  if (kind == user_message::kFrameProcessMessage) {
    auto decoded = DecodeFrameProcessMessage(parameters);
    if (decoded && client_) client_->OnProcessMessageReceived(self, engine::ProcessId::Renderer, *decoded);
  } else if (kind == user_message::kFrameURLs) {
    std::vector<std::string> urls = DecodeStrings(parameters);
    std::lock_guard<std::mutex> lock(frames_mutex_);
    frame_urls_ = std::move(urls);
  } else if (kind == user_message::kFrameNames) {
    std::vector<std::string> names = DecodeStrings(parameters);
    std::lock_guard<std::mutex> lock(frames_mutex_);
    frame_names_ = std::move(names);
  } else if (kind == user_message::kNavigate) {
    const std::string verb = DecodeBytes(parameters);
    if (verb == "back")
      webkit_web_view_go_back(view_);
    else if (verb == "forward")
      webkit_web_view_go_forward(view_);
    else if (verb == "reload")
      webkit_web_view_reload(view_);
    else if (verb == "stop")
      webkit_web_view_stop_loading(view_);
  }
}

gboolean GtkBrowser::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  static_cast<GtkBrowser*>(data)->HandleUserMessage(message);
  // TRUE marks every message as handled, including those that were ignored.
  return TRUE;
}

// Only the start and finish of a load reach the client; other load events are dropped. The back
// and forward states are read once, before any handler runs.
void GtkBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  auto* load = self->client_ ? self->client_->GetLoadHandler() : nullptr;
  if (!load) return;
  auto keep = self->shared_from_this();
  const bool back = webkit_web_view_can_go_back(view);
  const bool forward = webkit_web_view_can_go_forward(view);
  if (event == WEBKIT_LOAD_STARTED) {
    load->OnLoadingStateChange(keep, true, back, forward);
    load->OnLoadStart(keep, self->main_frame_);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A load with no main resource or response reports 200, while a page served with 404 reports
    // 404.
    int status = 200;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
        status = static_cast<int>(webkit_uri_response_get_status_code(response));
      }
    }
    load->OnLoadEnd(keep, self->main_frame_, status);
    load->OnLoadingStateChange(keep, false, back, forward);
  }
}

gboolean GtkBrowser::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  if (auto* load = self->client_ ? self->client_->GetLoadHandler() : nullptr) {
    load->OnLoadError(self->shared_from_this(), self->main_frame_, ErrorCodeOf(error), error ? error->message : "",
                      uri ? uri : "");
  }
  // FALSE lets WebKit go on with its own handling of the failure.
  return FALSE;
}

void GtkBrowser::OnTitleChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  auto* display = self->client_ ? self->client_->GetDisplayHandler() : nullptr;
  if (!display) return;
  const char* title = webkit_web_view_get_title(self->view_);
  display->OnTitleChange(self->shared_from_this(), title ? title : "");
}

void GtkBrowser::OnUriChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  auto* display = self->client_ ? self->client_->GetDisplayHandler() : nullptr;
  if (!display) return;
  display->OnAddressChange(self->shared_from_this(), self->main_frame_, self->MainFrameURL());
}

// Builds an engine key event from the GDK event: key presses become RawKeyDown and releases become
// KeyUp.
gboolean GtkBrowser::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  auto* keyboard = self->client_ ? self->client_->GetKeyboardHandler() : nullptr;
  if (!keyboard) return FALSE;
  engine::KeyEvent key;
  key.type = event->type == GDK_KEY_PRESS ? engine::KeyEventType::RawKeyDown : engine::KeyEventType::KeyUp;
  key.modifiers = EventFlagsFromGdkState(event->state);
  key.windows_key_code = static_cast<int>(VirtualKeyFromKeyval(event->keyval));
  key.native_key_code = event->hardware_keycode;
  const guint32 character = gdk_keyval_to_unicode(event->keyval);
  // Characters outside the 16-bit range, such as a keyval for U+1F600, become 0.
  key.character = character <= 0xFFFF ? static_cast<char16_t>(character) : 0;
  bool is_keyboard_shortcut = false;
  // Signal handlers run before WebKit's own: true keeps the key from the page.
  return keyboard->OnPreKeyEvent(self->shared_from_this(), key, is_keyboard_shortcut) ? TRUE : FALSE;
}

gboolean GtkBrowser::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  // As a content window does: the held left button keeps the mouse here
  // until it is released, so a page that asks to drag its window from its
  // mousedown finds the capture to hand over to the window manager.
  const HWND content = self->GetWindowHandle();
  // Only the left button is tracked, and only when a content window exists; the capture is
  // released only if this window still holds it.
  if (event->button == 1 && content) {
    if (event->type == GDK_BUTTON_PRESS) {
      platform::SetCapture(content);
    } else if (event->type == GDK_BUTTON_RELEASE && platform::GetCapture() == content) {
      platform::ReleaseCapture();
    }
  }
  return FALSE;  // the page sees every button
}

gboolean GtkBrowser::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkBrowser*>(data);
  // Requests other than geolocation are left to WebKit's default.
  if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default
  auto* geolocation = self->client_ ? self->client_->GetGeolocationHandler() : nullptr;
  if (!geolocation) {
    // Without a geolocation handler, the request is denied at once and marked handled.
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // A single counter serves every browser, so request ids keep rising across browsers starting
  // from 1.
  static int next_request_id = 1;
  auto answer = std::make_shared<PermissionAnswer>(request);
  if (!geolocation->OnRequestGeolocationPermission(self->shared_from_this(), self->MainFrameURL(), next_request_id++,
                                                   answer)) {
    // A refused request is denied explicitly, which marks it answered so the destructor does not
    // deny it a second time.
    answer->Continue(false);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Context menu and drags

gboolean GtkBrowser::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                                   gpointer data) {
  // Offers WebKit's entries to the client as a model, then rebuilds WebKit's menu from whatever
  // the client left or added.
  auto* self = static_cast<GtkBrowser*>(data);
  auto* handler = self->client_ ? self->client_->GetContextMenuHandler() : nullptr;
  if (!handler) return FALSE;  // the engine's own menu
  engine::ContextMenuParams params;
  gdouble x = 0, y = 0;
  // Coordinates stay at 0,0 when the event carries none.
  if (event && gdk_event_get_coords(event, &x, &y)) {
    params.x = static_cast<int>(x);
    params.y = static_cast<int>(y);
  }
  params.page_url = self->MainFrameURL();
  // The hit test does not name a frame, so the frame URL is taken to be the page URL.
  params.frame_url = params.page_url;
  if (hit) {
    if (const char* link = webkit_hit_test_result_get_link_uri(hit)) params.link_url = link;
    params.is_editable = webkit_hit_test_result_context_is_editable(hit);
  }
  // The selection's text is not known here; it is read from the page when
  // an entry is chosen.
  engine::ContextMenuModel model = ModelOf(menu);
  auto keep = self->shared_from_this();
  handler->OnBeforeContextMenu(keep, self->main_frame_, params, model);
  // When the client removes every entry, returning TRUE stops the menu from showing.
  if (model.items.empty()) return TRUE;  // nothing left: no menu

  webkit_context_menu_remove_all(menu);
  for (const engine::MenuItem& entry : model.items) {
    // Each entry becomes its own action: command 1040 becomes "veltrion-menu-1040".
    const std::string name = "veltrion-menu-" + std::to_string(entry.command_id);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    // One MenuChoice per entry, freed by the destroy notifier when the handler's closure goes
    // away.
    auto* choice = new MenuChoice{keep, entry.command_id, params};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer choice_data) {
          auto* chosen = static_cast<MenuChoice*>(choice_data);
          if (auto browser = chosen->browser.lock()) {
            browser->RunMenuCommand(chosen->command_id, chosen->params);
          }
        }),
        choice, +[](gpointer choice_data, GClosure*) { delete static_cast<MenuChoice*>(choice_data); },
        GConnectFlags(0));
    // An entry with an empty label shows the action's name instead.
    const std::string label = entry.label.empty() ? name : entry.label;
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr));
    g_object_unref(action);
  }
  // FALSE lets WebKit show the rebuilt menu.
  return FALSE;
}

// First reads the page's current selection asynchronously, then offers the command to the client,
// and runs the default action only when the client does not take it.
void GtkBrowser::RunMenuCommand(int command_id, engine::ContextMenuParams params) {
  if (!ViewUsable()) return;
  auto* choice = new MenuChoice{weak_from_this(), command_id, std::move(params)};
  static constexpr char kSelectionScript[] = "String(window.getSelection ? window.getSelection() : '')";
  webkit_web_view_evaluate_javascript(
      view_, kSelectionScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer choice_data) {
        // The unique_ptr frees the choice on every return path of the callback.
        std::unique_ptr<MenuChoice> chosen(static_cast<MenuChoice*>(choice_data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // If the script fails, selection_text keeps the value it had in params.
        if (value) {
          gchar* text = jsc_value_to_string(value);
          chosen->params.selection_text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        auto browser = chosen->browser.lock();
        // The browser may have closed while the script was running.
        if (!browser || !browser->ViewUsable()) return;
        auto* handler = browser->client_ ? browser->client_->GetContextMenuHandler() : nullptr;
        if (handler &&
            handler->OnContextMenuCommand(browser, browser->main_frame_, chosen->params, chosen->command_id, 0)) {
          return;
        }
        browser->RunDefaultMenuCommand(chosen->command_id);
      },
      choice);
}

// Runs WebKit's own action for a standard id. Ids from kOtherMenuIdBase upward, and any other id,
// do nothing.
void GtkBrowser::RunDefaultMenuCommand(int command_id) {
  if (!ViewUsable()) return;
  switch (command_id) {
    case engine::MENU_ID_BACK: webkit_web_view_go_back(view_); break;
    case engine::MENU_ID_FORWARD: webkit_web_view_go_forward(view_); break;
    case engine::MENU_ID_RELOAD: webkit_web_view_reload(view_); break;
    case engine::MENU_ID_STOPLOAD: webkit_web_view_stop_loading(view_); break;
    case engine::MENU_ID_CUT: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT); break;
    case engine::MENU_ID_COPY: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY); break;
    case engine::MENU_ID_PASTE: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE); break;
    case engine::MENU_ID_DELETE: webkit_web_view_execute_editing_command(view_, "Delete"); break;
    case engine::MENU_ID_SELECT_ALL:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    default: break;  // no action of ours for the other entries
  }
}

void GtkBrowser::OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer self_data) {
  auto* self = static_cast<GtkBrowser*>(self_data);
  auto* drags = self->client_ ? self->client_->GetDragHandler() : nullptr;
  if (!drags || !data) return;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  const bool uri_list = target && std::string(target) == "text/uri-list";
  g_free(target);
  // Only text/uri-list drops reach the client; every other target goes straight on to the page.
  if (!uri_list) return;
  engine::DragData drag;
  // The list is rebuilt on each drop; HandleNavigation ignores navigations to the URIs it holds.
  self->dropped_uris_.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files have a path; other addresses stay links.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        drag.file_names.emplace_back(path);
        // WebKit navigates to the address WebKit itself makes of the file.
        if (gchar* normal = g_filename_to_uri(path, nullptr, nullptr)) {
          // Both the dropped spelling and WebKit's normal form are kept, so whichever one WebKit
          // navigates to is caught.
          self->dropped_uris_.emplace_back(normal);
          g_free(normal);
        }
        self->dropped_uris_.emplace_back(*uri);
        g_free(path);
      } else if (drag.link_url.empty()) {
        // Only the first URI that is not a file becomes the link; later ones are dropped.
        drag.link_url = *uri;
      }
    }
    g_strfreev(uris);
  }
  drag.is_file = !drag.file_names.empty();
  // A true result from OnDragEnter means the client cancelled the drop.
  if (!drags->OnDragEnter(self->shared_from_this(), drag, DragMaskOf(gdk_drag_context_get_actions(context)))) return;
  // Cancelled: the page never gets the data, and the drop is refused.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The drag status with no action tells the source that the drop was refused.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
}

}  // namespace platform::gtk
