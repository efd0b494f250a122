#include "app/startup/CPlatformMgr.h"

#include "browser/CCefWndMgr.h"
#include "browser/CModalWndManager.h"
#include "browser/ModalBoxHost.h"
#include "core/AssertReport.h"
#include "core/Log.h"
#include "core/SiblingFiles.h"
#include "app/startup/SigningLibrary.h"
#include "db/CUserDatabase.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/SharedLibrary.h"

namespace {

constexpr const char* kLogCategory = "MainLogic";

void RestoreAndActivate(HWND hwnd) {
  if (platform::IsIconic(hwnd)) platform::ShowWindow(hwnd, SW_RESTORE);
  // A disabled window cannot take the focus itself: raising it shows the
  // user the modal window that blocks it.
  platform::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  platform::SetForegroundWindow(hwnd);
}

}  // namespace

CPlatformMgr& CPlatformMgr::Instance() {
  static CPlatformMgr manager;
  return manager;
}

CPlatformMgr::CPlatformMgr() : uploads_(std::make_shared<UploadActivity>()) {}

// ---------------------------------------------------------------------------
// Window and start-up

bool CPlatformMgr::CreatePlatformWindow() {
  if (hwnd_ && platform::IsWindow(hwnd_)) return true;
  hwnd_ = platform::CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                   [this](HWND h, UINT m, WPARAM w, LPARAM l) { return HandleMessage(h, m, w, l); });
  if (!hwnd_) {
    LogToFile_Ex(kLogCategory, "the platform manager's window could not be created");
    return false;
  }
  if (!initialised_) {
    initialised_ = true;
    Initialise();
    preload_library();
  }
  return true;
}

HWND CPlatformMgr::GetPlatformWnd() const { return hwnd_ && platform::IsWindow(hwnd_) ? hwnd_ : nullptr; }

void CPlatformMgr::Initialise() {
  // Nothing of the signed-in user is known before sign-in.
  std::lock_guard lock(user_mutex_);
  login_record_ = LoginRecord{};
  account_id_.clear();
  user_id_.clear();
}

void CPlatformMgr::preload_library() {
  HWND platform_window = GetPlatformWnd();
  if (!platform_window) {
    ReportAssert("PlatformMgr", __LINE__, "CPlatformMgr::preload_library", "CPlatformMgr需要初始化。");
    return;
  }
  using Step = NativeComponent::PreloadStep;
  auto prepare = [&](Step step) {
    for (const auto& component : components_) {
      if (component->Step() == step) component->Prepare(platform_window);
    }
  };
  prepare(Step::kScreenshotWindow);
  // Before the components that sign requests or derive ids with it.
  SigningLibrary::Instance().Load();
  prepare(Step::kDownloadTool);
  prepare(Step::kHotKeys);
  prepare(Step::kPictureViewer);
  prepare(Step::kMessageBoxTemplate);
  prepare(Step::kMeetingManager);
  if (!CModalWndManager::Instance().Create())
    LogToFile_Ex(kLogCategory, "the modal-window manager's window could not be created");
  // The screenshot library is only probed here: loaded once and let go, so
  // that a broken one shows in the log at start rather than at the first
  // screenshot.
  std::string error;
  if (!platform::SharedLibrary::Open(SiblingFiles::PathOf(Sibling::kScreenshotLibrary), &error)) {
    LogToFile_Ex(kLogCategory, "screenshot library not available: %s", error.c_str());
  }
  prepare(Step::kAfterStartSteps);
}

LRESULT CPlatformMgr::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_TIMER:
      if (wparam == kQuitTimerId) {
        OnQuitTimer();
        return 0;
      }
      break;
    case kRequestQuitMessage: RequestQuit(); return 0;
    case kResumeQuitMessage: ContinueQuit(); return 0;
    case WM_NCDESTROY:
      if (hwnd == hwnd_) hwnd_ = nullptr;
      break;
    default: break;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Collaborators

