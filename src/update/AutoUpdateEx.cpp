/*
 * Adapts the AutoUpdate engine to this process: it turns the engine's hook commands into
 * UpdateNotice records for the one sink, runs a requested check on a thread of its own, and keeps
 * checks from overlapping with periodic passes. BeginCheck and EndCheck bracket every check and
 * every pass through pass_mutex_ and pass_free_. A requested check counts itself in
 * requested_waiting_, so a periodic pass that is also waiting lets it go first. The user actions
 * (download, install, ignore) keep the reason for their last refusal under action_mutex_.
 */
#include "update/AutoUpdateEx.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/UserFolders.h"
#include "platform/desktop/MonotonicClock.h"
#include "platform/os/Paths.h"
#include "webfs/WebContentFolder.h"

AutoUpdateEx::AutoUpdateEx(platform::Clock& clock, const UpdatePaths& paths) : AutoUpdate(clock) { Init(paths); }

AutoUpdateEx::~AutoUpdateEx() {
  // Stop comes first so that a running pass or check ends on its own. The check thread is joined
  // next, and Shutdown joins the download thread after that.
  Stop();
  std::thread check;
  {
    // Joined outside the lock, which the check takes as it ends.
    std::lock_guard<std::mutex> lock(check_mutex_);
    check = std::move(check_thread_);
  }
  if (check.joinable()) check.join();
  // Shutdown is called from this most derived destructor, so OnMessage still reaches AutoUpdateEx
  // while downloads wind down.
  Shutdown();
}

bool AutoUpdateEx::CheckForUpdates(bool automatic) {
  // A page's check runs quietly: its result reaches an about window only
  // when the person has one open.
  if (automatic) {
    StartUpdateThread();
  } else {
    CheckOnce();
  }
  // True on both paths; the outcome of the check arrives later through the sink.
  return true;
}

void AutoUpdateEx::CheckOnce() {
  std::lock_guard<std::mutex> lock(check_mutex_);
  // The running check reports after this: its result answers this request.
  if (check_running_) return;
  // A finished earlier thread has to be joined before check_thread_ is assigned again, because
  // assigning over a joinable std::thread terminates the process.
  if (check_thread_.joinable()) check_thread_.join();
  check_running_ = true;
  check_thread_ = std::thread([this] {
    // Waits while a periodic pass holds the engine; as a requested check it goes ahead of any
    // periodic pass that is also waiting.
    BeginCheck(true);
    // IsNeedUpdate gives 0, 1 or 2. A 0 becomes -2 when NotConfigured is set, which is tested
    // first, or -1 when LastCheckFailed is set. For example, a server that did not answer is
    // reported as -1, not as "current".
    int result = IsNeedUpdate();
    // A check that never reached the server must not tell the person the
    // program is current.
    if (result == 0 && NotConfigured())
      result = kCheckResultNotConfigured;
    else if (result == 0 && LastCheckFailed())
      result = kCheckResultFailed;
    // The engine is released before the sink runs, so a waiting periodic pass can start while the
    // report is handled.
    EndCheck();
    Log("OnRespond CheckRst: %d", result);
    {
      // Before the report: a request that still finds this check running
      // is then sure to be answered by it.
      std::lock_guard<std::mutex> guard(check_mutex_);
      check_running_ = false;
    }
    UpdateNotice notice;
    notice.command = kUpdateNoticeCheckResult;
    notice.value = result;
    Notify(notice);
  });
}

void AutoUpdateEx::Run() {
  // Passes with requested false, so this periodic pass also waits while any requested check is
  // queued.
  BeginCheck(false);
  AutoUpdate::Run();
  EndCheck();
}

void AutoUpdateEx::BeginCheck(bool requested) {
  std::unique_lock<std::mutex> lock(pass_mutex_);
  if (requested) ++requested_waiting_;
  // Example: with requested_waiting_ at 1, a periodic pass stays blocked even after check_busy_
  // clears, while the requested check goes through.
  pass_free_.wait(lock, [&] { return !check_busy_ && (requested || requested_waiting_ == 0); });
  if (requested) --requested_waiting_;
  check_busy_ = true;
}

void AutoUpdateEx::EndCheck() {
  {
    std::lock_guard<std::mutex> lock(pass_mutex_);
    check_busy_ = false;
  }
  // notify_all is used because the waiters test different predicates. A single woken periodic pass
  // could go back to sleep while a requested check stayed blocked.
  pass_free_.notify_all();
}

bool AutoUpdateEx::RefuseProgramUpdate() {
  // False when nothing is due or the due package is the web package, so only program packages on a
  // system-wide installation are refused.
  if (DuePackage() != PackageKind::kApplication || !IsSystemInstall(Paths().program_folder)) return false;
  Log("program update refused: system-wide installation");
  UpdateNotice notice;
  notice.command = kUpdateNoticeRefused;
  notice.text = kSystemInstallText;
  Notify(notice);
  return true;
}

bool AutoUpdateEx::DownloadOfferedUpdate() {
  // A refusal still returns true, because it has already been reported to the sink as
  // kUpdateNoticeRefused.
  if (RefuseProgramUpdate()) return true;
  SetInteractive(true);
  // The result of DownloadPacket (1 when a checked package is already present) is not passed on.
  DownloadPacket();
  return true;
}

void AutoUpdateEx::RefuseAction(const std::string& why) {
  Log("%s", why.c_str());
  std::lock_guard<std::mutex> lock(action_mutex_);
  last_action_refusal_ = why;
}

std::string AutoUpdateEx::LastActionRefusal() const {
  std::lock_guard<std::mutex> lock(action_mutex_);
  return last_action_refusal_;
}

