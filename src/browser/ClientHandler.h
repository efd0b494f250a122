#pragma once
// The engine client of one browser window. It decides what the window's
// pages may open (pop-ups, outside protocols, bridge requests), answers the
// engine's permission questions, adds the client's own keyboard and
// clipboard behaviours, hands page messages to the page bridge, keeps track
// of the browsers it created and ends the engine's message loop when the
// last browser of the process has closed.
//
// Policies:
// - Pop-ups: an address containing "devtools.html" opens as an engine
//   pop-up (the developer tools); every other pop-up is cancelled and, when
//   it is a web address (http, https), opened in the user's default web
//   browser instead.
// - Addresses the engine cannot load: "spotify:" and "mailto:" go to the
//   system; every other one is a bridge request of the window's main frame.
// - Requests to exactly "http://syncdata/<method>" are answered by the data
//   service (through the page bridge); everything else is left to the
//   engine.
// - Storage quota up to 20 MiB is granted, more is refused; geolocation is
//   granted; downloads started by pages are dropped.
// - Keys: Control+V first turns a picture on the clipboard into the one
//   form the page can paste; Control+0 opens this browser's developer tools
//   in the default web browser. Only the held modifier keys count (Shift,
//   Control, Alt, the logo key): the set must be exactly Control. Every key
//   reaches the page.
// - Context menu: only Copy (offered by the engine when text is selected)
//   stays in the menu and copies the selection; every other command is
//   taken out, so a right click without a selection opens no menu at all,
//   and a command that still arrives does nothing.
// - The first render-process crash of the process asks the user to restart
//   the program; later ones show nothing.
//
// Thread rules: the engine's rules (Client.h): the resource-handler,
// redirect and quota callbacks on the input-output thread, everything else
// on the user-interface thread. Browser fields are guarded by the handler's
// lock; page messages and bridge requests are dispatched under a second,
// re-entrant lock of the handler, so one handler never dispatches two at
// once. GetWindowHandle and GetBrowser may be called from any thread.
// Shared ownership: the window, the engine and its browsers hold it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/ClientHandlerServices.h"
#include "browser/PageBridge.h"
#include "browser/WindowClient.h"

