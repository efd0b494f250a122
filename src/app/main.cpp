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
#include "core/startup/ProcessEntry.h"
#include "core/startup/SimPlatformBackend.h"
#include "native/UiToolkitStartup.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/os/Paths.h"
#include "transfer/CDownloadManager.h"
#include "update/AutoUpdateEx.h"
#ifdef VELTRION_HAVE_GTK
#include "app/GtkPlatformBackend.h"
#endif

namespace {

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
  parts.make_updater = [] { return AutoUpdateEx::ForThisProcess(); };
  PlatformBackend* platform_backend = backend.get();
  parts.toolkit = std::make_shared<native::UiToolkitStartup>([platform_backend] { return platform_backend->RenderPort(); });
  // Signed downloads only for the hosts of the origins the program trusts.
  auto downloads = std::make_shared<transfer::CDownloadManager>(
      &transfer::DownToolServices::Desktop, [] { return bridge::TrustedOrigins::Current().ConfiguredOrigins(); });
  parts.native_components.push_back(downloads);
  parts.downloads = downloads;
  return ProcessEntry::Run(argc, argv, *backend, std::move(parts));
}
