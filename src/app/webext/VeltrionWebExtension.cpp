// The render process of every page: WebKit loads this module into each web
// process, and the application object it gets is the same ClientApp the
// browser process runs, so appMsg and appMgr come from the same sources in
// every frame.
#include <unistd.h>

#include <memory>
#include <string>

#include "bridge/TrustedOrigins.h"
#include "core/CrashDump.h"
#include "core/Log.h"
#include "app/startup/BrowserEngineSettings.h"
#include "app/startup/ClientApp.h"
#include "platform/gtk/common/UserMessageCodec.h"
#include "platform/gtk/webext/WebExtensionApp.h"
#include "platform/os/Paths.h"

namespace {

// ClientApp as a render process starts it: before the bridge is set up it
// takes over what the browser process handed down, so this process writes
// into the browser's log and trusts the same pages, and a crash of it
// leaves a dump named after the program in the program's dump folder, as
// a crash of the browser process does. The program folder is already in
// place (the extension host sets it before making the App).
class RenderClientApp : public ClientApp {
 public:
  void OnBeforeCommandLineProcessing(const std::string& process_type,
                                     platform::engine::CommandLine& command_line) override {
    if (!process_type.empty()) TakeOverStartData(command_line);
    ClientApp::OnBeforeCommandLineProcessing(process_type, command_line);
  }

 private:
  static void TakeOverStartData(const platform::engine::CommandLine& command_line) {
    CrashDump::Install(command_line.GetSwitchValue(platform::gtk::kProgramStemSwitch));
    SetGeneralLogPath(command_line.GetSwitchValue(BrowserEngineSettings::kLogFileSwitch));
    if (command_line.HasSwitch(BrowserEngineSettings::kTrustedOriginsSwitch)) {
      bridge::TrustedOrigins::Install(
          bridge::TrustedOrigins::Parse(command_line.GetSwitchValue(BrowserEngineSettings::kTrustedOriginsSwitch)));
    }
    LogToFile_Ex("MainLogic", "render process %d started, program folder %s", static_cast<int>(getpid()),
                 platform::ProgramFolder().c_str());
  }
};

}  // namespace

namespace platform::gtk {

std::shared_ptr<engine::App> CreateWebExtensionApp() { return std::make_shared<RenderClientApp>(); }

}  // namespace platform::gtk
