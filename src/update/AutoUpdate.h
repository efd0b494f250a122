#pragma once
// The update engine: reads the configuration, asks the update server for
// its version description, downloads a newer package with its detached
// signature into the user's own data folder, checks the signature, and
// hands a checked package to the updater program, which installs it once
// this process has gone. It also restarts the client through the updater
// and remembers the one version the user chose to ignore.
//
// Files: "cfgfn.txt", "resver.txt", "autoupdate.txt" (in the data folder
// for a system-wide installation) and the updater in the program folder;
// "PassVer.txt" and "Update/" (version description, packages, signatures)
// in the data folder, which is this user's alone (the
// program folder may be shared or read-only, and a file that someone else
// could write must never reach the updater).
// The current web version is the one the client serves (WebContentFolder:
// the program folder's, or the user's own newer copy). On a system-wide
// installation a web package goes to the user's web folder; a program
// package is for the system's package manager.
//
// Threads: the caller's (UI) thread, the delay thread of
// StartUpdateThread and the one download thread. The delay thread waits on
// the given clock, so the sim backend's virtual clock drives the periodic
// passes; with a virtual clock, route its advance listener to
// WakeDelayThread. Stop ends both cooperatively; nothing is ever killed.
// The hook OnMessage runs on whichever of them reports.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "update/UpdateConfig.h"
#include "update/VersionInfo.h"

namespace platform {
class Clock;
}
class UpdateDownloader;
struct UpdaterRequest;
struct DownloadOutcome;

struct UpdatePaths {
  std::filesystem::path executable;      // the client, restarted by the updater
  std::filesystem::path program_folder;  // configuration, web version, updater, log
  std::filesystem::path data_folder;     // ignore list, downloads (user-only)
  // Web updates of a system-wide installation (user-only); empty: none.
  std::filesystem::path user_web_folder = {};
};

enum UpdateState : int {
  kUpdateIdle = 0,
  kUpdateConfigRead = 2,
  kUpdateVersionInfoRead = 3,
  UpdateState_Downloading = 7,
  UpdateState_Downloaded = 8,
  kUpdateFailed = 9,
  kUpdateDownloadStopped = 10,
  kUpdateAppHandedOver = 11,
  kUpdateWebHandedOver = 12,
  kUpdateDone = 13,
};

enum class PackageKind { kApplication, kWeb };

// Hook commands (OnMessage).
enum UpdateCommand : int {
  UpdateCommand_PackageReady = 0,
  UpdateCommand_HandedOver = 1,
  UpdateCommand_Progress = 2,
  UpdateCommand_DonwloadFinished = 3,
  UpdateCommand_DownloadFailed = 4,
};

class AutoUpdate {
 public:
  static constexpr const char* kCurrentAppVersion = "20161113";
  static constexpr const char* kWebVersionFileName = "resver.txt";
  static constexpr const char* kIgnoreFileName = "PassVer.txt";
  static constexpr const char* kLogFileName = "autoupdate.txt";
  static constexpr const char* kDownloadFolderName = "Update";
  // Shipped by the system package: its program folder is the package
  // manager's even for a user (root) who could write into it.
  static constexpr const char* kPackageMarkerFileName = "installed-by-package.txt";

  explicit AutoUpdate(platform::Clock& clock);
  virtual ~AutoUpdate();
  AutoUpdate(const AutoUpdate&) = delete;
  AutoUpdate& operator=(const AutoUpdate&) = delete;

  void Init(const UpdatePaths& paths);
  void SetCurrentAppVersion(const std::string& version);
  // The client process the updater waits for; this process by default.
  void SetClientPid(pid_t pid) { client_pid_ = pid; }

  bool InitUdpDetail(bool local_only);
  // 0 nothing newer, 1 newer and not (yet) downloaded, 2 newer and checked.
  int IsNeedUpdate();
  // The last IsNeedUpdate could not get the version description, so its 0
  // means "unknown", not "nothing newer".
  bool LastCheckFailed() const { return last_check_failed_.load(); }
  // The last InitUdpDetail found no "cfgfn.txt", or one without "BaseURL".
  bool NotConfigured() const { return not_configured_.load(); }
  // Why the last package check refused a correctly signed package (its
  // manifest names another kind or a version that is not newer); empty
  // when none was refused that way.
  std::string LastRefusal() const;
  // 1 when a checked package is present, else starts its download: 0.
  int DownloadPacket();
  virtual void Run();
  bool Setup();
  // True when a package from an earlier run was handed to the updater: the
  // process must end at once with exit code 0.
  bool SetupLocalFile();
  void Respond();
  // Finishes or undoes an install cut short, at start-up (see
  // InstallJournal). True when the program folder was rolled back to the
  // previous version, which must now be started instead of this process.
  bool RecoverInstall();
  // This version works (its start page has loaded): the previous version
  // kept for a rollback is deleted. True when an install was confirmed.
  bool ConfirmHealth();
  // The reason the last install failed, once (the person is then told);
  // empty when there is nothing new to tell.
  std::string TakeInstallFailure();
  void Stop();
  void StartUpdateThread();
  bool ReloadExe();
  bool DoUpdate_Ex(const std::filesystem::path& package, PackageKind kind = PackageKind::kApplication);
  bool RunCmd(const std::vector<std::string>& argv);

