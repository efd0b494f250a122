/*
 * Runs one native pop-up window around an engine browser. Create builds the window, and its
 * procedure routes every message to HandleMessage. The shadow and then the auto-hide helper see
 * each message before the switch does. WM_NCCREATE records the handle, WM_CREATE builds the
 * client, browser and shadow, WM_CLOSE decides between hiding, quitting and destroying, and
 * WM_NCDESTROY deletes the object. client_ and browser_ are shared with other threads under
 * client_mutex_, while the remaining state stays on the window's thread.
 */
#include "browser/CCefWindow.h"

#include "browser/CCefWndMgr.h"
#include "browser/WindowServices.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/TrayIcon.h"
#include "platform/engine/Engine.h"

namespace {

constexpr const char* kWindowClass = "CCefWindow";

bool SameRect(const RECT& a, const RECT& b) { return a == b; }

}  // namespace

CCefWindow::CCefWindow(WindowClientFactory client_factory)
    : client_factory_(std::move(client_factory)), auto_hide_([this](bool show) { ShowShadow(show); }) {}

// Passing this lets the registry erase the entry only if the id still maps to this object.
CCefWindow::~CCefWindow() { CCefWndMgr::Instance().remove(id_, this); }

void CCefWindow::SetId(const std::string& id) {
  id_ = id;
  // Flags are only ever set, so a later SetId with another id (as Rename does) keeps an earlier
  // flag true.
  if (id == "chatDialog") is_chat_ = true;
  if (id == "main") is_main_ = true;
  if (id == "login") is_login_ = true;
}

void CCefWindow::SetTitle(const std::string& title) {
  title_ = title;
  // Before the native window exists only title_ is stored; OnCreate applies it.
  if (HWND hwnd = hwnd_.load(); hwnd && platform::IsWindow(hwnd)) platform::SetWindowText(hwnd, title);
}

void CCefWindow::SetMinSize(int width, int height) {
  min_width_ = width;
  min_height_ = height;
  // The shadow is also the resize frame, so it gets the new limits at once.
  if (shadow_) shadow_->SetLimits(min_width_, min_height_, max_width_, max_height_);
}

void CCefWindow::SetMaxSize(int width, int height) {
  max_width_ = width;
  max_height_ = height;
  if (shadow_) shadow_->SetLimits(min_width_, min_height_, max_width_, max_height_);
}

void CCefWindow::SetAutoHide(bool on) {
  auto_hide_requested_ = on;
  if (hwnd_.load()) auto_hide_.SetAutoHide(on);
}

std::shared_ptr<WindowClient> CCefWindow::client() const {
  std::lock_guard lock(client_mutex_);
  return client_;
}

// Prefers the browser the client learned from the engine and falls back to browser_ stored by
// CreateBrowser. The client is copied under the lock and asked outside it, so client_mutex_ is
// never held during the client's own locking.
std::shared_ptr<platform::engine::Browser> CCefWindow::browser() const {
  std::shared_ptr<WindowClient> client;
  {
    std::lock_guard lock(client_mutex_);
    if (!client_) return browser_;
    client = client_;
  }
  if (auto browser = client->GetBrowser()) return browser;
  std::lock_guard lock(client_mutex_);
  return browser_;
}

bool CCefWindow::Create(bool visible, const std::string& url, HWND owner, const RECT& rect) {
  url_ = url;
  owner_ = owner;
  shown_at_creation_ = visible;
  // For example, a visible, resizable chat window gets WS_POPUP, WS_VISIBLE, WS_THICKFRAME and the
  // system menu with minimise and maximise boxes.
  DWORD style = WS_POPUP;
  if (visible) style |= WS_VISIBLE;
  if (resizable_) style |= WS_THICKFRAME;
  if (is_chat_) style |= WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  DWORD ex_style = 0;
  if (tool_window_) ex_style |= WS_EX_TOOLWINDOW;
  if (topmost_) ex_style |= WS_EX_TOPMOST;
  HWND hwnd = platform::CreateWindowEx(
      ex_style, kWindowClass, title_, style, rect.left, rect.top, rect.width(), rect.height(), owner,
      [this](HWND h, UINT msg, WPARAM wparam, LPARAM lparam) { return HandleMessage(h, msg, wparam, lparam); });
  return hwnd != nullptr;
}

