/*
 * Keeps a process-wide registry mapping ids to window objects, with the map, the id counter and
 * the last chat rectangle under mutex_. create_cef_wnd reads a JSON description, registers the new
 * window and calls its Create. Each window erases itself through remove when it is destroyed. The
 * close operations empty the map under the lock and then post WM_CLOSE with kProgramClose outside
 * it. Every membership change bumps membership_generation_. A hidden manager window, created with
 * the registry, owns the main window.
 */
#include "browser/CCefWndMgr.h"

#include <cstdio>

#include "browser/BasicWindowClient.h"
#include "browser/JsonParam.h"
#include "browser/WindowPlacement.h"
#include "browser/WindowServices.h"
#include "core/AssertReport.h"
#include "core/Log.h"
#include "platform/desktop/DesktopApi.h"

namespace {

constexpr const char* kManagerWindowClass = "CCefWndMgr";

// These ids survive CloseAllButReserved.
bool IsReservedForWorkspaceChange(const std::string& id) {
  return id == "main" || id == "message" || id == "start_007";
}

}  // namespace

CCefWndMgr& CCefWndMgr::Instance() {
  // The first call constructs the registry, which also creates the manager window.
  static CCefWndMgr registry;
  return registry;
}

// New windows get a BasicWindowClient until SetClientFactory installs another factory.
CCefWndMgr::CCefWndMgr() : client_factory_([] { return std::make_shared<BasicWindowClient>(); }) {
  CreateManagerWindow();
}

void CCefWndMgr::CreateManagerWindow() {
  HWND hwnd =
      platform::CreateWindowEx(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, kManagerWindowClass, "", WS_POPUP,
                               0, 0, 1, 1, nullptr, [this](HWND h, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                 // The slot is cleared only while it still holds this handle, so a
                                 // newer manager window stored meanwhile is kept.
                                 if (msg == WM_NCDESTROY) manager_window_.compare_exchange_strong(h, nullptr);
                                 return platform::DefWindowProc(h, msg, wparam, lparam);
                               });
  // The application icon (resource 1129) comes with the window class here.
  manager_window_.store(hwnd);
}

HWND CCefWndMgr::get_cef_wnd_mgr_wnd() const {
  HWND hwnd = manager_window_.load();
  if (!hwnd || !platform::IsWindow(hwnd)) {
    // Reports an assertion and returns null when the manager window is missing or destroyed.
    ReportAssert(__FILE__, __LINE__, "CCefWndMgr::get_cef_wnd_mgr_wnd", "get_cef_wnd_mgr_wnd is null");
    return nullptr;
  }
  return hwnd;
}

std::string CCefWndMgr::NextGeneratedId() {
  std::lock_guard lock(mutex_);
  char id[32];
  // The counter advances on every call, and snprintf truncates within 32 bytes.
  std::snprintf(id, sizeof id, kGeneratedIdFormat, next_generated_number_++);
  return id;
}

// Returns -1 for a non-object description, a missing manager window or a failed Create. It returns
// 0 on success, and also when the id is already registered, after reporting an assertion.
int CCefWndMgr::create_cef_wnd(HWND owner, const Json::Value& description) {
  if (!description.isObject()) return -1;
  HWND manager = manager_window_.load();
  if (!manager || !platform::IsWindow(manager)) {
    ReportAssert(__FILE__, __LINE__, "CCefWndMgr::create_cef_wnd", "cef_wnd is null");
    return -1;
  }

  const RECT work = platform::GetWorkArea();
  std::string id = json_param::String(description, "id");
  const std::string url = json_param::String(description, "url");
  const std::string title = json_param::String(description, "title", "veltrion");
  WindowPlacement::Geometry geometry = WindowPlacement::FromDescription(description, work);
  const bool visible = json_param::Bool(description, "visible", true);
  const bool resize = json_param::Bool(description, "resize");
  const bool tool_window = json_param::Bool(description, "toolwindow");
  const bool topmost = json_param::Bool(description, "topmost");
  // visible and withshadow default to true; the maximum size defaults to the work area.
  const bool with_shadow = json_param::Bool(description, "withshadow", true);
  const bool modal = json_param::Bool(description, "modal");
  const int min_width = json_param::Int(description, "minWidth");
  const int min_height = json_param::Int(description, "minHeight");
  const int max_width = json_param::Int(description, "maxWidth", work.width());
  const int max_height = json_param::Int(description, "maxHeight", work.height());
  const bool auto_hide = json_param::Bool(description, "autohide");
  // "talkwnd" and "alpha" are accepted and have no effect.

  if (id.empty()) id = NextGeneratedId();
  {
    std::lock_guard lock(mutex_);
    if (m_wnd_all.count(id)) {
      ReportAssert(__FILE__, __LINE__, "CCefWndMgr::create_cef_wnd", "m_wnd_all已有此窗口记录，逻辑错误。");
      return 0;
    }
  }

  if (id == "chatDialog") {
    // The chat window opens at its remembered size, centred.
    const WindowServices::ChatSize remembered = WindowServices::Current().ReadChatSize();
    int width = remembered.width.value_or(0);
    int height = remembered.height.value_or(0);
    // With a 1920x1040 work area and no remembered size, the window becomes 1186x642 (truncated
    // from 1186.56 and 642.72).
    if (width < 1) width = static_cast<int>(work.width() * 0.618);
    if (height < 1) height = static_cast<int>(work.height() * 0.618);
    geometry = WindowPlacement::Centred(width, height, work);
  }

  // Raw new: the object deletes itself at WM_NCDESTROY, and the registry only holds a pointer.
  auto* window = new CCefWindow(client_factory_);
  window->SetId(id);
  window->SetTitle(title);
  window->SetResizable(resize);
  window->SetToolWindow(tool_window);
  window->SetTopmost(topmost);
  window->SetWithShadow(with_shadow);
  window->SetMinSize(min_width, min_height);
  window->SetMaxSize(max_width, max_height);
  window->SetAutoHide(auto_hide);
  {
    std::lock_guard lock(mutex_);
    // Registered before Create, so the id is already in the map while the window is being created.
    m_wnd_all[id] = window;
    membership_generation_.fetch_add(1, std::memory_order_release);
  }

  // The main window is always owned by the hidden manager window, whatever owner the caller
  // passed.
  if (id == "main") owner = manager;
  if (!window->Create(visible, url, owner, WindowPlacement::OnScreen(geometry, work))) {
    LogToFile_Ex("CefWndMgr", "create_cef_wnd: the window \"%s\" could not be created", id.c_str());
    delete window;  // leaves the map
    return -1;
  }
  // A modal window disables its owner; OnClose enables it again.
  if (modal && owner && platform::IsWindow(owner)) platform::EnableWindow(owner, false);
  return 0;
}

