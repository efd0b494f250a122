#include "browser/ClientHandler.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "browser/CModalWndManager.h"
#include "browser/WindowServices.h"
#include "core/AssertReport.h"
#include "core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Url.h"
#include "platform/os/UrlOpener.h"

using platform::engine::Browser;
using platform::engine::Frame;

namespace {

constexpr const char* kLogCategory = "CefClientHandler";

// Browsers of every handler of the process; the message loop ends when it
// falls back to 0.
std::atomic<int> g_live_browsers{0};
// The first render-process crash of the process has been announced.
std::atomic<bool> g_crash_announced{false};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool SameBrowser(const std::shared_ptr<Browser>& a, const std::shared_ptr<Browser>& b) {
  return a && b && a->IsSame(*b);
}

}  // namespace

ClientHandler::ClientHandler() : ClientHandler(PageBridge::Create()) {}

ClientHandler::ClientHandler(std::unique_ptr<PageBridge> bridge)
    : bridge_(bridge ? std::move(bridge) : std::make_unique<PageBridge>()) {}

ClientHandler::~ClientHandler() = default;

// ---------------------------------------------------------------------------
// Window and state

void ClientHandler::SetWindowHandle(HWND hwnd) { hwnd_.store(hwnd); }

HWND ClientHandler::GetWindowHandle() const { return hwnd_.load(); }

void ClientHandler::ForgetWindow() { hwnd_.store(nullptr); }

std::shared_ptr<Browser> ClientHandler::GetBrowser() const {
  std::lock_guard lock(mutex_);
  return main_browser_;
}

int ClientHandler::GetMainBrowserId() const {
  std::lock_guard lock(mutex_);
  return main_browser_id_;
}

std::vector<std::shared_ptr<Browser>> ClientHandler::GetPopupBrowsers() const {
  std::lock_guard lock(mutex_);
  return popup_browsers_;
}

bool ClientHandler::IsClosing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

std::shared_ptr<ClipboardBitmap> ClientHandler::GetPasteBitmap() const {
  std::lock_guard lock(mutex_);
  return paste_bitmap_;
}

int ClientHandler::LiveBrowserCount() { return g_live_browsers.load(); }

void ClientHandler::ResetCrashNoticeForTesting() { g_crash_announced.store(false); }

// ---------------------------------------------------------------------------
// Page messages

bool ClientHandler::OnProcessMessageReceived(std::shared_ptr<Browser> browser, platform::engine::ProcessId source,
                                             const platform::engine::ProcessMessage& message) {
  std::lock_guard lock(dispatch_mutex_);
  return bridge_->OnProcessMessageReceived(std::move(browser), source, message);
}

// ---------------------------------------------------------------------------
// Context menu, downloads, drags, geolocation

void ClientHandler::OnBeforeContextMenu(std::shared_ptr<Browser> /*browser*/, std::shared_ptr<Frame> /*frame*/,
                                        const platform::engine::ContextMenuParams& /*params*/,
                                        platform::engine::ContextMenuModel& model) {
  // Every other command would be swallowed below: offering it would show
  // the user entries that do nothing.
  std::erase_if(model.items, [](const platform::engine::MenuItem& item) {
    return item.command_id != platform::engine::MENU_ID_COPY;
  });
}

bool ClientHandler::OnContextMenuCommand(std::shared_ptr<Browser> /*browser*/, std::shared_ptr<Frame> /*frame*/,
                                         const platform::engine::ContextMenuParams& params, int command_id,
                                         std::uint32_t /*event_flags*/) {
  if (command_id == platform::engine::MENU_ID_COPY) {
    // Once the window has closed there is no owner for the clipboard.
    if (HWND owner = GetWindowHandle()) ClientHandlerServices::Current().PutSelectionText(owner, params.selection_text);
  }
  // Reload, back, view source and the rest are not for the client's pages.
  return true;
}

void ClientHandler::OnBeforeDownload(std::shared_ptr<Browser> /*browser*/, const std::string& /*url*/,
                                     const std::string& /*suggested_name*/) {
  // Files are downloaded by the download manager, never by the engine.
}

bool ClientHandler::OnDragEnter(std::shared_ptr<Browser> /*browser*/, const platform::engine::DragData& data,
                                std::uint32_t /*mask*/) {
  // Only a drag that carries files replaces the pending list: dragging text
  // over a page must not forget files dropped before.
  if (data.is_file && !data.file_names.empty()) ClientHandlerServices::Current().SetDroppedUploadFiles(data.file_names);
  return false;  // the drag goes on into the page
}

bool ClientHandler::OnRequestGeolocationPermission(std::shared_ptr<Browser> /*browser*/,
                                                   const std::string& requesting_url, int /*request_id*/,
                                                   std::shared_ptr<platform::engine::PermissionCallback> callback) {
  // The user's location goes to the platform's own pages only; a remote
  // page shown in one of our windows is refused without asking anyone.
  const bool trusted = bridge_->IsTrustedPage(requesting_url);
  if (!trusted) {
    LogToFile_Ex(kLogCategory, "location refused to a page of %s",
                 platform::engine::Url::Parse(requesting_url).Origin().c_str());
  }
  if (callback) callback->Continue(trusted);
  return true;
}

