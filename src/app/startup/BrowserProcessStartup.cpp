#include "app/startup/BrowserProcessStartup.h"

#include "core/LogFolder.h"

#include <filesystem>
#include <system_error>

#include "bridge/SyncCallProtocol.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/browser/BrowserPageBridge.h"
#include "bridge/browser/CommandDispatcher.h"
#include "bridge/browser/StartWindow.h"
#include "browser/CCefWndMgr.h"
#include "browser/ClientHandler.h"
#include "browser/PageBridge.h"
#include "core/Log.h"
#include "app/startup/SigningLibrary.h"
#include "core/SigningSettings.h"
#include "app/startup/BrowserEngineSettings.h"
#include "app/startup/CPlatformMgr.h"
#include "app/startup/PlatformBridgeServices.h"
#include "app/startup/PlatformDataServiceHost.h"
#include "app/startup/PlatformUploadHost.h"
#include "app/startup/StartupCommandTargets.h"
#include "app/startup/StartWindowDescription.h"
#include "app/startup/StartupTrayIconHost.h"
#include "app/startup/UploadManagerActivity.h"
#include "native/CTrayIcon.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/Paths.h"
#include "transfer/CUploadManager.h"
#include "webfs/KvfsScheme.h"

namespace {
constexpr const char* kLogCategory = "MainLogic";
}

BrowserProcessStartup::BrowserProcessStartup(PlatformBackend& backend, StartupParts parts,
                                             std::shared_ptr<ClientApp> app, std::unique_ptr<UpdaterHolder> updater,
                                             bool english)
    : backend_(backend),
      parts_(std::move(parts)),
      app_(app ? std::move(app) : std::make_shared<ClientApp>()),
      updater_(updater ? std::move(updater) : std::make_unique<UpdaterHolder>()),
      english_(english),
      instance_window_(std::make_shared<InstanceWindow>()) {
  if (!parts_.toolkit) parts_.toolkit = std::make_shared<NativeToolkit>();
  if (!parts_.uploads) parts_.uploads = std::make_shared<UploadManagerActivity>();
  if (!parts_.meeting) parts_.meeting = std::make_shared<MeetingInstance>();
}

BrowserProcessStartup::~BrowserProcessStartup() { TearDown(); }

std::filesystem::path BrowserProcessStartup::WorkingFolderFor(const std::filesystem::path& program_folder) {
  std::filesystem::path folder = program_folder.lexically_normal();
  // "/opt/v/" normalises to itself, whose parent_path is "/opt/v" again.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder.parent_path();
}

void BrowserProcessStartup::Step(const char* name) {
  // A start that hangs shows in the log where it stopped.
  LogToFile_Ex(kLogCategory, "start-up step: %s", name);
  if (observer_) observer_(name);
}

int BrowserProcessStartup::Run(const platform::engine::CommandLine& command_line,
                               const std::vector<std::string>& arguments) {
  switch (Start(command_line, arguments)) {
    case StartOutcome::kSecondInstance: return kExitSecondInstance;
    case StartOutcome::kPackageHandedOver: return TearDown();
    case StartOutcome::kFailed: TearDown(); return kExitStartFailed;
    case StartOutcome::kRunning: break;
  }
  RunMessageLoop();
  return TearDown();
}

BrowserProcessStartup::StartOutcome BrowserProcessStartup::Start(const platform::engine::CommandLine& command_line,
                                                                 const std::vector<std::string>& arguments) {
  Step("login data");
  app_->SetLoginData(arguments.empty() ? std::string() : arguments.front());

  Step("single instance");
  if (single_instance_.Claim() == SingleInstance::Outcome::kAnotherRunning) {
    SingleInstance::NotifyRunningInstance();
    return StartOutcome::kSecondInstance;
  }

  Step("waiting package");
  if (updater_->SetupLocalFile()) return StartOutcome::kPackageHandedOver;

  Step("desktop");
  if (!backend_.StartDesktop()) {
    LogToFile_Ex(kLogCategory, "no desktop to run on");
    return StartOutcome::kFailed;
  }
  desktop_up_ = true;

  Step("working folder");
  // Files later opened without a folder ("TimeConsuming.log" and the
  // detail logs) land beside the program folder, or in the user's log
  // folder when the program folder is not the user's to write.
  std::error_code error;
  const bool logs_beside_program = LogFolder::Path() == platform::ProgramFolder();
  std::filesystem::current_path(logs_beside_program ? WorkingFolderFor(platform::ProgramFolder()) : LogFolder::Path(),
                                error);
  if (error) LogToFile_Ex(kLogCategory, "working folder not changed: %s", error.message().c_str());

  Step("toolkit");
  parts_.toolkit->Start(english_);

  Step("sync event");
  sync_event_ = platform::NamedEvent::Open(bridge::kSyncEventName);
  // The event outlives the processes that used it (shared memory), so one
  // left set by a run that crashed would wake the first waiting call at
  // once with a stale answer. This process holds the single instance, so
  // no one else uses it now: it starts non-signalled, as a new event does.
  if (sync_event_) sync_event_->Reset();
  if (!sync_event_) LogToFile_Ex(kLogCategory, "the sync event could not be created");

  Step("engine");
  if (!StartEngine(command_line)) return StartOutcome::kFailed;

  Step("kvfs scheme");
  platform::engine::Engine* engine = engine_.get();
  if (!RegisterKvfsScheme([engine](const std::string& scheme, const std::string& domain,
                                   std::shared_ptr<platform::engine::SchemeHandlerFactory> factory) {
        return engine->RegisterSchemeHandlerFactory(scheme, domain, std::move(factory));
      }))
    LogToFile_Ex(kLogCategory, "the kvfs scheme could not be registered");

  Step("platform manager");
  CPlatformMgr& platform_mgr = CPlatformMgr::Instance();
  platform_mgr.SetUploadActivity(parts_.uploads);
  StartUploadManager();
  platform_mgr.SetDownloadTool(parts_.downloads);
  for (const auto& component : parts_.native_components) platform_mgr.AddNativeComponent(component);
  // The address later starts and other programs reach us at; another
  // program's copy-data text goes on to the start page as the tray's event.
  instance_window_->SetCopyDataHandler([](const std::string& text) { CTrayIcon::Instance().ForwardCopyData(text); });
  platform_mgr.AddNativeComponent(instance_window_);
  // The notification-area icon is created when a page asks; its windows go
  // with the other native windows when the quit begins. The singleton
  // outlives the start-up, so the manager holds it without owning it.
  CTrayIcon::Instance().SetHost(parts_.tray_host ? parts_.tray_host : std::make_shared<StartupTrayIconHost>());
  platform_mgr.AddNativeComponent(std::shared_ptr<NativeComponent>(&CTrayIcon::Instance(), [](NativeComponent*) {}));
  platform_mgr.SetUpdater(updater_.get());
  platform_mgr.CreatePlatformWindow();

  Step("window registry");
  InstallBrowserSideServices();

  Step("start window");
  // The start page loading is what a newly installed version has to show
  // before the previous version kept for a rollback may go.
  UpdaterHolder* updater = updater_.get();
  handler_services_.SetStartPageLoaded([updater] { updater->ConfirmHealth(); });
  CCefWndMgr& registry = CCefWndMgr::Instance();
  registry.create_cef_wnd(nullptr, StartWindowDescription::Make(english_));
  if (!registry.Find(StartWindowDescription::kId)) {
    LogToFile_Ex(kLogCategory, "the start window could not be created");
    return StartOutcome::kFailed;
  }

  Step("update thread");
  updater_->StartUpdateThread();
  return StartOutcome::kRunning;
}