CCefWindow* CCefWndMgr::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = m_wnd_all.find(id);
  return it == m_wnd_all.end() ? nullptr : it->second;
}

CCefWindow* CCefWndMgr::FindByHandle(HWND hwnd) const {
  if (!hwnd) return nullptr;
  std::lock_guard lock(mutex_);
  for (const auto& [id, window] : m_wnd_all) {
    if (window->hwnd() == hwnd) return window;
  }
  return nullptr;
}

CCefWindow* CCefWndMgr::FindByBrowser(const platform::engine::Browser& browser) const {
  const int wanted = browser.GetIdentifier();
  std::lock_guard lock(mutex_);
  for (const auto& [id, window] : m_wnd_all) {
    const int known = window->browser_id();
    // Same id: match. Another non-negative id: this window has a different browser. Only -1,
    // before CreateBrowser stored one, falls through to ask the window.
    if (known == wanted) return window;
    if (known >= 0) continue;
    // A browser the client reported by other means.
    auto shown = window->browser();
    if (shown && shown->GetIdentifier() == wanted) return window;
  }
  return nullptr;
}

HWND CCefWndMgr::FindHandle(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = m_wnd_all.find(id);
  return it == m_wnd_all.end() ? nullptr : it->second->hwnd();
}

bool CCefWndMgr::IsWindowExist(const std::string& id) const {
  HWND hwnd = FindHandle(id);
  // A handle may remain in the map after its window was destroyed, so it is checked again.
  return hwnd && platform::IsWindow(hwnd);
}

std::shared_ptr<platform::engine::Browser> CCefWndMgr::BrowserOf(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = m_wnd_all.find(id);
  // browser() is called under the registry lock, which keeps the window object alive during the
  // call.
  return it == m_wnd_all.end() ? nullptr : it->second->browser();
}

RECT CCefWndMgr::GetLastChatRect() const {
  std::lock_guard lock(mutex_);
  return last_chat_rect_;
}

void CCefWndMgr::SetLastChatRect(const RECT& rect) {
  std::lock_guard lock(mutex_);
  last_chat_rect_ = rect;
}

std::vector<std::string> CCefWndMgr::Ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, window] : m_wnd_all) ids.push_back(id);
  return ids;
}

// Moves the entry from old_id to new_id and returns false when old_id is unknown. A different
// window already at new_id is overwritten in the map and sent a program close.
bool CCefWndMgr::Rename(const std::string& old_id, const std::string& new_id) {
  HWND displaced = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = m_wnd_all.find(old_id);
    if (it == m_wnd_all.end()) return false;
    CCefWindow* window = it->second;
    // A window that held the new id would drop out of the map while still
    // alive: no page could reach it any more, and the quit, which closes
    // what the map holds, would wait for it for ever. It is closed instead.
    auto holder = m_wnd_all.find(new_id);
    if (holder != m_wnd_all.end() && holder->second != window) displaced = holder->second->hwnd();
    m_wnd_all.erase(it);
    window->SetId(new_id);
    m_wnd_all[new_id] = window;
    membership_generation_.fetch_add(1, std::memory_order_release);
  }
  // Posted after the lock is released. The displaced window's later remove finds new_id pointing
  // at the renamed window and leaves the entry.
  if (displaced) platform::PostMessage(displaced, WM_CLOSE, CCefWindow::kProgramClose, 0);
  return true;
}

