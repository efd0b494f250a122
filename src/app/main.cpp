// The client executable: every process of the program starts here.
//
// It runs on the real desktop (GTK windows on X11, WebKitGTK pages, the
// render side in the web-process extension in webext/ next to this file).
// VELTRION_BACKEND=sim runs it headless on the sim desktop and engine.
#include <cstdio>
#include <memory>

#include "core/CrashBoxLauncher.h"
#include "core/CrashDump.h"
#include "bridge/TrustedOrigins.h"
#include "core/LanguageFlag.h"
#include "core/LoggingSettingsTargets.h"
#include "core/UserSettings.h"
#include "core/startup/CPlatformMgr.h"
#include "core/startup/ProcessEntry.h"
#include "core/startup/SimPlatformBackend.h"
#include "native/CAboutWnd.h"
#include "native/CUpdateWnd.h"
#include "native/UiToolkitStartup.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/os/Paths.h"
#include "transfer/CDownloadManager.h"
#include "update/AutoUpdateEx.h"
#ifdef VELTRION_HAVE_GTK
#include "app/GtkPlatformBackend.h"
#endif

namespace {

// The check results speak the account's language as it stands now: English
// unless "switchEnglish" is missing, empty or exactly "false".
bool AccountWantsEnglish() {
  LoggingSettingsTargets targets;
  const std::string choice = UserSettings(targets).ReadLanguageChoice(CPlatformMgr::Instance().AccountId());
  return !choice.empty() && choice != "false";
}

// The engine's notices drive the update and about windows; once a package
// is handed to the updater the client closes in order, so the updater can
// replace it at once instead of waiting for it.
std::unique_ptr<UpdaterHolder> MakeUpdater() {
  std::unique_ptr<AutoUpdateEx> engine = AutoUpdateEx::ForThisProcess();
  AutoUpdateEx* updater = engine.get();
  engine->SetNoticeSink([](const UpdateNotice& notice) {
    native::CUpdateWnd::RouteNotice(notice);
    if (notice.command == UpdateCommand_HandedOver) CPlatformMgr::Instance().RequestQuit();
  });
  // A page's "check for updates" opens the about window, which checks and
  // shows the result.
  engine->SetManualCheckHandler(
      [updater] { native::CAboutWnd::Open(*updater, LanguageFlag::Read(), &AccountWantsEnglish); });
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
  PlatformBackend* platform_backend = backend.get();
  parts.toolkit = std::make_shared<native::UiToolkitStartup>([platform_backend] { return platform_backend->RenderPort(); });
  // Signed downloads only for the hosts of the origins the program trusts.
  auto downloads = std::make_shared<transfer::CDownloadManager>(
      &transfer::DownToolServices::Desktop, [] { return bridge::TrustedOrigins::Current().ConfiguredOrigins(); });
  parts.native_components.push_back(downloads);
  parts.downloads = downloads;
  return ProcessEntry::Run(argc, argv, *backend, std::move(parts));
}