LRESULT CCefWindow::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    // WM_NCCREATE is the first message, so the handle and the auto-hide attachment exist before
    // WM_CREATE and every later handler.
    hwnd_.store(hwnd);
    auto_hide_.Attach(hwnd);
  }
  // The shadow follows the window; keep it alive through a close.
  if (std::shared_ptr<CShadow> shadow = shadow_) shadow->OnOwnerMessage(msg, wparam, lparam);
  // Only the three auto-hide timers are consumed here; every other message goes on to the switch.
  if (auto_hide_.OnMessage(msg, wparam, lparam)) return 0;

  switch (msg) {
    case WM_NCCREATE:
    // WM_NCCREATE must return TRUE for creation to continue; WM_NCACTIVATE is answered without the
    // default non-client handling.
    case WM_NCACTIVATE: return TRUE;
    case WM_NCCALCSIZE:
      // The whole window is client area.
      if (wparam) return 0;
      break;
    case WM_ERASEBKGND: return 0;
    case WM_CREATE: return OnCreate(hwnd);
    case WM_SIZE: OnSize(wparam); return 0;
    case WM_CLOSE: OnClose(wparam); return 0;
    // The default procedure runs explicitly here; the auto-hide helper has already seen the
    // message and may have suspended itself.
    case WM_SHOWWINDOW: platform::DefWindowProc(hwnd, msg, wparam, lparam); return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Tracking limits come from the fields, so without SetMaxSize a window cannot be sized past
      // 1024x768.
      info->ptMinTrackSize = POINT{min_width_, min_height_};
      info->ptMaxTrackSize = POINT{max_width_, max_height_};
      if (shadow_) shadow_->SetLimits(min_width_, min_height_, max_width_, max_height_);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      platform::DefWindowProc(hwnd, msg, wparam, lparam);  // tracking limits first
      if (auto* pos = reinterpret_cast<WINDOWPOS*>(lparam)) LimitPosition(*pos);
      return 0;
    }
    case WM_TIMER:
      if (wparam == kTaskbarTimer) {
        // The main window is represented by the tray icon, not a button.
        if (!platform::IsWindow(hwnd) || platform::SetTaskbarButton(hwnd, false)) {
          platform::KillTimer(hwnd, kTaskbarTimer);
        }
        return 0;
      }
      break;
    // The page's drag request goes to the registry, which runs the system move loop.
    case kDragMessage: CCefWndMgr::Instance().DragWindow(hwnd); return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL) {
        OnCancel();
        return 0;
      }
      break;
    case WM_NCDESTROY: {
      platform::DefWindowProc(hwnd, msg, wparam, lparam);
      delete this;  // leaves the registry; the procedure stays alive until it returns
      return 0;
    }
    default: break;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CCefWindow::OnCreate(HWND hwnd) {
  // An empty factory leaves client_ null, and CreateBrowser then creates no browser.
  std::shared_ptr<WindowClient> client = client_factory_ ? client_factory_() : nullptr;
  if (client) client->SetWindowHandle(hwnd);
  {
    std::lock_guard lock(client_mutex_);
    client_ = client;
  }
  // Must follow the publication of client_, since CreateBrowser reads it through client().
  CreateBrowser(hwnd);
  // The application icon (resource kApplicationIconResource) comes with the
  // window class on this desktop; nothing to set per window.
  if (auto_hide_requested_) auto_hide_.SetAutoHide(true);
  platform::SetWindowText(hwnd, title_);
  if (with_shadow_) {
    auto shadow = std::make_shared<CShadow>();
    shadow->SetLimits(min_width_, min_height_, max_width_, max_height_);
    // shadow_ stays null if the shadow cannot be created, and every shadow call is then skipped.
    if (shadow->Create(hwnd, resizable_)) shadow_ = std::move(shadow);
  }
  if (is_main_) platform::SetTimer(hwnd, kTaskbarTimer, kTaskbarTimerPeriodMs);
  return 0;
}