  // True when the program folder is not this user's to change (a
  // system-wide installation): owned by someone else or not writable.
  static bool IsSystemInstall(const std::filesystem::path& program_folder);

  std::string Description() const;
  void SetWorkspace(const std::string& workspace);
  void SetInteractive(bool interactive) { interactive_ = interactive; }
  int State() const { return state_.load(); }
  std::int64_t LastDownloadSize() const { return last_download_size_.load(); }
  // Wakes the delay thread so that it re-reads the clock.
  void WakeDelayThread();
  // The clock time of the next periodic pass; nullopt while none is due.
  std::optional<std::int64_t> NextPassAtMs() const;
  std::filesystem::path PackagePath(PackageKind kind) const;

 protected:
  virtual void OnMessage(int command, std::int32_t value, const void* pointer);
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  bool LogEnabled() const { return log_enabled_.load(); }
  // Cancels downloads and joins the download thread; call from the most
  // derived destructor so that no hook reaches a half-destroyed object.
  void Shutdown();
  // The newer package not ignored: the application's first, else the web
  // package's; nullopt when neither is newer.
  std::optional<PackageKind> DuePackage() const;
  // The same, decided afresh; `periodic` passes over ignored versions and
  // versions whose install failed.
  std::optional<PackageKind> ComputeDuePackage(bool periodic) const;
  const UpdatePaths& Paths() const { return paths_; }

 private:
  void LogAlways(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  std::string IgnoredVersion() const;
  bool CheckPackage(PackageKind kind);
  bool DownloadVersionInfo(const std::string& url, const std::filesystem::path& path);
  void DownloadFinished(const DownloadOutcome& outcome);
  void DownloadFail();
  void DelayThreadMain(std::int64_t first_deadline_ms);
  int NextDelaySeconds();
  std::filesystem::path DownloadFolder() const;
  std::vector<std::filesystem::path> InstallTargets() const;
  void FillBinding(UpdaterRequest& request, PackageKind kind) const;
  static const char* KindName(PackageKind kind);
  std::filesystem::path LogFolder() const;
  bool Downloading() const;

  platform::Clock& clock_;
  UpdatePaths paths_;
  std::string current_app_version_ = kCurrentAppVersion;
  std::string current_web_version_;
  pid_t client_pid_;

  mutable std::mutex detail_mutex_;  // config_, info_ and current_web_version_
  UpdateConfig config_;
  VersionInfo info_;
  std::filesystem::path version_info_local_;

  std::atomic<int> state_{kUpdateIdle};
  std::atomic<bool> stop_{false};
  std::atomic<bool> last_check_failed_{false};
  std::atomic<bool> not_configured_{false};
  // Set while a periodic pass runs: only it passes over ignored versions.
  std::atomic<bool> periodic_pass_{false};
  std::string last_refusal_;             // under detail_mutex_
  bool offer_known_ = false;             // under detail_mutex_
  std::optional<PackageKind> offered_;   // under detail_mutex_
  std::string pending_install_failure_;  // under detail_mutex_
  // Set by Stop, cleared only by StartUpdateThread: a check that a running
  // pass starts must not undo a stop that came while it ran.
  std::mutex stop_mutex_;
  bool stopped_for_good_ = false;
  std::atomic<bool> log_enabled_{false};
  std::atomic<bool> interactive_{false};
  std::atomic<std::int64_t> last_download_size_{0};

  std::mutex download_packet_mutex_;
  std::mutex download_file_mutex_;
  mutable std::mutex workspace_mutex_;
  std::string workspace_;

  std::unique_ptr<UpdateDownloader> downloader_;

  mutable std::mutex delay_mutex_;
  std::condition_variable delay_wake_;
  std::thread delay_thread_;
  std::optional<std::int64_t> next_pass_at_ms_;
  unsigned random_state_ = 0;
};
