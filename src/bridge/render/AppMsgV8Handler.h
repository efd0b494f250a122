#pragma once
// The native side of the `appMsg` extension: sendMessage,
// asyncCallCallback, syncCallCallback, setMessageCallback and
// removeMessageCallback. Misuse raises "Invalid method arguments" in the
// page and sends nothing.
//
// Only pages of trusted origins (TrustedOrigins) get native access: for any
// other page the functions do nothing (removeMessageCallback answers
// false), and the refusal is logged.
//
// Thread rules: render thread only. `process` and `state` belong to the
// render process and outlive this handler.
#include <string>

#include "bridge/render/RenderProcessState.h"
#include "platform/engine/App.h"

namespace bridge {

class AppMsgV8Handler : public platform::engine::ExtensionHandler {
 public:
  AppMsgV8Handler(platform::engine::RenderProcess& process, RenderProcessState& state);

  platform::jsc::JsValue Execute(const std::string& name, platform::jsc::NativeCall& call) override;

  // Whether the page of `context` may use the bridge (logs a refusal).
  static bool IsTrustedContext(const platform::engine::RenderProcess& process, const platform::jsc::JsContext& context,
                               const char* what);

 private:
  platform::jsc::JsValue SendToBrowser(platform::jsc::NativeCall& call);
  platform::jsc::JsValue CallLocally(platform::jsc::NativeCall& call);
  platform::jsc::JsValue Register(platform::jsc::NativeCall& call);
  platform::jsc::JsValue Unregister(platform::jsc::NativeCall& call);

  platform::engine::RenderProcess& process_;
  RenderProcessState& state_;
};

}  // namespace bridge