// ---------------------------------------------------------------------------
// Keys

bool ClientHandler::IsControlOnly(std::uint32_t modifiers) {
  constexpr std::uint32_t kHeldKeys = platform::engine::EVENTFLAG_SHIFT_DOWN |
                                      platform::engine::EVENTFLAG_CONTROL_DOWN | platform::engine::EVENTFLAG_ALT_DOWN |
                                      platform::engine::EVENTFLAG_COMMAND_DOWN;
  return (modifiers & kHeldKeys) == platform::engine::EVENTFLAG_CONTROL_DOWN;
}

bool ClientHandler::OnPreKeyEvent(std::shared_ptr<Browser> browser, const platform::engine::KeyEvent& event,
                                  bool& /*is_keyboard_shortcut*/) {
  // The kind of event does not matter: press and release are alike.
  if (IsControlOnly(event.modifiers)) {
    if (event.windows_key_code == kKeyV) ConvertClipboardBitmap();
    if (event.windows_key_code == kKey0) OpenDevTools(browser);
  }
  return false;  // the key always reaches the page
}

void ClientHandler::ConvertClipboardBitmap() {
  HWND owner = GetWindowHandle();
  if (!owner) return;
  std::shared_ptr<ClipboardBitmap> converted = ClientHandlerServices::Current().ConvertClipboardBitmapForPaste(owner);
  if (!converted) return;
  std::shared_ptr<ClipboardBitmap> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(paste_bitmap_, std::move(converted));
  }
  // `previous` is freed here, outside the lock.
}

void ClientHandler::OpenDevTools(const std::shared_ptr<Browser>& browser) {
  platform::engine::BrowserHost* host = browser ? browser->GetHost() : nullptr;
  const std::string address = host ? host->GetDevToolsURL() : std::string();
  if (address.empty()) {
    LogToFile_Ex(kLogCategory, "developer tools not opened: the engine serves none");
    return;
  }
  if (!platform::UrlOpener::Current().Open(address))
    LogToFile_Ex(kLogCategory, "developer tools address could not be opened: %s", address.c_str());
}

// ---------------------------------------------------------------------------
// Life span

bool ClientHandler::OnBeforePopup(std::shared_ptr<Browser> /*browser*/, std::shared_ptr<Frame> /*frame*/,
                                  const std::string& target_url, const std::string& /*target_frame_name*/) {
  if (target_url.find("devtools.html") != std::string::npos) return false;  // the engine's own pop-up
  // Everything else belongs in the user's web browser. Only web addresses
  // go there: handing a page's "file:" or other address to the desktop
  // would open (or run) whatever it names.
  const platform::engine::Url parsed = platform::engine::Url::Parse(target_url);
  if (parsed.valid && (parsed.scheme == "http" || parsed.scheme == "https")) {
    if (!platform::UrlOpener::Current().Open(target_url))
      LogToFile_Ex(kLogCategory, "pop-up address could not be opened: %s", target_url.c_str());
  } else {
    LogToFile_Ex(kLogCategory, "pop-up of a non-web address not opened: %s", target_url.c_str());
  }
  return true;
}

void ClientHandler::OnAfterCreated(std::shared_ptr<Browser> browser) {
  if (!browser) return;
  std::lock_guard lock(mutex_);
  if (!main_browser_ && main_browser_id_ == 0) {
    main_browser_ = browser;
    main_browser_id_ = browser->GetIdentifier();
  } else if (browser->IsPopup()) {
    popup_browsers_.push_back(browser);
  }
  g_live_browsers.fetch_add(1);
}

bool ClientHandler::DoClose(std::shared_ptr<Browser> browser) {
  bool is_main = false;
  {
    std::lock_guard lock(mutex_);
    is_main = SameBrowser(main_browser_, browser);
    if (is_main) closing_ = true;
  }
  if (is_main)
    if (platform::engine::BrowserHost* host = browser->GetHost()) host->ParentWindowWillClose();
  return false;  // closing goes on
}

void ClientHandler::OnLoadEnd(std::shared_ptr<Browser> /*browser*/, std::shared_ptr<platform::engine::Frame> frame,
                              int http_status_code) {
  if (frame && frame->IsMain()) ClientHandlerServices::Current().OnPageLoaded(frame->GetURL(), http_status_code);
}

void ClientHandler::OnBeforeClose(std::shared_ptr<Browser> browser) {
  if (!browser) return;
  int left = 0;
  {
    std::lock_guard lock(mutex_);
    if (SameBrowser(main_browser_, browser)) {
      main_browser_.reset();
    } else {
      std::erase_if(popup_browsers_, [&](const std::shared_ptr<Browser>& p) { return SameBrowser(p, browser); });
    }
    left = g_live_browsers.fetch_sub(1) - 1;
  }
  // The count of the whole process decides: closing one window among
  // several never ends the loop.
  if (left == 0)
    if (platform::engine::Engine* engine = platform::engine::Engine::Instance()) engine->QuitMessageLoop();
}

