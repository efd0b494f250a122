#pragma once
// The platform manager: a hidden pop-up window of the browser process with
// the native services around it, the signed-in user's record and database,
// and the orderly quit.
//
// The orderly quit (RequestQuit) is the only way the program ends on
// purpose:
//   1. nothing happens while a quit is under way or before the manager's
//      window exists (or after it is gone);
//   2. uploads still running: the user is asked in the toolkit's plain
//      notice box, over the "chatDialog" window (else the main panel),
//      whether to cancel them; the quit waits for the answer: a yes
//      cancels every upload and the quit goes on, a no drops the quit and
//      the uploads run on (a further request meanwhile only brings the
//      question forward);
//   3. a browser window or a native window disabled by a modal window is
//      restored and activated instead, and the request ends there;
//   4. the quit is under way for good: the native windows are destroyed,
//      the account database is closed and the quit timer (300, every
//      100 ms) starts;
//   5. on a tick while a native window still exists nothing happens; then
//      the timer stops, every registered browser window is posted WM_CLOSE
//      with wParam 100 and the registry emptied at once, the registry's
//      own window is posted WM_CLOSE, with the restart flag set "In
//      ReloadExe" is logged and the updater restarts the program, and last
//      the manager's window is posted WM_CLOSE.
// When the last browser has closed, the engine's loop returns and the
// browser process tears itself down.
//
// Thread rules: the window, the quit, the components and the restart flag
// on the user-interface thread. The login record, the account and user ids
// and the database holder are guarded by a lock and may be read and
// replaced from any thread (the data service runs on the engine's
// input-output thread).
// Lifetime: process-wide singleton created on first use, living until
// process exit; the collaborators installed into it must live until the
// tear-down clears them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/LoginRecord.h"
#include "transfer/DownloadTool.h"
#include "native/NativeComponent.h"
#include "update/UpdaterHolder.h"
#include "transfer/UploadActivity.h"
#include "platform/WindowTypes.h"
#include "platform/desktop/Messages.h"

class CUserDatabase;

class CPlatformMgr {
 public:
  static constexpr const char* kWindowClass = "CPlatformMgr";
  static constexpr UINT_PTR kQuitTimerId = 300;
  // RequestQuit from another thread, handed to the window's thread.
  static constexpr UINT kRequestQuitMessage = WM_USER + 300;
  // The quit going on after a "yes" to the running-uploads question.
  static constexpr UINT kResumeQuitMessage = WM_USER + 301;
  static constexpr UINT kQuitTimerPeriodMs = 100;
  static constexpr WPARAM kProgramClose = 100;
  static constexpr std::int32_t kYesNoBox = 0x4;
  static constexpr std::int32_t kAnswerOk = 1;
  static constexpr std::int32_t kAnswerYes = 6;

  static CPlatformMgr& Instance();

  // ---- window and start-up ----
  // Creates the hidden window unless it exists. The first window of the
  // process also initialises the manager and prepares the native
  // components (preload_library). True when the window exists afterwards.
  bool CreatePlatformWindow();
  // The hidden window, or null.
  HWND GetPlatformWnd() const;
  // Prepares the native components in registration order, then the
  // modal-window manager's window. Reports an assertion and does nothing
  // while the manager's window does not exist.
  void preload_library();

  // ---- collaborators (install before CreatePlatformWindow) ----
  // Null puts "no upload ever runs" back.
  void SetUploadActivity(std::shared_ptr<UploadActivity> uploads);
  void AddNativeComponent(std::shared_ptr<NativeComponent> component);
  // Null puts "no download tool" back (offers are dropped).
  void SetDownloadTool(std::shared_ptr<DownloadTool> downloads);
  DownloadTool& Downloads() const { return *downloads_; }
  // Not owned; null while there is none (the restart then only logs).
  void SetUpdater(UpdaterHolder* updater);

  // ---- the orderly quit ----
  void RequestQuit();
  bool IsQuitting() const { return quitting_; }
  // The next quit ends with the updater's restart of the program.
  void SetRestartFlag() { restart_ = true; }
  // RequestQuit, and when that quit goes ahead, the updater's restart at
  // its end (switching the account). A quit that is refused or dropped
  // forgets the restart.
  void RequestQuitAndRestart();
  bool RestartFlag() const { return restart_; }
  // The modal guard: restores and activates the first browser window or
  // native window that a modal window has disabled; true when it did.
  bool RestoreBlockedWindow();
  // Destroys every native component's windows (in registration order).
  void DestroyNativeWindows();

  // ---- the signed-in user (any thread) ----
  void SetLoginRecord(const LoginRecord& record);
  LoginRecord GetLoginRecord() const;
  void SetAccountId(const std::string& account_id);
  std::string AccountId() const;
  void SetUserId(const std::string& user_id);
  std::string UserId() const;
  // The workspace the pages are in (empty until a page names one); each
  // new one is also handed to the updater, whose version checks ask for it
  // (call on the user-interface thread, read from any).
  void SetCurrentWorkspace(const std::string& workspace);
  std::string CurrentWorkspace() const;
  // The account's open database (null before sign-in).
  void SetUserDatabase(std::shared_ptr<CUserDatabase> database);
  std::shared_ptr<CUserDatabase> UserDatabase() const;

  // Back to a fresh manager on the current desktop: no window, no
  // components, no quit, no user. For tests, which run many desktops in one
  // process.
  void ResetForTesting();

 private:
  CPlatformMgr();
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void Initialise();
  // True when the question is open (the quit then waits for its answer).
  bool AskAboutRunningUploads();
  // The quit from the modal guard on (steps 3 to 5).
  void ContinueQuit();
  bool AnyNativeWindowLeft() const;
  void OnQuitTimer();

  HWND hwnd_ = nullptr;
  bool initialised_ = false;
  bool quitting_ = false;
  bool upload_question_open_ = false;
  bool restart_ = false;
  bool restart_after_this_quit_ = false;
  std::shared_ptr<UploadActivity> uploads_;
  std::shared_ptr<DownloadTool> downloads_ = std::make_shared<DownloadTool>();
  std::vector<std::shared_ptr<NativeComponent>> components_;
  UpdaterHolder* updater_ = nullptr;

  mutable std::mutex user_mutex_;  // guards the fields below
  LoginRecord login_record_;
  std::string account_id_;
  std::string user_id_;
  std::string workspace_;
  std::shared_ptr<CUserDatabase> database_;
};