void CPlatformMgr::SetUploadActivity(std::shared_ptr<UploadActivity> uploads) {
  uploads_ = uploads ? std::move(uploads) : std::make_shared<UploadActivity>();
}

void CPlatformMgr::SetDownloadTool(std::shared_ptr<DownloadTool> downloads) {
  downloads_ = downloads ? std::move(downloads) : std::make_shared<DownloadTool>();
}

void CPlatformMgr::AddNativeComponent(std::shared_ptr<NativeComponent> component) {
  if (component) components_.push_back(std::move(component));
}

void CPlatformMgr::SetUpdater(UpdaterHolder* updater) { updater_ = updater; }

// ---------------------------------------------------------------------------
// The orderly quit

void CPlatformMgr::RequestQuit() {
  const HWND platform_window = GetPlatformWnd();
  if (quitting_) return;
  if (!platform_window) {
    LogToFile_Ex(kLogCategory, "quit requested before the platform window exists: ignored");
    return;
  }
  // The quit changes windows and timers, which only their own thread may
  // do: asked from any other thread, it goes to that thread instead of
  // failing half-way without a trace.
  if (platform::GetWindowThread(platform_window) != std::this_thread::get_id()) {
    if (!platform::PostMessage(platform_window, kRequestQuitMessage, 0, 0))
      LogToFile_Ex(kLogCategory, "quit requested from another thread could not be handed over");
    return;
  }
  // The quit waits for the user's word about running uploads: going on at
  // once would meet the question's own disabled owner in the modal guard
  // and end there, and a "yes" would then stop the uploads without quitting.
  if (upload_question_open_) {
    RestoreBlockedWindow();  // brings the open question forward
    return;
  }
  if (uploads_->AnyUploadRunning() && AskAboutRunningUploads()) return;
  ContinueQuit();
}

void CPlatformMgr::RequestQuitAndRestart() {
  if (quitting_) return;  // a quit under way ends as it was asked
  restart_after_this_quit_ = true;
  RequestQuit();
  // Neither under way nor waiting for the uploads question: no quit came of it.
  if (!quitting_ && !upload_question_open_) restart_after_this_quit_ = false;
}

void CPlatformMgr::ContinueQuit() {
  if (quitting_ || !hwnd_) return;
  if (RestoreBlockedWindow()) {
    LogToFile_Ex(kLogCategory, "quit refused: a modal window is open");
    restart_after_this_quit_ = false;
    return;
  }
  quitting_ = true;
  LogToFile_Ex(kLogCategory, "quit under way");
  DestroyNativeWindows();
  if (std::shared_ptr<CUserDatabase> database = UserDatabase()) database->Close();
  if (!platform::SetTimer(hwnd_, kQuitTimerId, kQuitTimerPeriodMs))
    LogToFile_Ex(kLogCategory, "the quit timer could not be started");
}

bool CPlatformMgr::AskAboutRunningUploads() {
  MessageBoxRequest request;
  request.caption = UploadActivity::kQuestionCaption;
  request.message = UploadActivity::kQuestionText;
  request.type = kYesNoBox;
  // The manager outlives every box: it is a process-wide singleton.
  request.on_done = [this](const ASYNC_BOX_RETURN& answer) {
    upload_question_open_ = false;
    if (answer.button != kAnswerYes && answer.button != kAnswerOk) {
      LogToFile_Ex(kLogCategory, "quit dropped: the uploads go on");
      restart_after_this_quit_ = false;
      return;
    }
    uploads_->CancelAllUploads();
    // The box enables its owner again only as it goes: the quit resumes
    // from the manager's queue, after the box is gone.
    if (!hwnd_ || !platform::PostMessage(hwnd_, kResumeQuitMessage, 0, 0)) ContinueQuit();
  };
  // Over the chat window, where the uploads are, else over the main panel.
  HWND owner = CCefWndMgr::Instance().ChatDialogHandle();
  if (!owner) owner = CCefWndMgr::Instance().MainHandle();
  upload_question_open_ = ModalBoxHost::Current().ShowNoticeBox(owner, std::move(request));
  if (!upload_question_open_)
    LogToFile_Ex(kLogCategory, "the running-uploads question could not be shown: the quit goes on");
  return upload_question_open_;
}