bool BrowserProcessStartup::StartEngine(const platform::engine::CommandLine& command_line) {
  // Render processes hosted by the backend get an application object of
  // their own, like any other engine process.
  engine_ = backend_.CreateEngine([] { return std::make_shared<ClientApp>(); });
  if (!engine_) {
    LogToFile_Ex(kLogCategory, "the engine could not be made");
    return false;
  }
  if (!engine_->Initialize(command_line, BrowserEngineSettings::Make(), app_)) {
    LogToFile_Ex(kLogCategory, "the engine could not be initialised");
    engine_.reset();
    return false;
  }
  return true;
}

void BrowserProcessStartup::StartUploadManager() {
  CUploadManager& uploads = CUploadManager::Instance();
  uploads.LoadLibrary(platform::ProgramFolder());
  uploads.Configure(UploadSettings::Read());
  uploads.SetHost(std::make_shared<PlatformUploadHost>());
}

void BrowserProcessStartup::InstallBrowserSideServices() {
  WindowServices::Install(&window_services_);
  ClientHandlerServices::Install(&handler_services_);
  PageBridge::SetFactory(bridge::BrowserPageBridge::Factory());
  bridge::SetBridgeServices(std::make_shared<PlatformBridgeServices>(updater_.get()));
  bridge::DataServiceHost::Install(std::make_shared<PlatformDataServiceHost>(
      [](const std::string& text) {
        return SigningLibrary::Instance().SignHmacSha1(text, SigningSettings::Read().signing_key);
      },
      parts_.toolkit));
  command_targets_ = std::make_unique<StartupCommandTargets>(parts_.toolkit, updater_.get());
  CommandTargets::Install(command_targets_.get());
  CommandDispatcher::Install();
  CCefWndMgr& registry = CCefWndMgr::Instance();  // creates the registry's window
  registry.SetClientFactory([] { return std::make_shared<ClientHandler>(); });
  bridge::SetStartBrowserLocator([] { return CCefWndMgr::Instance().BrowserOf(StartWindowDescription::kId); });
  services_installed_ = true;
}

void BrowserProcessStartup::RemoveBrowserSideServices() {
  if (!services_installed_) return;
  services_installed_ = false;
  bridge::SetStartBrowserLocator(nullptr);
  CommandTargets::Install(nullptr);
  command_targets_.reset();
  bridge::DataServiceHost::Install(nullptr);
  bridge::SetBridgeServices(nullptr);
  PageBridge::SetFactory(nullptr);
  ClientHandlerServices::Install(nullptr);
  WindowServices::Install(nullptr);
}

void BrowserProcessStartup::RunMessageLoop() {
  if (!engine_) return;
  Step("message loop");
  backend_.RunMessageLoop(*engine_);
}

int BrowserProcessStartup::TearDown() {
  if (sync_event_) {
    Step("close sync event");
    sync_event_.reset();
  }
  if (engine_) {
    Step("engine shutdown");
    engine_->Shutdown();
    engine_.reset();
  }
  if (desktop_up_) {
    Step("meeting instance");
    LogToFile_Ex(kLogCategory, "gbl_AMReleaseInstance ");
    parts_.meeting->Release();
  }
  if (updater_) {
    Step("updater");
    CPlatformMgr::Instance().SetUpdater(nullptr);
    updater_.reset();
  }
  if (desktop_up_) {
    Step("desktop down");
    // Whatever the quit did not take down (a loop that ended otherwise).
    instance_window_->Destroy();
    CTrayIcon::Instance().Destroy();
    CTrayIcon::Instance().SetHost(nullptr);
    CTrayIcon::Instance().SetSignedIn(false);
    RemoveBrowserSideServices();
    backend_.StopDesktop();
    desktop_up_ = false;
  }
  if (single_instance_.held()) {
    Step("single instance released");
    single_instance_.Release();
  }
  return kExitOk;
}
