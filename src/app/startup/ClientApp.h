#pragma once
// The engine's application object of every process (browser and render):
// the login data, the cookie schemes, the switches every engine process
// gets, the custom schemes, and the render side of the page bridge.
//
//   command line   every process appends "process-per-site", "disable-gpu"
//                  and "disable-gpu-compositing"; a sub-process then takes
//                  its login data from the switch "logindata", which the
//                  browser process adds to a child's command line only when
//                  it has login data
//   schemes        "korvane" (not standard, not local, not display-isolated)
//                  and "kvfs" (standard, local, not display-isolated)
//   cookies        "http", "https", "korvane", in this order, once the
//                  engine's context is up
//   render side    the bridge (appMsg, appMgr, callback registry, session
//                  container); a released script context also gives spare
//                  heap memory back to the system
//
// Thread rules: the browser-process callbacks run on the user-interface
// thread (OnBeforeChildProcessLaunch possibly on an engine thread), the
// render callbacks on the render thread of the process the object belongs
// to. The login data is guarded by a lock, so SetLoginData and login_data
// may be called from any thread. Shared ownership with the engine; one
// object per process (the sim backend makes one per simulated render
// process).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/render/BridgeRenderHandler.h"
#include "platform/engine/App.h"

class ClientApp : public platform::engine::App,
                  public platform::engine::BrowserProcessHandler,
                  public platform::engine::RenderProcessHandler {
 public:
  static constexpr const char* kLoginDataSwitch = "logindata";
  static const std::vector<std::string>& ProcessSwitches();
  static const std::vector<std::string>& CookieSchemes();

  ClientApp();

  void SetLoginData(std::string login_data);
  std::string login_data() const;
  const std::vector<std::string>& cookie_schemes() const { return CookieSchemes(); }
  // The bridge's render state (render processes only).
  bridge::BridgeRenderHandler& render_bridge() { return render_bridge_; }

  // ---- App ----
  void OnBeforeCommandLineProcessing(const std::string& process_type,
                                     platform::engine::CommandLine& command_line) override;
  void OnRegisterCustomSchemes(platform::engine::SchemeRegistrar& registrar) override;
  platform::engine::BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
  platform::engine::RenderProcessHandler* GetRenderProcessHandler() override { return this; }

  // ---- BrowserProcessHandler ----
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(platform::engine::CommandLine& command_line) override;

  // ---- RenderProcessHandler ----
  void OnWebKitInitialized(platform::engine::RenderProcess& process) override;
  bool WantsExtensions(std::shared_ptr<platform::engine::Browser> browser,
                       std::shared_ptr<platform::engine::Frame> frame) override;
  void OnContextCreated(std::shared_ptr<platform::engine::Browser> browser,
                        std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) override;
  void OnContextReleased(std::shared_ptr<platform::engine::Browser> browser,
                         std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) override;
  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                                const platform::engine::ProcessMessage& message) override;

 private:
  mutable std::mutex mutex_;
  std::string login_data_;  // guarded by mutex_
  bridge::BridgeRenderHandler render_bridge_;
};