void CCefWndMgr::remove(const std::string& id, const CCefWindow* window) {
  std::lock_guard lock(mutex_);
  auto it = m_wnd_all.find(id);
  // The id may have passed to another window meanwhile (a rename, or a new
  // window after a bulk close): that entry stays.
  if (it != m_wnd_all.end() && it->second == window) m_wnd_all.erase(it);
  // The generation is bumped even when nothing was erased.
  membership_generation_.fetch_add(1, std::memory_order_release);
}

void CCefWndMgr::CloseAll() {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, window] : m_wnd_all) windows.push_back(window->hwnd());
    // The map is emptied before the posts, so the windows' later remove calls find nothing and new
    // windows may reuse the ids at once.
    m_wnd_all.clear();
    membership_generation_.fetch_add(1, std::memory_order_release);
  }
  for (HWND hwnd : windows) platform::PostMessage(hwnd, WM_CLOSE, CCefWindow::kProgramClose, 0);
}

void CCefWndMgr::CloseAllButReserved() {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(mutex_);
    for (auto it = m_wnd_all.begin(); it != m_wnd_all.end();) {
      if (IsReservedForWorkspaceChange(it->first)) {
        ++it;
        continue;
      }
      windows.push_back(it->second->hwnd());
      it = m_wnd_all.erase(it);
    }
    membership_generation_.fetch_add(1, std::memory_order_release);
  }
  for (HWND hwnd : windows) platform::PostMessage(hwnd, WM_CLOSE, CCefWindow::kProgramClose, 0);
}

// Returns 1 when no registered window is disabled. Otherwise it restores and raises the first
// disabled window and returns 0. Ids and FindHandle lock separately, so the map may change between
// them.
int CCefWndMgr::restore_blocked_window() {
  HWND blocked = nullptr;
  for (const std::string& id : Ids()) {
    HWND hwnd = FindHandle(id);
    if (hwnd && platform::IsWindow(hwnd) && !platform::IsWindowEnabled(hwnd)) {
      blocked = hwnd;
      break;
    }
  }
  if (!blocked) return 1;
  if (platform::IsIconic(blocked)) platform::ShowWindow(blocked, SW_RESTORE);
  // A disabled window cannot take the focus itself: raising it shows the
  // user the modal window that blocks it.
  platform::SetWindowPos(blocked, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  platform::SetForegroundWindow(blocked);
  return 0;
}

void CCefWndMgr::DragWindow(HWND hwnd) {
  POINT cursor;
  if (!platform::GetCursorPos(&cursor)) return;
  // Repeated drag messages at the same cursor position do nothing.
  if (cursor == last_drag_position_) return;
  last_drag_position_ = cursor;
  // The content window captured the mouse when the page saw the button go
  // down; the move loop needs it back.
  HWND captured = platform::GetCapture();
  if (!captured) return;
  platform::ReleaseCapture();
  // Sending a caption button-down starts the system move loop, and this call returns only when the
  // drag ends.
  platform::SendMessage(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  // Let the page see the release it missed while the window was moving.
  POINT release;
  platform::GetCursorPos(&release);
  platform::ScreenToClient(captured, &release);
  platform::PostMessage(captured, WM_LBUTTONUP, 0, MAKELPARAM(release.x, release.y));
  platform::ReleaseCapture();
}

void CCefWndMgr::SetMainWindowAutoHide(bool on) {
  if (CCefWindow* main = Find("main")) main->SetAutoHide(on);
}

void CCefWndMgr::SetClientFactory(WindowClientFactory factory) { client_factory_ = std::move(factory); }

void CCefWndMgr::DestroyManagerWindow() {
  // The slot is emptied first, so the procedure's compare-exchange at WM_NCDESTROY finds nothing
  // to clear.
  HWND hwnd = manager_window_.exchange(nullptr);
  if (hwnd) platform::DestroyWindow(hwnd);
}

// Empties the map without closing the windows, restores the counter, chat rectangle, drag position
// and default factory, and replaces the manager window with a new one.
void CCefWndMgr::ResetForTesting() {
  {
    std::lock_guard lock(mutex_);
    m_wnd_all.clear();
    membership_generation_.fetch_add(1, std::memory_order_release);
    next_generated_number_ = kFirstGeneratedNumber;
    last_chat_rect_ = RECT{};
  }
  last_drag_position_ = POINT{-1, -1};
  client_factory_ = [] { return std::make_shared<BasicWindowClient>(); };
  DestroyManagerWindow();
  CreateManagerWindow();
}