class ClientHandler : public WindowClient,
                      public platform::engine::ContextMenuHandler,
                      public platform::engine::DisplayHandler,
                      public platform::engine::DownloadHandler,
                      public platform::engine::DragHandler,
                      public platform::engine::GeolocationHandler,
                      public platform::engine::KeyboardHandler,
                      public platform::engine::LifeSpanHandler,
                      public platform::engine::LoadHandler,
                      public platform::engine::RequestHandler {
 public:
  static constexpr std::int64_t kMaxQuotaBytes = 0x1400000;  // 20 MiB
  static constexpr int kKeyV = 0x56;
  static constexpr int kKey0 = 0x30;
  static constexpr std::int32_t kCrashBoxType = 0x31;  // OK and Cancel, warning icon
  static constexpr std::int32_t kBoxOk = 1;
  static constexpr const char* kCrashBoxCaption = "Veltrion错误";
  static constexpr const char* kCrashBoxFormat =
      "很抱歉，Veltrion桌面遇到异常，请点击“确定”，程序会重新启动。\n错误代码：%d";

  // The page bridge from PageBridge::Create().
  ClientHandler();
  explicit ClientHandler(std::unique_ptr<PageBridge> bridge);
  ~ClientHandler() override;

  // ---- WindowClient ----
  void SetWindowHandle(HWND hwnd) override;
  HWND GetWindowHandle() const override;
  void ForgetWindow() override;
  // The main browser (null before creation and after it closed).
  std::shared_ptr<platform::engine::Browser> GetBrowser() const override;

  // ---- client ----
  platform::engine::ContextMenuHandler* GetContextMenuHandler() override { return this; }
  platform::engine::DisplayHandler* GetDisplayHandler() override { return this; }
  platform::engine::DownloadHandler* GetDownloadHandler() override { return this; }
  platform::engine::DragHandler* GetDragHandler() override { return this; }
  platform::engine::GeolocationHandler* GetGeolocationHandler() override { return this; }
  // No handler for script dialogs: the engine shows its own.
  platform::engine::JSDialogHandler* GetJSDialogHandler() override { return nullptr; }
  platform::engine::KeyboardHandler* GetKeyboardHandler() override { return this; }
  platform::engine::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  platform::engine::LoadHandler* GetLoadHandler() override { return this; }
  platform::engine::RequestHandler* GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                                const platform::engine::ProcessMessage& message) override;

  // ---- context menu ----
  void OnBeforeContextMenu(std::shared_ptr<platform::engine::Browser> browser,
                           std::shared_ptr<platform::engine::Frame> frame,
                           const platform::engine::ContextMenuParams& params,
                           platform::engine::ContextMenuModel& model) override;
  bool OnContextMenuCommand(std::shared_ptr<platform::engine::Browser> browser,
                            std::shared_ptr<platform::engine::Frame> frame,
                            const platform::engine::ContextMenuParams& params, int command_id,
                            std::uint32_t event_flags) override;

  // ---- download ----
  void OnBeforeDownload(std::shared_ptr<platform::engine::Browser> browser, const std::string& url,
                        const std::string& suggested_name) override;

  // ---- drag ----
  bool OnDragEnter(std::shared_ptr<platform::engine::Browser> browser, const platform::engine::DragData& data,
                   std::uint32_t mask) override;

  // ---- geolocation ----
  bool OnRequestGeolocationPermission(std::shared_ptr<platform::engine::Browser> browser,
                                      const std::string& requesting_url, int request_id,
                                      std::shared_ptr<platform::engine::PermissionCallback> callback) override;

  // ---- keyboard ----
  bool OnPreKeyEvent(std::shared_ptr<platform::engine::Browser> browser, const platform::engine::KeyEvent& event,
                     bool& is_keyboard_shortcut) override;

  // ---- life span ----
  bool OnBeforePopup(std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
                     const std::string& target_url, const std::string& target_frame_name) override;
  void OnAfterCreated(std::shared_ptr<platform::engine::Browser> browser) override;
  bool DoClose(std::shared_ptr<platform::engine::Browser> browser) override;
  void OnBeforeClose(std::shared_ptr<platform::engine::Browser> browser) override;
  // ---- LoadHandler ----
  // A main frame that loaded is reported to ClientHandlerServices (a new
  // version of the program counts its start page loading as working).
  void OnLoadEnd(std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
                 int http_status_code) override;

  // ---- request ----
  bool OnMainFrameDocument(std::shared_ptr<platform::engine::Browser> browser, const std::string& url) override;
  std::shared_ptr<platform::engine::ResourceHandler> GetResourceHandler(
      std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
      const platform::engine::Request& request) override;
  void OnResourceRedirect(std::shared_ptr<platform::engine::Browser> browser,
                          std::shared_ptr<platform::engine::Frame> frame, const std::string& old_url,
                          std::string& new_url) override;
  bool OnQuotaRequest(std::shared_ptr<platform::engine::Browser> browser, const std::string& origin_url,
                      std::int64_t new_size_bytes,
                      std::shared_ptr<platform::engine::PermissionCallback> callback) override;
  void OnProtocolExecution(std::shared_ptr<platform::engine::Browser> browser, const std::string& url,
                           bool& allow_os_execution) override;
  void OnRenderProcessTerminated(std::shared_ptr<platform::engine::Browser> browser,
                                 platform::engine::TerminationStatus status) override;

  // ---- state (any thread) ----
  int GetMainBrowserId() const;
  std::vector<std::shared_ptr<platform::engine::Browser>> GetPopupBrowsers() const;
  // The main browser's window announced its close.
  bool IsClosing() const;
  // The picture of the last Control+V conversion (null when none).
  std::shared_ptr<ClipboardBitmap> GetPasteBitmap() const;

  // Browsers created and not yet closed, over all handlers of the process.
  static int LiveBrowserCount();

  // The method name of a data-service address: the text after the last
  // "/" when the address is exactly scheme "http" and host "syncdata"
  // (no port); empty for every other address.
  static std::string DataServiceMethod(const std::string& url);
  // Whether a key event's held modifiers are exactly Control (lock states
  // and mouse buttons do not count).
  static bool IsControlOnly(std::uint32_t modifiers);

  // The crash notice shows once per process; tests put it back.
  static void ResetCrashNoticeForTesting();

 private:
  void OpenDevTools(const std::shared_ptr<platform::engine::Browser>& browser);
  void ConvertClipboardBitmap();
  static void OnCrashBoxAnswer(std::int32_t button);

  const std::unique_ptr<PageBridge> bridge_;

  // Read on every command and from other threads; a lock buys nothing here.
  std::atomic<HWND> hwnd_{nullptr};

  mutable std::mutex mutex_;  // the handler's lock: the fields below
  std::shared_ptr<platform::engine::Browser> main_browser_;
  int main_browser_id_ = 0;
  std::vector<std::shared_ptr<platform::engine::Browser>> popup_browsers_;
  bool closing_ = false;
  std::shared_ptr<ClipboardBitmap> paste_bitmap_;

  // Serialises page messages and bridge requests; re-entrant because a
  // message may close this handler's own browser or raise a nested one.
  std::recursive_mutex dispatch_mutex_;
};