// ---------------------------------------------------------------------------
// Requests

bool ClientHandler::OnMainFrameDocument(std::shared_ptr<Browser> /*browser*/, const std::string& url) {
  // A window shows the archive and the trusted origins only: a remote page
  // in it would look like the client's own (it gets no bridge, but a person
  // cannot tell). Frames inside a page are judged by the bridge instead.
  const platform::engine::Url parsed = platform::engine::Url::Parse(url);
  if (!parsed.valid || parsed.scheme == "about" || parsed.scheme == "javascript") return false;
  const bool web = parsed.scheme == "http" || parsed.scheme == "https";
  // Schemes nobody serves (mail, the bridge's requests) go on to the
  // protocol handler; only web and file addresses load into the window.
  if (!web && parsed.scheme != "file") return false;
  if (bridge_ && bridge_->IsTrustedPage(url)) return false;
  if (web) {
    LogToFile_Ex(kLogCategory, "a page of %s opens in the web browser, not in the window", parsed.Origin().c_str());
    if (!platform::UrlOpener::Current().Open(url))
      LogToFile_Ex(kLogCategory, "the web browser could not be asked to open a page of %s", parsed.Origin().c_str());
  } else {
    // Handing a local file to the desktop could run what it names.
    LogToFile_Ex(kLogCategory, "a navigation to a local file was refused");
  }
  return true;
}

std::string ClientHandler::DataServiceMethod(const std::string& url) {
  // The exact scheme and host: an address that merely mentions "syncdata"
  // (a query, another host's path, "http://syncdata.example.com") must not
  // reach the data service.
  const platform::engine::Url parsed = platform::engine::Url::Parse(url);
  if (!parsed.valid || parsed.scheme != "http" || parsed.host != "syncdata" || !parsed.port.empty()) return {};
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos) return {};
  return url.substr(slash + 1);
}

std::shared_ptr<platform::engine::ResourceHandler> ClientHandler::GetResourceHandler(
    std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame, const platform::engine::Request& request) {
  const std::string method = DataServiceMethod(request.url);
  if (method.empty()) return nullptr;  // loaded by the engine
  return bridge_->GetDataServiceHandler(std::move(browser), std::move(frame), method);
}

void ClientHandler::OnResourceRedirect(std::shared_ptr<Browser> /*browser*/, std::shared_ptr<Frame> /*frame*/,
                                       const std::string& /*old_url*/, std::string& /*new_url*/) {}

bool ClientHandler::OnQuotaRequest(std::shared_ptr<Browser> /*browser*/, const std::string& /*origin_url*/,
                                   std::int64_t new_size_bytes,
                                   std::shared_ptr<platform::engine::PermissionCallback> callback) {
  if (callback) callback->Continue(new_size_bytes <= kMaxQuotaBytes);
  return true;  // always answered
}

void ClientHandler::OnProtocolExecution(std::shared_ptr<Browser> browser, const std::string& url,
                                        bool& allow_os_execution) {
  if (StartsWith(url, "spotify:") || StartsWith(url, "mailto:")) {
    allow_os_execution = true;
    return;
  }
  // Every other address is a page's bridge request; the system is not asked.
  std::shared_ptr<Frame> main_frame = browser ? browser->GetMainFrame() : nullptr;
  if (!main_frame) {
    ReportAssert("CefClientHandler", 1129, "ClientHandler::OnProtocolExecution", "无法获取JS桥请求的web frame。");
    return;
  }
  std::lock_guard lock(dispatch_mutex_);
  bridge_->OnBridgeRequest(std::move(browser), std::move(main_frame), url);
}

// ---------------------------------------------------------------------------
// Render-process crash

void ClientHandler::OnRenderProcessTerminated(std::shared_ptr<Browser> /*browser*/,
                                              platform::engine::TerminationStatus status) {
  if (g_crash_announced.exchange(true)) return;  // once per process
  const int code = static_cast<int>(status);
  LogToFile_Ex(kLogCategory, "render process terminated, status %d", code);
  char text[512];
  std::snprintf(text, sizeof text, kCrashBoxFormat, code);
  MessageBoxRequest request;
  request.caption = kCrashBoxCaption;
  request.message = text;
  request.type = kCrashBoxType;
  request.on_done = [](const ASYNC_BOX_RETURN& answer) { OnCrashBoxAnswer(answer.button); };
  if (!CModalWndManager::Instance().MessageBox(GetWindowHandle(), std::move(request)))
    LogToFile_Ex(kLogCategory, "the render-process crash box could not be shown");
}

void ClientHandler::OnCrashBoxAnswer(std::int32_t button) {
  WindowServices& windows = WindowServices::Current();
  if (button == kBoxOk) {
    // A window waiting on a modal child is shown to the user instead: the
    // quit would be refused while it is open.
    if (windows.RestoreBlockedWindow()) return;
    ClientHandlerServices::Current().SetRestartFlag();
  }
  windows.RequestQuit();
}
