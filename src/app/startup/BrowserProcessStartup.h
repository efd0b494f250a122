#pragma once
// The browser process from its login data to its exit code:
//
//   start-up   login data (the first argument, unchanged) → single instance
//              (a later start tells the running one and ends with 1) →
//              waiting package (a package downloaded by an earlier run goes
//              to the updater and the process ends with 0; only the one
//              instance may do this, never a start that defers to a
//              running client the updater would then replace under it) →
//              desktop → working folder (the program folder's parent) →
//              native toolkit → sync event → engine with its settings →
//              "kvfs" archive → platform manager's window (which prepares
//              the native components) → window registry → start window →
//              update thread
//   loop       the engine's loop, until the last browser has closed (the
//              orderly quit of CPlatformMgr closes them)
//   tear-down  close the sync event → shut the engine down → release the
//              meeting instance → destroy the updater → take the desktop
//              down → release the single-instance mutex; exit code 0
//
// A step that fails is logged and skipped, except three without which the
// process could do nothing but sit invisibly on the single-instance lock:
// the desktop, the engine and the start window. Their failure tears down
// what was built and ends the process with kExitStartFailed.
//
// Thread rules: the process's main thread, which becomes the
// user-interface thread. One object per process.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/ClientApp.h"
#include "app/startup/InstanceWindow.h"
#include "app/startup/StartupCommandTargets.h"
#include "app/startup/PlatformBackend.h"
#include "app/startup/PlatformClientHandlerServices.h"
#include "app/startup/PlatformWindowServices.h"
#include "app/startup/SingleInstance.h"
#include "app/startup/StartupParts.h"

namespace platform {
class NamedEvent;
}

class BrowserProcessStartup {
 public:
  static constexpr int kExitOk = 0;
  static constexpr int kExitSecondInstance = 1;
  static constexpr int kExitStartFailed = 2;

  enum class StartOutcome { kRunning, kSecondInstance, kPackageHandedOver, kFailed };
  // Told the name of each step as it begins (logging, tests).
  using StepObserver = std::function<void(const std::string& step)>;

  // `english`: the language flag read in the process's first steps.
  BrowserProcessStartup(PlatformBackend& backend, StartupParts parts, std::shared_ptr<ClientApp> app,
                        std::unique_ptr<UpdaterHolder> updater, bool english);
  // Tears down whatever is still up.
  ~BrowserProcessStartup();
  BrowserProcessStartup(const BrowserProcessStartup&) = delete;
  BrowserProcessStartup& operator=(const BrowserProcessStartup&) = delete;

  void SetStepObserver(StepObserver observer) { observer_ = std::move(observer); }

  // Start-up up to the update thread. `arguments` are the command line's
  // arguments after the program name.
  StartOutcome Start(const platform::engine::CommandLine& command_line, const std::vector<std::string>& arguments);
  // The engine's loop.
  void RunMessageLoop();
  // The tear-down; answers kExitOk. Safe to call more than once.
  int TearDown();

  // Everything: the process's exit code.
  int Run(const platform::engine::CommandLine& command_line, const std::vector<std::string>& arguments);

  // The browser process's working folder: the parent of the program folder,
  // however the program folder was written ("/opt/v/", "/opt/v/.").
  static std::filesystem::path WorkingFolderFor(const std::filesystem::path& program_folder);

  // Null before the engine step and after the tear-down.
  platform::engine::Engine* engine() const { return engine_.get(); }
  ClientApp& app() { return *app_; }
  InstanceWindow& instance_window() { return *instance_window_; }

 private:
  void Step(const char* name);
  bool StartEngine(const platform::engine::CommandLine& command_line);
  // Loads the upload library from the program folder and points the
  // upload manager at the configured server and at the pages.
  void StartUploadManager();
  void InstallBrowserSideServices();
  void RemoveBrowserSideServices();

  PlatformBackend& backend_;
  StartupParts parts_;
  std::shared_ptr<ClientApp> app_;
  std::unique_ptr<UpdaterHolder> updater_;
  bool english_;
  StepObserver observer_;

  SingleInstance single_instance_;
  bool desktop_up_ = false;
  bool services_installed_ = false;
  std::unique_ptr<platform::NamedEvent> sync_event_;  // the browser-side handle
  std::unique_ptr<platform::engine::Engine> engine_;
  std::shared_ptr<InstanceWindow> instance_window_;
  PlatformWindowServices window_services_;
  PlatformClientHandlerServices handler_services_;
  std::unique_ptr<StartupCommandTargets> command_targets_;
};
