#pragma once
// The bridge's part of a render process: the application object's render
// callbacks delegate here (ClientApp's GetRenderProcessHandler answers this
// object, or forwards its calls to it).
//   OnWebKitInitialized  fills the environment record, takes the login data
//                        from the "logindata" switch, registers "v8/appMsg"
//   WantsExtensions      `appMsg` for documents of trusted origins only
//   OnContextCreated     installs `appMgr` (trusted pages only)
//   OnContextReleased    deletes `appMgr`, drops the context's callback
//                        registrations, empties the session container when
//                        a chat-dialog page goes
//   OnProcessMessageReceived  browser-to-page delivery to the callbacks
//
// Thread rules: render thread only; one object per render process, living
// as long as the process.
#include <memory>

#include "bridge/render/AppMsgV8Handler.h"
#include "bridge/render/CAppV8Handler.h"
#include "bridge/render/RenderProcessState.h"
#include "platform/engine/App.h"

namespace bridge {

class BridgeRenderHandler : public platform::engine::RenderProcessHandler {
 public:
  static constexpr const char* kLoginDataSwitch = "logindata";
  static constexpr const char* kSetLoginDataMessage = "SetThirdPartLoginData";
  static constexpr const char* kChatDialogPage = "chat-dialog.html";

  BridgeRenderHandler() = default;

  void OnWebKitInitialized(platform::engine::RenderProcess& process) override;
  bool WantsExtensions(std::shared_ptr<platform::engine::Browser> browser,
                       std::shared_ptr<platform::engine::Frame> frame) override;
  void OnContextCreated(std::shared_ptr<platform::engine::Browser> browser,
                        std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) override;
  void OnContextReleased(std::shared_ptr<platform::engine::Browser> browser,
                         std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) override;
  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                                const platform::engine::ProcessMessage& message) override;

  RenderProcessState& state() { return state_; }
  // Null before OnWebKitInitialized.
  CAppV8Handler* app_mgr() { return app_mgr_.get(); }

 private:
  RenderProcessState state_;
  platform::engine::RenderProcess* process_ = nullptr;
  std::shared_ptr<CAppV8Handler> app_mgr_;
};

}  // namespace bridge
