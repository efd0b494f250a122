// The client executable: every process of the program starts here.
//
// It runs on the real desktop (GTK windows on X11, WebKitGTK pages, the
// render side in the web-process extension in webext/ next to this file).
// VELTRION_BACKEND=sim runs it headless on the sim desktop and engine.
#include <cstdio>
#include <memory>

#include "app/DesktopTrayIconHost.h"
#include "core/CrashBoxLauncher.h"
#include "core/CrashDump.h"
#include "bridge/TrustedOrigins.h"
#include "core/LanguageFlag.h"
#include "core/LoggingSettingsTargets.h"
#include "core/UserSettings.h"
#include "app/startup/CPlatformMgr.h"
#include "app/startup/ProcessEntry.h"
#include "app/startup/SimPlatformBackend.h"
#include "native/CAboutWnd.h"
#include "native/CHotKeyManager.h"
#include "native/CSettingWnd.h"
#include "native/CShotHotKeyWnd.h"
#include "native/DesktopSettingsTargets.h"
#include "native/CTrayIcon.h"
#include "native/CUpdateWnd.h"
#include "native/UiToolkitStartup.h"
#include "native/viewer/PictureViewer.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/os/Paths.h"
#include "transfer/CDownloadManager.h"
#include "transfer/NetfetchLibrary.h"
#include "update/AutoUpdateEx.h"
#ifdef VELTRION_HAVE_GTK
#include "app/GtkPlatformBackend.h"
#include "platform/gtk/GtkSaveFileDialog.h"
#endif