bool AutoUpdateEx::InstallUpdatePackage() {
  bool handed_over = false;
  // Tested in order: a checked package is present, there is no system-wide refusal, and Setup
  // succeeds. The first test that fails gives the reason kept in LastActionRefusal.
  if (State() != UpdateState_Downloaded) {
    RefuseAction("no downloaded update to install");
  } else if (RefuseProgramUpdate()) {
    RefuseAction(kSystemInstallText);
  } else if (!Setup()) {
    RefuseAction("the update could not be handed to the updater");
  } else {
    handed_over = true;
  }
  // Cleared whether or not the hand-over happened.
  SetInteractive(false);
  return handed_over;
}

bool AutoUpdateEx::IgnoreUpdatePackage() {
  Log("OnRespond AskRst: %d", 0);
  // With no newer version due there is nothing for Respond to act on, so the refusal is recorded
  // instead.
  if (!DuePackage()) {
    RefuseAction("no newer version on offer to ignore");
    return false;
  }
  Respond();
  return true;
}

std::int64_t AutoUpdateEx::DuePackageBytes() const {
  const std::optional<PackageKind> due = DuePackage();
  if (!due) return 0;
  std::error_code error;
  // The error_code overload reports a missing or unreadable package without throwing, and it is
  // counted as 0 bytes.
  const std::uintmax_t bytes = std::filesystem::file_size(PackagePath(*due), error);
  return error ? 0 : static_cast<std::int64_t>(bytes);
}

void AutoUpdateEx::Notify(const UpdateNotice& notice) {
  // The sink runs under sink_mutex_, so reports from the UI, delay and download threads reach it
  // one at a time, and SetNoticeSink cannot replace it during a call.
  std::lock_guard<std::mutex> lock(sink_mutex_);
  if (sink_) sink_(notice);
}

std::unique_ptr<AutoUpdateEx> AutoUpdateEx::ForThisProcess() {
  // Static, because the engine holds a reference to its clock, which must outlive every engine
  // returned here.
  static platform::MonotonicClock clock;
  UpdatePaths paths;
  paths.executable = platform::ExecutablePath();
  paths.program_folder = platform::ProgramFolder();
  paths.data_folder = UserFolders::UserAppFolder() / "update";
  paths.user_web_folder = WebContentFolder::UserFolder();
  std::error_code ec;
  // A failure to create the folder is ignored here. The folder is then set to mode 0700, so only
  // this user can place files in it.
  std::filesystem::create_directories(paths.data_folder, ec);
  ::chmod(paths.data_folder.c_str(), 0700);
  return std::make_unique<AutoUpdateEx>(clock, paths);
}

void AutoUpdateEx::SetNoticeSink(std::function<void(const UpdateNotice&)> sink) {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  sink_ = std::move(sink);
}

bool AutoUpdateEx::SetupLocalFile() { return AutoUpdate::SetupLocalFile(); }

void AutoUpdateEx::StartUpdateThread() {
  // The end of start-up: the windows can show why the last install failed.
  const std::string failure = TakeInstallFailure();
  if (!failure.empty()) {
    UpdateNotice notice;
    notice.command = kUpdateNoticeInstallFailed;
    notice.detail = failure;
    Notify(notice);
  }
  AutoUpdate::StartUpdateThread();
}

void AutoUpdateEx::ReloadExe() {
  Log("In ReloadExe");
  AutoUpdate::ReloadExe();
}

void AutoUpdateEx::SetCurrWorkspace(const std::string& workspace) { SetWorkspace(workspace); }

void AutoUpdateEx::OnMessage(int command, std::int32_t value, const void* pointer) {
  UpdateNotice notice;
  notice.command = command;
  notice.value = value;
  if (command == UpdateCommand_Progress) {
    // For progress, the pointer carries the received byte count as int64; for the other commands
    // it points to an int. A progress report whose value is 10240 or less never reaches the sink.
    notice.received_bytes = pointer != nullptr ? *static_cast<const std::int64_t*>(pointer) : 0;
    if (value <= kProgressMinimumBytes) return;
  } else {
    const int pointed = pointer != nullptr ? *static_cast<const int*>(pointer) : 0;
    Log("AutoUpdateEx::OnMessage cmd: %d,lP: %d,pP: %d", command, value, pointed);
  }
  switch (command) {
    case UpdateCommand_PackageReady:
      // A ready-package command is not reported while LastDownloadSize is 0.
      if (LastDownloadSize() == 0) return;
      break;
    case UpdateCommand_DonwloadFinished:
      // A non-null pointer marks a package that failed its check. The notice carries the
      // check-failure text and any refusal reason.
      if (pointer != nullptr) {
        notice.check_failed = true;
        notice.text = kCheckFailedText;
        // A signed package of the wrong kind or an older version says so.
        notice.detail = LastRefusal();
      } else {
        Log("UpdateCommand_DonwloadFinished %d", value == 1 ? 1 : 0);
      }
      break;
    case UpdateCommand_DownloadFailed:
      // Value 1 gets no failure text.
      if (value != 1) notice.text = kDownloadFailedText;
      break;
    default: break;
  }
  Notify(notice);
  // A download the person asked for ends as a requested check would: a
  // checked package is ready, which the tray offers too.
  if (command == UpdateCommand_DonwloadFinished && pointer == nullptr && value == 1) {
    UpdateNotice ready;
    ready.command = kUpdateNoticeCheckResult;
    // 2 is the check result for a newer version with a checked package.
    ready.value = 2;
    Notify(ready);
  }
}
