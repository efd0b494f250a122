#pragma once
// The process's update engine: AutoUpdate plus the notification hook and
// the start-up glue. The hook turns the engine's commands into UpdateNotice
// records for one sink, the seam where the update window and the tray
// attach (message 1325 to the tray for a ready package, 1124 progress to
// the update window, the check-failure and download-failure texts).
// As the process's UpdaterHolder it installs a package left by an earlier
// run, starts the periodic checks, restarts the client and keeps the
// workspace the checks ask about.
// Thread rules: created and destroyed on the main thread; the sink runs on
// whichever engine thread reports (UI, delay or download thread).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "update/UpdaterHolder.h"
#include "update/AutoUpdate.h"

// Besides the engine's hook commands 0 to 4, the sink receives the result
// of a requested check (value 0 current, 1 newer version, 2 newer version
// with a checked package, kCheckResultFailed when the version description
// could not be had: no configuration, no answer, or one that does not read).
inline constexpr int kUpdateNoticeCheckResult = 100;
inline constexpr int kCheckResultFailed = -1;
// No update server is configured: no "cfgfn.txt", or one without "BaseURL".
inline constexpr int kCheckResultNotConfigured = -2;
// A program update the engine will not take on (the text says why).
inline constexpr int kUpdateNoticeRefused = 101;
// The last install did not go ahead (the text says why); reported once, at
// the start after it, to the update window.
inline constexpr int kUpdateNoticeInstallFailed = 102;

struct UpdateNotice {
  int command = 0;
  std::int32_t value = 0;
  std::int64_t received_bytes = 0;  // progress
  bool check_failed = false;        // download ended with a refused package
  const char* text = nullptr;       // what the update window shows, if anything
  std::string detail;               // a text made at run time (refusals, failures)
};

class AutoUpdateEx : public AutoUpdate, public UpdaterHolder {
 public:
  static constexpr std::int32_t kProgressMinimumBytes = 10240;
  static constexpr const char* kCheckFailedText = "MD5校验失败！";
  static constexpr const char* kDownloadFailedText = "下载通信失败！";
  // A system-wide installation belongs to the system's package manager:
  // its program folder is not this user's, so program packages are never
  // fetched or handed over for it.
  static constexpr const char* kSystemInstallText = "程序由系统安装，请通过系统的软件包管理器更新。";
  // The package went to the updater, but the client could not close yet (a
  // question or a modal window holds it): the updater waits for it.
  static constexpr const char* kHandOverHeldText =
      "更新已交给安装程序，请先处理打开的对话框，Veltrion退出后即安装更新。";

  AutoUpdateEx(platform::Clock& clock, const UpdatePaths& paths);
  ~AutoUpdateEx() override;

  // The engine of this process: the real clock, the program folder, and
  // "update" (mode 0700) in the per-user folder.
  static std::unique_ptr<AutoUpdateEx> ForThisProcess();

  void SetNoticeSink(std::function<void(const UpdateNotice&)> sink);

  // What the pages, the update window and the about window ask for.
  // automatic: the periodic checks; else one check at once on a thread of
  // its own, reported as kUpdateNoticeCheckResult (quietly: only an open
  // about window shows it). A request while such a
  // check runs is answered by that check's result; one while a periodic
  // pass checks waits for the pass to end and then checks.
  bool CheckForUpdates(bool automatic) override;
  // Starts the one-shot check (the about window's).
  void CheckOnce();
  // The user wants the offered package: interactive from now on. A program
  // package of a system-wide installation is refused (kUpdateNoticeRefused).
  bool DownloadOfferedUpdate() override;
  // The install button: hand the package over, then no longer interactive.
  // False (and the reason in LastActionRefusal) when no checked package is
  // there to install or the hand-over failed.
  bool InstallUpdatePackage() override;
  // The user ignores the version on offer. False (with the reason) when no
  // newer version is on offer.
  bool IgnoreUpdatePackage() override;
  std::string LastActionRefusal() const override;
  // The start page has loaded: a new version confirms its health.
  void ConfirmHealth() override { AutoUpdate::ConfirmHealth(); }
  // The size of the downloaded package that is due; 0 when there is none.
  std::int64_t DuePackageBytes() const;

  // UpdaterHolder
  bool SetupLocalFile() override;
  void StartUpdateThread() override;
  void ReloadExe() override;
  void SetCurrWorkspace(const std::string& workspace) override;

  // One periodic pass, never at the same time as a requested check.
  void Run() override;

 protected:
  void OnMessage(int command, std::int32_t value, const void* pointer) override;

 private:
  // True (and the refusal reported) when the due package is the program's
  // and the program folder belongs to the system.
  bool RefuseProgramUpdate();
  void Notify(const UpdateNotice& notice);

  std::mutex check_mutex_;
  std::thread check_thread_;
  bool check_running_ = false;  // under check_mutex_
  // One check at a time: two at once would share the engine's state, and
  // one would see the other's version-description download as a package
  // download. A requested check goes before the next periodic pass, which
  // may be due at once after a long pass.
  void BeginCheck(bool requested);
  void EndCheck();
  std::mutex pass_mutex_;
  std::condition_variable pass_free_;
  bool check_busy_ = false;    // under pass_mutex_
  int requested_waiting_ = 0;  // under pass_mutex_
  std::mutex sink_mutex_;
  std::function<void(const UpdateNotice&)> sink_;
  mutable std::mutex action_mutex_;
  std::string last_action_refusal_;  // under action_mutex_
  void RefuseAction(const std::string& why);
};