void CCefWindow::CreateBrowser(HWND hwnd) {
  auto* engine = platform::engine::Engine::Instance();
  std::shared_ptr<WindowClient> client = this->client();
  if (!engine || !client) return;  // a window without browser still works as a window
  platform::engine::WindowInfo info;
  info.parent_window = hwnd;
  platform::GetClientRect(hwnd, &info.rect);
  const CefWindowBrowserPrefs prefs;
  (void)prefs;  // carried by the backends that can honour them
  platform::engine::BrowserSettings settings;
  auto browser = engine->CreateBrowser(info, client, url_, settings);
  // The atomic id lets the registry's FindByBrowser match windows without taking client_mutex_.
  if (browser) browser_id_.store(browser->GetIdentifier());
  std::lock_guard lock(client_mutex_);
  browser_ = std::move(browser);
}

void CCefWindow::ShowShadow(bool show) {
  if (shadow_) shadow_->Show(show);
}

void CCefWindow::OnSize(WPARAM kind) {
  HWND hwnd = hwnd_.load();
  if (kind == SIZE_MAXIMIZED) {
    maximised_ = true;
    const RECT work = platform::GetWorkArea();
    // Maximising fills the work area, not the whole screen, so the window leaves the taskbar
    // uncovered.
    platform::SetWindowPos(hwnd, nullptr, work.left, work.top, work.width(), work.height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (kind == SIZE_RESTORED) {
    maximised_ = false;
  }
  // While minimised, the browser child and the remembered chat rectangle are left as they were.
  if (kind == SIZE_MINIMIZED) return;
  if (auto browser = this->browser()) {
    auto* host = browser->GetHost();
    HWND child = host ? host->GetWindowHandle() : nullptr;
    // Only a separate, non-popup child is sized, and it is set to fill the whole client area.
    if (child && child != hwnd && !(platform::GetWindowStyle(child) & WS_POPUP)) {
      RECT client;
      platform::GetClientRect(hwnd, &client);
      platform::SetWindowPos(child, nullptr, 0, 0, client.width(), client.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (is_chat_) {
    RECT rect;
    // The registry keeps the chat window's last rectangle; OnClose saves its size for the next
    // chat window.
    if (platform::GetWindowRect(hwnd, &rect)) CCefWndMgr::Instance().SetLastChatRect(rect);
  }
}

// Clamps a proposed position. A resizable window may go off screen but keeps at least its right
// edge at x=0: cx 800 at x=-900 becomes x=-800. A fixed-size window is pushed inside the work
// area: with right 1920 and cx 500, x=1600 becomes 1420.
void CCefWindow::LimitPosition(WINDOWPOS& pos) const {
  if (pos.flags & SWP_NOMOVE) return;
  const RECT work = platform::GetWorkArea();
  // A window that neither docks nor is maximised cannot have its top above the screen edge.
  if (!auto_hide_requested_ && !maximised_ && pos.y < 0) pos.y = 0;
  if (resizable_) {
    if (pos.x < -pos.cx) pos.x = -pos.cx;
    if (pos.x > work.right) pos.x = work.right;
    if (pos.y > work.bottom) pos.y = work.bottom;
    return;
  }
  // A fixed-size window always lies wholly inside the work area. A docking
  // window is the exception at the top edge, which it slides beyond.
  if (pos.x < work.left) pos.x = work.left;
  if (pos.x + pos.cx > work.right) pos.x = work.right - pos.cx;
  if (!auto_hide_requested_ && pos.y < work.top) pos.y = work.top;
  if (pos.y + pos.cy > work.bottom) pos.y = work.bottom - pos.cy;
}

// Works in three cases. A zoomed window is restored, a window not filling the work area is
// maximised, and one that fills it without being zoomed is shrunk to its minimum size.
void CCefWindow::ToggleMaximise() {
  if (!resizable_) return;
  HWND hwnd = hwnd_.load();
  RECT rect;
  if (!platform::GetWindowRect(hwnd, &rect)) return;
  // The window has no frame: its client area in screen terms is its rect.
  const RECT work = platform::GetWorkArea();
  const bool fills_work_area = SameRect(rect, work);
  if (platform::IsZoomed(hwnd)) {
    maximised_ = false;
    platform::ShowWindow(hwnd, fills_work_area ? SW_SHOWNORMAL : SW_RESTORE);
  } else if (!fills_work_area) {
    maximised_ = true;
    platform::ShowWindow(hwnd, SW_MAXIMIZE);
  } else {
    maximised_ = false;
    // With a work area of 0,0,1920,1040 and a minimum of 800x600, the window lands at 560,220.
    const int left = (work.right - min_width_ - work.left) / 2;
    const int top = (work.bottom - min_height_ - work.top) / 2;
    platform::SetWindowPos(hwnd, nullptr, left, top, min_width_, min_height_, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowShadow(true);
  }
}

void CCefWindow::Activate() {
  HWND hwnd = hwnd_.load();
  if (platform::IsIconic(hwnd)) platform::ShowWindow(hwnd, SW_RESTORE);
  platform::SetForegroundWindow(hwnd);
}

// The window flashes four times.
void CCefWindow::Flash() { platform::FlashWindow(hwnd_.load(), 4); }

void CCefWindow::Unhide(bool activate) { auto_hide_.Unhide(activate); }

// The main window only hides; any other window receives WM_CLOSE with wParam 0, which OnClose
// treats as a user close.
void CCefWindow::OnCancel() {
  HWND hwnd = hwnd_.load();
  if (is_main_) {
    platform::ShowWindow(hwnd, SW_HIDE);
  } else {
    platform::PostMessage(hwnd, WM_CLOSE, 0, 0);
  }
}

// wParam 0 is a user close and kProgramClose a program close. Only a user close of main or login
// hides the window or quits; every other path tears the window down.
void CCefWindow::OnClose(WPARAM how) {
  HWND hwnd = hwnd_.load();
  WindowServices& services = WindowServices::Current();
  if (is_chat_) services.CheckUploadsBeforeChatClose(hwnd);
  if (is_main_ && how == 0 && platform::TrayIcon::Current().IsDocked()) {
    // The tray icon brings the main panel back: closing it only hides it.
    platform::ShowWindow(hwnd, SW_HIDE);
    return;
  }
  if ((is_login_ || is_main_) && how == 0) {
    // The user closing the login window, or the main panel when no tray
    // shows our icon (the window manager's close), ends the application,
    // and the quit closes it: a hidden main panel would leave the program
    // running with nothing to bring it back.
    services.RequestQuit();
    return;
  }
  // Re-enables the owner that a modal creation disabled.
  if (owner_ && platform::IsWindow(owner_)) platform::EnableWindow(owner_, true);
  if (is_chat_) {
    const RECT last = CCefWndMgr::Instance().GetLastChatRect();
    // An all-zero rectangle means the chat window was never sized, so nothing is saved.
    if (!SameRect(last, RECT{})) services.SaveChatSize(last.width(), last.height());
  }
  std::shared_ptr<platform::engine::Browser> browser = this->browser();
  // The browser is read first; then the client forgets the handle before the browser is asked to
  // close without forcing it.
  if (std::shared_ptr<WindowClient> client = this->client()) client->ForgetWindow();
  if (browser) {
    if (auto* host = browser->GetHost()) host->CloseBrowser(false);
  }
  if (std::shared_ptr<CShadow> shadow = shadow_) shadow->Destroy();
  // Destruction reaches WM_NCDESTROY, which deletes this object, so nothing may touch members
  // after this call.
  platform::DestroyWindow(hwnd);
}