namespace {

// The check results speak the account's language as it stands now: English
// unless "switchEnglish" is missing, empty or exactly "false".
bool AccountWantsEnglish() {
  LoggingSettingsTargets targets;
  const std::string choice = UserSettings(targets).ReadLanguageChoice(CPlatformMgr::Instance().AccountId());
  return !choice.empty() && choice != "false";
}

// The process's update engine, made by MakeUpdater; the tray's host asks
// for it when the icon's menu or a ready package wants its windows.
AutoUpdateEx* g_updater = nullptr;

// A checked package is ready: the periodic pass found or fetched it
// (command 0), or a requested check found it (result 2).
bool OffersReadyPackage(const UpdateNotice& notice) {
  return notice.command == UpdateCommand_PackageReady ||
         (notice.command == kUpdateNoticeCheckResult && notice.value == 2);
}

// The engine's notices drive the update and about windows, and a ready
// package reaches the tray, which brings up the update window for it; once
// a package is handed to the updater the client closes in order, so the
// updater can replace it at once instead of waiting for it.
std::unique_ptr<UpdaterHolder> MakeUpdater() {
  std::unique_ptr<AutoUpdateEx> engine = AutoUpdateEx::ForThisProcess();
  AutoUpdateEx* updater = engine.get();
  g_updater = updater;
  engine->SetNoticeSink([updater](const UpdateNotice& notice) {
    native::CUpdateWnd::RouteNotice(notice);
    if (OffersReadyPackage(notice)) {
      // The size of the download; a package fetched by an earlier check
      // has none in this run, its file tells.
      std::int64_t bytes = updater->LastDownloadSize();
      if (bytes <= 0) bytes = updater->DuePackageBytes();
      CTrayIcon::Instance().PostPackageReady(bytes);
    }
    if (notice.command == UpdateCommand_HandedOver) {
      CPlatformMgr& platform_mgr = CPlatformMgr::Instance();
      platform_mgr.RequestQuit();
      // A quit held by a question or a modal window: the updater waits for
      // the client to end, and the person is told what it waits for.
      if (!platform_mgr.IsQuitting()) {
        UpdateNotice held;
        held.command = kUpdateNoticeRefused;
        held.text = AutoUpdateEx::kHandOverHeldText;
        native::CUpdateWnd::RouteNotice(held);
      }
    }
    // Reported once, at the end of start-up, on the user-interface thread.
    if (notice.command == kUpdateNoticeInstallFailed) {
      native::CUpdateWnd::ShowInstallFailure(*updater, CPlatformMgr::Instance().GetLoginRecord().langFlag,
                                             notice.detail);
    }
  });
  return engine;
}

std::unique_ptr<PlatformBackend> MakeBackend() {
  switch (platform::ChooseBackend(platform::BackendKind::Gtk)) {
    case platform::BackendKind::Sim: return std::make_unique<SimPlatformBackend>();
    case platform::BackendKind::Gtk: break;
  }
#ifdef VELTRION_HAVE_GTK
  // On the desktop the crash box is a window of its own program, which
  // lives beside the executable (the program folder may be redirected).
  if (CrashBoxLauncher::Prepare(platform::ExecutablePath().parent_path() / CrashBoxLauncher::kProgramName)) {
    CrashDump::SetBoxHook(&CrashBoxLauncher::Show);
  }
  return std::make_unique<GtkPlatformBackend>();
#else
  return nullptr;
#endif
}

// The settings window is made on first demand; the quit takes it down
// with the other native windows.
class SettingsWindowComponent : public NativeComponent {
 public:
  const char* Name() const override { return "settings window"; }
  std::vector<HWND> Windows() const override {
    native::CSettingWnd* window = native::CSettingWnd::Current();
    if (window && window->hwnd()) return {window->hwnd()};
    return {};
  }
  void DestroyWindows() override { native::CSettingWnd::DestroyCurrent(); }
};

// Process-wide singletons: the platform manager holds them without owning
// them.
template <class T>
std::shared_ptr<NativeComponent> Unowned(T& component) {
  return std::shared_ptr<NativeComponent>(&component, [](NativeComponent*) {});
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<PlatformBackend> backend = MakeBackend();
  if (!backend) {
    std::fprintf(stderr, "veltrion: built without the desktop backend; run with VELTRION_BACKEND=sim\n");
    return 2;
  }
  // The later subsystems plug their parts in here (updater, toolkit,
  // uploads, native windows, meetings).
  StartupParts parts;
  parts.make_updater = &MakeUpdater;
  parts.tray_host = std::make_shared<DesktopTrayIconHost>([] { return g_updater; }, &AccountWantsEnglish);
  PlatformBackend* platform_backend = backend.get();
  parts.toolkit =
      std::make_shared<native::UiToolkitStartup>([platform_backend] { return platform_backend->RenderPort(); });
  // Signed downloads only for the hosts of the origins the program trusts.
  auto downloads = std::make_shared<transfer::CDownloadManager>(
      &transfer::DownToolServices::Desktop, [] { return bridge::TrustedOrigins::Current().ConfiguredOrigins(); });
  parts.native_components.push_back(downloads);
  parts.downloads = downloads;
  // The picture viewer: downloads through the program folder's
  // libnetfetch.so, cached per signed-in user, saved through the desktop's
  // save dialog where there is a desktop.
  bool desktop_dialogs = false;
#ifdef VELTRION_HAVE_GTK
  desktop_dialogs = dynamic_cast<GtkPlatformBackend*>(backend.get()) != nullptr;
#endif
  parts.native_components.push_back(std::make_shared<native::PictureViewer>([desktop_dialogs] {
    native::ImageExplorerServices services;
    if (std::shared_ptr<const transfer::NetfetchLibrary> library = transfer::NetfetchLibrary::Load()) {
      services.library = {library->get_http_head, library->add_download_task};
      services.library_keeper = library;
    }
    services.user_id = [] { return CPlatformMgr::Instance().UserId(); };
#ifdef VELTRION_HAVE_GTK
    if (desktop_dialogs) services.choose_save_path = &platform::gtk::GtkSaveFileDialog::Choose;
#else
    (void)desktop_dialogs;
#endif
    return services;
  }));
  // Hot keys: the manager first, then the screenshot receiver, which
  // enters and registers its keys with it.
  parts.native_components.push_back(Unowned(native::CHotKeyManager::Instance()));
  parts.native_components.push_back(Unowned(native::CShotHotKeyWnd::Instance()));
  parts.native_components.push_back(std::make_shared<SettingsWindowComponent>());
  // Applied settings reach the main panel, the toolkit, the hot keys, the
  // download tool and the pages.
  static native::DesktopSettingsTargets settings_targets(
      [](const std::string& folder) { CPlatformMgr::Instance().Downloads().SetDownloadFolder(folder); });
  SettingsTargets::Install(&settings_targets);
  return ProcessEntry::Run(argc, argv, *backend, std::move(parts));
}
