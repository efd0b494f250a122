/*
 * Connects the render process's lifecycle to the bridge. At start-up it loads the environment
 * record and login data into the shared state, creates the one `appMgr` handler and registers the
 * `appMsg` extension. For each script context it installs `appMgr` only when the frame's URL is
 * trusted, and removes it again on release. It also delivers browser-process messages to the page
 * callbacks held in `state_`, which both handlers share.
 */
#include "bridge/render/BridgeRenderHandler.h"

#include "bridge/TrustedOrigins.h"
#include "bridge/render/AppMsgExtension.h"
#include "bridge/render/ScriptListConverter.h"
#include "core/Log.h"
#include "platform/engine/Url.h"
#include "platform/os/Paths.h"

namespace bridge {

void BridgeRenderHandler::OnWebKitInitialized(platform::engine::RenderProcess& process) {
  process_ = &process;
  state_.environment = EnvironmentRecord::Load(platform::ProgramFolder());
  state_.login_data = process.GetCommandLine().GetSwitchValue(kLoginDataSwitch);
  // The handler must be owned by a shared_ptr, since Install captures weak_from_this(); without
  // that owner every installed function would answer undefined.
  app_mgr_ = std::make_shared<CAppV8Handler>(process, state_);
  if (!process.RegisterExtension(kAppMsgExtensionName, kAppMsgExtensionSource,
                                 std::make_shared<AppMsgV8Handler>(process, state_)))
    LogToFile_Ex("bridge", "render process %d: the appMsg extension could not be registered", process.GetProcessId());
}

// With no frame there is no URL to judge, so the answer is no.
bool BridgeRenderHandler::WantsExtensions(std::shared_ptr<platform::engine::Browser>,
                                          std::shared_ptr<platform::engine::Frame> frame) {
  // An untrusted document gets no bridge object at all, not one that
  // refuses its calls.
  return frame && TrustedOrigins::Current().IsTrustedUrl(frame->GetURL());
}

void BridgeRenderHandler::OnContextCreated(std::shared_ptr<platform::engine::Browser>,
                                           std::shared_ptr<platform::engine::Frame> frame,
                                           platform::jsc::JsContext context) {
  // Until OnWebKitInitialized has run, contexts get no `appMgr` at all.
  if (!app_mgr_) return;
  // A missing frame is judged as the empty URL.
  const std::string url = frame ? frame->GetURL() : std::string();
  if (!TrustedOrigins::Current().IsTrustedUrl(url)) {
    LogToFile_Ex("bridge", "the bridge withheld from a page of %s", platform::engine::Url::Parse(url).Origin().c_str());
    return;
  }
  app_mgr_->Install(context);
}

void BridgeRenderHandler::OnContextReleased(std::shared_ptr<platform::engine::Browser>,
                                            std::shared_ptr<platform::engine::Frame> frame,
                                            platform::jsc::JsContext context) {
  CAppV8Handler::Uninstall(context);
  state_.callbacks.RemoveContext(context);
  // The match is a substring anywhere in the URL, so a query or fragment holding the page name
  // also clears the sessions.
  if (frame && frame->GetURL().find(kChatDialogPage) != std::string::npos) state_.sessions.Clear();
}

bool BridgeRenderHandler::OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser>,
                                                   platform::engine::ProcessId,
                                                   const platform::engine::ProcessMessage& message) {
  // This early return also skips the login-data update below, so that message changes nothing
  // while no callbacks are registered.
  if (state_.callbacks.empty()) return false;
  if (message.GetName() == kSetLoginDataMessage) state_.login_data = message.GetArgumentList().GetString(0);
  bool handled = false;
  // Every matching registration is called, and each gets an array built in its own context. The
  // result is true if at least one callback ran.
  for (const CallbackRegistration& entry : state_.callbacks.Matching(message.GetName())) {
    if (entry.context.IsEmpty()) continue;
    platform::jsc::JsValue array = ScriptListConverter::ToScript(entry.context, message.GetArgumentList());
    entry.function.Call({array});
    handled = true;
  }
  return handled;
}

}  // namespace bridge
