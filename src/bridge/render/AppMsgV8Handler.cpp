/*
 * Native side of the appMsg functions. Execute first checks the calling frame's URL against the
 * trusted origins, then dispatches by function name. sendMessage and asyncCallCallback become
 * process messages to the browser process carrying the name, an optional converted list and the
 * source frame URL. syncCallCallback runs this render process's registered callbacks directly.
 * setMessageCallback and removeMessageCallback edit the callback registry in the shared
 * RenderProcessState. Bad input throws "Invalid method arguments" into the page.
 */
#include "bridge/render/AppMsgV8Handler.h"

#include "bridge/TrustedOrigins.h"
#include "bridge/render/AppMsgExtension.h"
#include "bridge/render/ScriptListConverter.h"
#include "core/Log.h"
#include "platform/engine/Url.h"

namespace bridge {

using platform::engine::ProcessId;
using platform::engine::ProcessMessage;
using platform::jsc::JsValue;
using platform::jsc::NativeCall;

AppMsgV8Handler::AppMsgV8Handler(platform::engine::RenderProcess& process, RenderProcessState& state)
    : process_(process), state_(state) {}

bool AppMsgV8Handler::IsTrustedContext(const platform::engine::RenderProcess& process,
                                       const platform::jsc::JsContext& context, const char* what) {
  auto frame = process.GetFrameForContext(context);
  const std::string url = frame ? frame->GetURL() : std::string();
  if (TrustedOrigins::Current().IsTrustedUrl(url)) return true;
  // The origin only: a page's full address can carry tokens.
  LogToFile_Ex("bridge", "bridge call %s refused for a page of %s", what,
               platform::engine::Url::Parse(url).Origin().c_str());
  return false;
}

JsValue AppMsgV8Handler::Execute(const std::string& name, NativeCall& call) {
  // A refused page gets no exception: removeMessageCallback answers false and everything else
  // answers undefined.
  if (!IsTrustedContext(process_, call.context(), name.c_str()))
    return name == "removeMessageCallback" ? call.context().Bool(false) : JsValue();
  if (name == "sendMessage" || name == "asyncCallCallback") return SendToBrowser(call);
  if (name == "syncCallCallback") return CallLocally(call);
  if (name == "setMessageCallback") return Register(call);
  if (name == "removeMessageCallback") return Unregister(call);
  return JsValue();
}

JsValue AppMsgV8Handler::SendToBrowser(NativeCall& call) {
  // A non-string first argument and a context with no browser end the same way, as an empty name
  // that throws.
  auto browser = call.count() >= 1 && call.arg(0).IsString() ? process_.GetBrowserForContext(call.context()) : nullptr;
  const std::string name = browser ? call.arg(0).ToString() : std::string();
  if (name.empty()) {
    call.Throw(kInvalidArgumentsMessage);
    return JsValue();
  }
  ProcessMessage message(name);
  // Any other second argument is ignored, and the message goes out with an empty list.
  if (call.count() == 2 && call.arg(1).IsArray()) {
    // The name travels too; what it leaves of the byte cap is the list's.
    std::optional<platform::engine::ListValue> list;
    // When the name alone reaches the byte cap, the list stays empty and the message is refused.
    if (name.size() < ScriptListConverter::kMaxBytes)
      list = ScriptListConverter::ToList(call.arg(1), ScriptListConverter::kMaxBytes - name.size());
    if (!list) {
      // Sizes only: the page's data stays out of the log.
      LogToFile_Ex("bridge", "page message dropped: over %zu entries or %zu bytes", ScriptListConverter::kMaxEntries,
                   ScriptListConverter::kMaxBytes);
      call.Throw(kInvalidArgumentsMessage);
      return JsValue();
    }
    message.GetArgumentList() = std::move(*list);
  }
  auto frame = process_.GetFrameForContext(call.context());
  // An empty URL is sent when the context has no frame.
  message.SetSourceFrameURL(frame ? frame->GetURL() : std::string());
  browser->SendProcessMessage(ProcessId::Browser, message);
  return JsValue();
}

JsValue AppMsgV8Handler::CallLocally(NativeCall& call) {
  // With no callbacks registered at all, the call throws rather than quietly answering.
  if (state_.callbacks.empty()) {
    call.Throw(kInvalidArgumentsMessage);
    return JsValue();
  }
  bool outcome = true;
  const std::vector<JsValue> arguments{call.arg(0), call.arg(1)};
  // Every matching callback runs, and the last one that returns a boolean decides. Returns of
  // true, "x" and false throw; returns of false then true do not. Failed or non-boolean returns
  // leave the outcome as it was.
  for (const CallbackRegistration& entry : state_.callbacks.Matching(call.arg(0).ToString())) {
    platform::jsc::JsResult result = entry.function.Call(arguments);
    if (result.ok() && result.value.IsBool()) outcome = result.value.ToBool();
  }
  if (!outcome) call.Throw(kInvalidArgumentsMessage);
  return JsValue();
}

JsValue AppMsgV8Handler::Register(NativeCall& call) {
  if (call.count() != 2 || !call.arg(0).IsString() || !call.arg(1).IsFunction()) {
    call.Throw(kInvalidArgumentsMessage);
    return JsValue();
  }
  // The context is stored with the function, alongside the name.
  state_.callbacks.Add(call.arg(0).ToString(), call.context(), call.arg(1));
  return JsValue();
}

JsValue AppMsgV8Handler::Unregister(NativeCall& call) {
  if (call.count() != 1 || !call.arg(0).IsString()) {
    call.Throw(kInvalidArgumentsMessage);
    return JsValue();
  }
  // Only one registration per call is removed, so a name added twice needs two calls. The page
  // receives whether one was found.
  return call.context().Bool(state_.callbacks.RemoveFirst(call.arg(0).ToString()));
}

}  // namespace bridge