bool CPlatformMgr::RestoreBlockedWindow() {
  if (CCefWndMgr::Instance().restore_blocked_window() == 0) return true;
  for (const auto& component : components_) {
    for (HWND hwnd : component->Windows()) {
      if (platform::IsWindow(hwnd) && !platform::IsWindowEnabled(hwnd)) {
        RestoreAndActivate(hwnd);
        return true;
      }
    }
  }
  return false;
}

void CPlatformMgr::DestroyNativeWindows() {
  for (const auto& component : components_) component->DestroyWindows();
}

bool CPlatformMgr::AnyNativeWindowLeft() const {
  for (const auto& component : components_)
    for (HWND hwnd : component->Windows())
      if (platform::IsWindow(hwnd)) return true;
  return false;
}

void CPlatformMgr::OnQuitTimer() {
  if (AnyNativeWindowLeft()) return;
  platform::KillTimer(hwnd_, kQuitTimerId);
  CCefWndMgr& registry = CCefWndMgr::Instance();
  if (!registry.Ids().empty()) registry.CloseAll();
  if (HWND registry_window = registry.get_cef_wnd_mgr_wnd()) platform::PostMessage(registry_window, WM_CLOSE, 0, 0);
  if (restart_ || restart_after_this_quit_) {
    LogToFile_Ex(kLogCategory, "In ReloadExe");
    if (updater_) updater_->ReloadExe();
  }
  platform::PostMessage(hwnd_, WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------
// The signed-in user

void CPlatformMgr::SetLoginRecord(const LoginRecord& record) {
  std::lock_guard lock(user_mutex_);
  login_record_ = record;
}

LoginRecord CPlatformMgr::GetLoginRecord() const {
  std::lock_guard lock(user_mutex_);
  return login_record_;
}

void CPlatformMgr::SetAccountId(const std::string& account_id) {
  std::lock_guard lock(user_mutex_);
  account_id_ = account_id;
}

std::string CPlatformMgr::AccountId() const {
  std::lock_guard lock(user_mutex_);
  return account_id_;
}

void CPlatformMgr::SetCurrentWorkspace(const std::string& workspace) {
  {
    std::lock_guard lock(user_mutex_);
    workspace_ = workspace;
  }
  if (updater_) updater_->SetCurrWorkspace(workspace);
}

std::string CPlatformMgr::CurrentWorkspace() const {
  std::lock_guard lock(user_mutex_);
  return workspace_;
}

void CPlatformMgr::SetUserId(const std::string& user_id) {
  std::lock_guard lock(user_mutex_);
  user_id_ = user_id;
}

std::string CPlatformMgr::UserId() const {
  std::lock_guard lock(user_mutex_);
  return user_id_;
}

void CPlatformMgr::SetUserDatabase(std::shared_ptr<CUserDatabase> database) {
  std::lock_guard lock(user_mutex_);
  database_ = std::move(database);
}

std::shared_ptr<CUserDatabase> CPlatformMgr::UserDatabase() const {
  std::lock_guard lock(user_mutex_);
  return database_;
}

void CPlatformMgr::ResetForTesting() {
  if (hwnd_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  initialised_ = false;
  quitting_ = false;
  upload_question_open_ = false;
  restart_ = false;
  restart_after_this_quit_ = false;
  uploads_ = std::make_shared<UploadActivity>();
  downloads_ = std::make_shared<DownloadTool>();
  components_.clear();
  updater_ = nullptr;
  std::lock_guard lock(user_mutex_);
  login_record_ = LoginRecord{};
  account_id_.clear();
  user_id_.clear();
  workspace_.clear();
  database_.reset();
}
