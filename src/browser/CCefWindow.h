#pragma once
// One top-level window of the web client: a caption-less pop-up hosting one
// browser as its only child, optionally followed by a drop shadow (which is
// also its resize frame) and optionally docked and auto-hidden at the top
// screen edge. The registry (CCefWndMgr) creates these objects, gives them
// their attributes and calls Create; the object deletes itself after its
// native window is destroyed and then leaves the registry.
//
// Close requests: WM_CLOSE with wParam 100 comes from the program (registry,
// window operations, the quit), wParam 0 from the user or the cancel command.
//
// Thread rules: everything on the user-interface thread, except hwnd(),
// id-independent browser() and client() which any thread may call (the
// registry reads them for other threads while holding its lock, which keeps
// the object alive).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "browser/CAutoHideWndImpl.h"
#include "browser/CShadow.h"
#include "browser/WindowClient.h"
#include "platform/engine/EngineTypes.h"

// The browser settings of every window: UTF-8 as the default text encoding,
// script access to the clipboard, universal and file access from file
// addresses, web security off, local storage on, everything else at the
// engine's defaults. The engine interface carries what its backends can
// honour; this is the one place that names all of them.
struct CefWindowBrowserPrefs {
  std::string default_encoding = "UTF-8";
  bool javascript_access_clipboard = true;
  bool universal_access_from_file_urls = true;
  bool file_access_from_file_urls = true;
  bool web_security = false;
  bool local_storage = true;
};

// Makes the engine client of a new window.
using WindowClientFactory = std::function<std::shared_ptr<WindowClient>()>;

class CCefWindow {
 public:
  static constexpr UINT_PTR kTaskbarTimer = 1000;
  static constexpr UINT kTaskbarTimerPeriodMs = 500;
  static constexpr UINT kDragMessage = WM_USER + 1;
  static constexpr WPARAM kProgramClose = 100;
  static constexpr int kApplicationIconResource = 1129;

  explicit CCefWindow(WindowClientFactory client_factory);
  ~CCefWindow();
  CCefWindow(const CCefWindow&) = delete;
  CCefWindow& operator=(const CCefWindow&) = delete;

  // ---- attributes, set before Create (and later where it makes sense) ----
  // Stores the id; "chatDialog", "main" and "login" set their flag for good.
  void SetId(const std::string& id);
  void SetTitle(const std::string& title);
  void SetResizable(bool resizable) { resizable_ = resizable; }
  void SetToolWindow(bool tool_window) { tool_window_ = tool_window; }
  void SetTopmost(bool topmost) { topmost_ = topmost; }
  void SetWithShadow(bool with_shadow) { with_shadow_ = with_shadow; }
  void SetMinSize(int width, int height);
  void SetMaxSize(int width, int height);
  // Before Create it records the request; afterwards it switches at once.
  void SetAutoHide(bool on);

  // Creates the native window with its client, browser and shadow. False
  // when the native window could not be created (the caller then deletes
  // the object).
  bool Create(bool visible, const std::string& url, HWND owner, const RECT& rect);

  // ---- operations ----
  void ToggleMaximise();
  void Activate();
  void Flash();
  void Unhide(bool activate);

  // ---- state ----
  HWND hwnd() const { return hwnd_.load(); }
  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::string& url() const { return url_; }
  HWND owner() const { return owner_; }
  bool resizable() const { return resizable_; }
  bool tool_window() const { return tool_window_; }
  bool topmost() const { return topmost_; }
  bool with_shadow() const { return with_shadow_; }
  bool auto_hide_requested() const { return auto_hide_requested_; }
  bool maximised() const { return maximised_; }
  bool shown_at_creation() const { return shown_at_creation_; }
  bool is_chat() const { return is_chat_; }
  bool is_main() const { return is_main_; }
  bool is_login() const { return is_login_; }
  int min_width() const { return min_width_; }
  int min_height() const { return min_height_; }
  int max_width() const { return max_width_; }
  int max_height() const { return max_height_; }
  const CAutoHideWndImpl& auto_hide() const { return auto_hide_; }
  std::shared_ptr<CShadow> shadow() const { return shadow_; }

  // Any thread.
  std::shared_ptr<WindowClient> client() const;
  std::shared_ptr<platform::engine::Browser> browser() const;
  // The identifier of the browser created with the window; -1 before.
  int browser_id() const { return browser_id_.load(std::memory_order_relaxed); }

 private:
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT OnCreate(HWND hwnd);
  void OnSize(WPARAM kind);
  void OnClose(WPARAM how);
  void OnCancel();
  void LimitPosition(WINDOWPOS& pos) const;
  void CreateBrowser(HWND hwnd);
  void ShowShadow(bool show);

  WindowClientFactory client_factory_;

  // Fields in the order and with the start values of the frame.
  std::atomic<HWND> hwnd_{nullptr};
  CAutoHideWndImpl auto_hide_;
  mutable std::mutex client_mutex_;  // guards client_ and browser_
  std::shared_ptr<WindowClient> client_;
  HWND owner_ = nullptr;
  std::string url_;
  std::string id_;
  int min_width_ = 0;
  int min_height_ = 0;
  int max_width_ = 1024;
  int max_height_ = 768;
  bool resizable_ = false;
  bool tool_window_ = false;
  bool topmost_ = false;
  std::string title_ = "Veltrion";
  bool with_shadow_ = false;
  bool auto_hide_requested_ = false;
  std::shared_ptr<CShadow> shadow_;
  bool maximised_ = false;
  bool shown_at_creation_ = false;
  bool is_chat_ = false;
  bool is_main_ = false;
  bool is_login_ = false;

  std::shared_ptr<platform::engine::Browser> browser_;
  std::atomic<int> browser_id_{-1};
};
