/*
 * Implements the `appMgr` methods. One static name-to-member table drives both the functions
 * Install puts on each context and the by-name Execute. Each method does one of three things: it
 * answers from the shared RenderProcessState, forwards a process message without waiting through
 * Send, or blocks in Wait on the lazily opened SyncCallClient for the browser process's answer.
 * Both transports build their messages through FromCaller, so every message carries the calling
 * frame's URL. Setters that keep a local copy update `state_` before sending, so their getters
 * answer without a round trip.
 */
#include "bridge/render/CAppV8Handler.h"

#include <json/value.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bridge/StyledJson.h"
#include "bridge/SyncCallProtocol.h"
#include "bridge/render/AppMsgV8Handler.h"
#include "bridge/render/UserDirs.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"

using platform::engine::ListValue;
using platform::engine::ProcessMessage;
using platform::jsc::JsContext;
using platform::jsc::JsValue;
using platform::jsc::NativeCall;

namespace {

// The string conversion of argument `index`, or "" when it was not passed:
// nothing past the given arguments is ever read.
std::string Text(NativeCall& call, std::size_t index) {
  return index < call.count() ? call.arg(index).ToString() : std::string();
}

// "Debugger output": standard error, where the assertion reports go too.
void DebugOutput(const std::string& text) { std::fputs(text.c_str(), stderr); }

}  // namespace

CAppV8Handler::CAppV8Handler(platform::engine::RenderProcess& process, bridge::RenderProcessState& state)
    : process_(process), state_(state) {}

const std::vector<CAppV8Handler::MethodEntry>& CAppV8Handler::Methods() {
  // A function-local static, built once on first use; table order is the key order of each
  // `appMgr` object. If a name appeared twice, Execute would take the first.
  static const std::vector<MethodEntry> methods = {
      {"GetRunEnv", &CAppV8Handler::GetRunEnv},
      {"GetNetwork", &CAppV8Handler::GetNetwork},
      {"SetNetwork", &CAppV8Handler::SetNetwork},
      {"GetTrayPos", &CAppV8Handler::GetTrayPos},
      {"GetDiskSerialNumber", &CAppV8Handler::GetDiskSerialNumber},
      {"IsWindowExist", &CAppV8Handler::IsWindowExist},
      {"GetWindowRect", &CAppV8Handler::GetWindowRect},
      {"GetLastTalkingWndPos", &CAppV8Handler::GetLastTalkingWndPos},
      {"GetCurrWorkspace", &CAppV8Handler::GetCurrWorkspace},
      {"SetCurrWorkspace", &CAppV8Handler::SetCurrWorkspace},
      {"SetAutoRun", &CAppV8Handler::SetAutoRun},
      {"GetAutoRun", &CAppV8Handler::GetAutoRun},
      {"CreateTray", &CAppV8Handler::CreateTray},
      {"ExecuteOtherFrameJs", &CAppV8Handler::ExecuteOtherFrameJs},
      {"IsVisible", &CAppV8Handler::IsVisible},
      {"GetProgramVersion", &CAppV8Handler::GetProgramVersion},
      {"DestroyTray", &CAppV8Handler::DestroyTray},
      {"InstallUpdatePackage", &CAppV8Handler::InstallUpdatePackage},
      {"IgnoreUpdatePackage", &CAppV8Handler::IgnoreUpdatePackage},
      {"ModifyWindowID", &CAppV8Handler::ModifyWindowID},
      {"PrepareChangeWorkSpace", &CAppV8Handler::PrepareChangeWorkSpace},
      {"SaveFile", &CAppV8Handler::SaveFile},
      {"OpenDir", &CAppV8Handler::OpenDir},
      {"GetSaveFileName", &CAppV8Handler::GetSaveFileName},
      {"GetDownloadDir", &CAppV8Handler::GetDownloadDir},
      {"SetDownloadDir", &CAppV8Handler::SetDownloadDir},
      {"OpenFile", &CAppV8Handler::OpenFile},
      {"GetThirdPartLoginData", &CAppV8Handler::GetThirdPartLoginData},
      {"ClearThirdPartLoginData", &CAppV8Handler::ClearThirdPartLoginData},
      {"OpenUploadFileDialog", &CAppV8Handler::OpenUploadFileDialog},
      {"log", &CAppV8Handler::Log},
      {"ImgPreview", &CAppV8Handler::ImgPreview},
      {"GetOSInfo", &CAppV8Handler::GetOSInfo},
      {"GoBack", &CAppV8Handler::GoBack},
      {"SetTokenInfo", &CAppV8Handler::SetTokenInfo},
      {"SaveImageToDisk", &CAppV8Handler::SaveImageToDisk},
      {"AddDownloadTask", &CAppV8Handler::AddDownloadTask},
      {"AddUploadTask", &CAppV8Handler::AddUploadTask},
      {"AbortUploadTask", &CAppV8Handler::AbortUploadTask},
      {"WriteUserData", &CAppV8Handler::WriteUserData},
      {"ReadUserData", &CAppV8Handler::ReadUserData},
      {"IsInSessionContainer", &CAppV8Handler::IsInSessionContainer},
      {"Add2SessionContainer", &CAppV8Handler::Add2SessionContainer},
      {"DelFromSessionContainer", &CAppV8Handler::DelFromSessionContainer},
      {"ClearSessionContainer", &CAppV8Handler::ClearSessionContainer},
      {"GetAllSesssion", &CAppV8Handler::GetAllSesssion},
      {"ClearGarbage", &CAppV8Handler::ClearGarbage},
      {"ShowDownloadTool", &CAppV8Handler::ShowDownloadTool},
      {"GetCapsLockStatus", &CAppV8Handler::GetCapsLockStatus},
      {"ShowSettingWnd", &CAppV8Handler::ShowSettingWnd},
      {"GetSetupFrom", &CAppV8Handler::GetSetupFrom},
      {"ExecuteJBCallback", &CAppV8Handler::ExecuteJBCallback},
      {"SaveNewImageToDB", &CAppV8Handler::SaveNewImageToDB},
      {"DelPicFromPreGroup", &CAppV8Handler::DelPicFromPreGroup},
      {"SendPasteEvent", &CAppV8Handler::SendPasteEvent},
  };
  return methods;
}

void CAppV8Handler::Install(const JsContext& context) {
  JsValue app_mgr = context.NewObject();
  // A weak reference, so the page's functions never keep a destroyed handler in use. Once the
  // handler is gone, each call answers undefined.
  std::weak_ptr<CAppV8Handler> weak = weak_from_this();
  for (const MethodEntry& entry : Methods()) {
    const Method method = entry.method;
    // The name is copied into the closure for the trust check's log text; the method pointer is
    // copied for the same reason.
    const std::string name = entry.name;
    app_mgr.Set(entry.name, context.NewFunction(entry.name, [weak, method, name](NativeCall& call) {
      auto self = weak.lock();
      // Judged on every call, not only when installed: the frame's
      // document may have changed since.
      if (!self || !bridge::AppMsgV8Handler::IsTrustedContext(self->process_, call.context(), name.c_str()))
        return JsValue();
      return ((*self).*method)(call);
    }));
  }
  context.Global().Set("appMgr", app_mgr);
}

void CAppV8Handler::Uninstall(const JsContext& context) { context.Global().Delete("appMgr"); }

JsValue CAppV8Handler::Execute(const std::string& name, NativeCall& call) {
  // A linear search by name. This lookup makes no origin check of its own; the check lives only in
  // the functions Install creates.
  for (const MethodEntry& entry : Methods())
    if (name == entry.name) return (this->*entry.method)(call);
  return JsValue();
}

// ---- transport ----

bool CAppV8Handler::Send(NativeCall& call, const std::string& name, ListValue arguments) {
  // No browser for the context means nothing is sent and the caller sees false.
  auto browser = process_.GetBrowserForContext(call.context());
  if (!browser) return false;
  return browser->SendProcessMessage(platform::engine::ProcessId::Browser,
                                     FromCaller(call, name, std::move(arguments)));
}

ProcessMessage CAppV8Handler::FromCaller(NativeCall& call, const std::string& name, ListValue arguments) const {
  ProcessMessage message(name, std::move(arguments));
  auto frame = process_.GetFrameForContext(call.context());
  // With no frame the source URL is left empty, which the browser side then judges.
  message.SetSourceFrameURL(frame ? frame->GetURL() : std::string());
  return message;
}

std::optional<platform::SlotAnswer> CAppV8Handler::Wait(NativeCall& call, const std::string& name,
                                                        ListValue arguments) {
  auto browser = process_.GetBrowserForContext(call.context());
  if (!browser) return std::nullopt;
  // The transport is opened at most once. After a failed Open, `sync_client_tried_` stops further
  // attempts, and every later waiting call answers nullopt unless SetSyncCallClient supplies one.
  if (!sync_client_ && !sync_client_tried_) {
    sync_client_tried_ = true;
    sync_client_ = bridge::SyncCallClient::Open();
  }
  if (!sync_client_) return std::nullopt;
  return sync_client_->Call(*browser, FromCaller(call, name, std::move(arguments)));
}

JsValue CAppV8Handler::WaitForBool(NativeCall& call, const std::string& name, ListValue arguments) {
  auto answer = Wait(call, name, std::move(arguments));
  // No answer at all counts as false.
  return call.context().Bool(answer && answer->flag);
}

JsValue CAppV8Handler::RectObject(NativeCall& call, const platform::SharedRect& rect) {
  // An all-zero rectangle is treated as "no window" and answers undefined.
  if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) return JsValue();
  const JsContext& context = call.context();
  JsValue object = context.NewObject();
  object.Set("left", context.Number(rect.left));
  object.Set("top", context.Number(rect.top));
  // Width and height are absolute differences, computed in double so the subtraction cannot
  // overflow int. For example, left 10 and right 110 give width 100, and so does left 110 with
  // right 10.
  object.Set("width", context.Number(std::abs(static_cast<double>(rect.right) - rect.left)));
  object.Set("height", context.Number(std::abs(static_cast<double>(rect.bottom) - rect.top)));
  return object;
}

// ---- the methods, in table order ----

JsValue CAppV8Handler::GetRunEnv(NativeCall& call) { return call.context().String(state_.environment.run_environment); }

JsValue CAppV8Handler::GetNetwork(NativeCall& call) { return call.context().String(state_.environment.network); }

JsValue CAppV8Handler::SetNetwork(NativeCall& call) {
  // Without an argument this answers -1 and changes nothing. Otherwise it answers 0 even when no
  // browser took the message, yet the local value is updated regardless.
  if (call.count() < 1) return call.context().Number(-1);
  state_.environment.network = Text(call, 0);
  ListValue arguments;
  arguments.SetString(0, state_.environment.network);
  Send(call, "RecordNetworkID", std::move(arguments));
  return call.context().Number(0);
}

JsValue CAppV8Handler::GetTrayPos(NativeCall& call) {
  auto answer = Wait(call, "GetTrayPos");
  if (!answer) return JsValue();
  const platform::SharedRect& rect = answer->rect;
  // This is the same all-zero test as RectObject, but the object keeps raw right and bottom edges
  // and adds the answer's number as `taskbaredge`.
  if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) return JsValue();
  const JsContext& context = call.context();
  JsValue object = context.NewObject();
  object.Set("left", context.Number(rect.left));
  object.Set("top", context.Number(rect.top));
  object.Set("right", context.Number(rect.right));
  object.Set("bottom", context.Number(rect.bottom));
  object.Set("taskbaredge", context.Number(answer->number));
  return object;
}

JsValue CAppV8Handler::GetDiskSerialNumber(NativeCall& call) {
  return call.context().String(state_.environment.disk_serial);
}

JsValue CAppV8Handler::IsWindowExist(NativeCall& call) {
  // Answers false without asking the browser when no window name is given.
  if (call.count() < 1) return call.context().Bool(false);
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  return WaitForBool(call, "IsWindowExist", std::move(arguments));
}

JsValue CAppV8Handler::GetWindowRect(NativeCall& call) {
  ListValue arguments;
  // There is no argument check here: a missing name is sent as "".
  arguments.SetString(0, Text(call, 0));
  auto answer = Wait(call, "GetWindowRect", std::move(arguments));
  return answer ? RectObject(call, answer->rect) : JsValue();
}

JsValue CAppV8Handler::GetLastTalkingWndPos(NativeCall& call) {
  auto answer = Wait(call, "GetLastTalkingWndPos");
  return answer ? RectObject(call, answer->rect) : JsValue();
}

JsValue CAppV8Handler::GetCurrWorkspace(NativeCall& call) {
  return call.context().String(state_.environment.current_workspace);
}

JsValue CAppV8Handler::SetCurrWorkspace(NativeCall& call) {
  // Follows the same rules as SetNetwork: -1 without an argument, otherwise the local copy is set
  // first and 0 is returned whatever Send did.
  if (call.count() < 1) return call.context().Number(-1);
  state_.environment.current_workspace = Text(call, 0);
  ListValue arguments;
  arguments.SetString(0, state_.environment.current_workspace);
  Send(call, "SetCurrWorkspace", std::move(arguments));
  return call.context().Number(0);
}

JsValue CAppV8Handler::SetAutoRun(NativeCall& call) {
  ListValue arguments;
  // A missing argument means false, so calling it bare turns autorun off.
  arguments.SetBool(0, call.count() >= 1 && call.arg(0).ToBool());
  Send(call, "SetAutoRun", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::GetAutoRun(NativeCall& call) { return WaitForBool(call, "GetAutoRun"); }

JsValue CAppV8Handler::CreateTray(NativeCall& call) { return WaitForBool(call, "CreateTray"); }

JsValue CAppV8Handler::ExecuteOtherFrameJs(NativeCall& call) {
  // Exactly three arguments are required. The answer says only whether the message was sent, not
  // whether the script ran.
  if (call.count() != 3) return call.context().Bool(false);
  ListValue arguments;
  for (std::size_t i = 0; i < 3; ++i) arguments.SetString(i, Text(call, i));
  return call.context().Bool(Send(call, "ExecuteOtherFrameJs", std::move(arguments)));
}

JsValue CAppV8Handler::IsVisible(NativeCall& call) {
  ListValue arguments;
  // Without an argument the browser gets an empty list.
  if (call.count() >= 1) arguments.SetString(0, Text(call, 0));
  return WaitForBool(call, "IsVisible", std::move(arguments));
}

JsValue CAppV8Handler::GetProgramVersion(NativeCall& call) {
  // The version followed by the build in parentheses, both compile-time constants.
  return call.context().String(std::string(kProgramVersion) + "(" + kProgramBuild + ")");
}

JsValue CAppV8Handler::DestroyTray(NativeCall& call) {
  Send(call, "DestroyTray");
  return JsValue();
}

// Both wait for the browser process's answer: false when there was nothing
// to install or ignore (the start page hears why as an event).
JsValue CAppV8Handler::InstallUpdatePackage(NativeCall& call) { return WaitForBool(call, "InstallUpdatePackage"); }

JsValue CAppV8Handler::IgnoreUpdatePackage(NativeCall& call) { return WaitForBool(call, "IgnoreUpdatePackage"); }

JsValue CAppV8Handler::ModifyWindowID(NativeCall& call) {
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  arguments.SetString(1, Text(call, 1));
  return call.context().Bool(Send(call, "ModifyWindowID", std::move(arguments)));
}

JsValue CAppV8Handler::PrepareChangeWorkSpace(NativeCall& call) {
  return call.context().Bool(Send(call, "PrepareChangeWorkSpace"));
}

// Always answers the empty string and does nothing else.
JsValue CAppV8Handler::SaveFile(NativeCall& call) { return call.context().String(""); }

// The browser process starts the file manager and waits for it: a program
// started from here would be a child of the web process, which never reaps
// it.
JsValue CAppV8Handler::OpenDir(NativeCall& call) {
  if (call.count() < 1) return call.context().Bool(false);
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  // Slot 1 tells the browser whether a second argument was given, since slot 2 is "" either way.
  arguments.SetBool(1, call.count() >= 2);
  arguments.SetString(2, Text(call, 1));
  return WaitForBool(call, "OpenDir", std::move(arguments));
}

JsValue CAppV8Handler::GetSaveFileName(NativeCall& call) { return call.context().String(""); }

JsValue CAppV8Handler::GetDownloadDir(NativeCall& call) {
  // `create_directories` is only tried when the folder is not already a directory. The error_code
  // overloads report failure instead of throwing; on failure the Desktop path is used.
  const std::filesystem::path folder = bridge::UserDirs::Documents() / "Veltrion";
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec) || std::filesystem::create_directories(folder, ec))
    return call.context().String(folder.string());
  return call.context().String(bridge::UserDirs::Desktop().string());
}

JsValue CAppV8Handler::SetDownloadDir(NativeCall& call) {
  // A missing argument answers undefined and sends nothing.
  if (call.count() < 1) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  Send(call, "SetDownloadDir", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::OpenFile(NativeCall& call) {
  // The codes are -4 for no argument or no answer at all, and -1 for an empty path. Anything else
  // is what CodeOf derives from the browser's answer.
  if (call.count() < 1) return call.context().Number(-4);
  const std::string path = Text(call, 0);
  if (path.empty()) return call.context().Number(-1);
  ListValue arguments;
  arguments.SetString(0, path);
  auto answer = Wait(call, "OpenFile", std::move(arguments));
  return call.context().Number(answer ? bridge::CodeOf(*answer) : -4);
}

// Filled from the command-line switch at start-up and replaced by the browser's login-data
// message.
JsValue CAppV8Handler::GetThirdPartLoginData(NativeCall& call) { return call.context().String(state_.login_data); }

JsValue CAppV8Handler::ClearThirdPartLoginData(NativeCall&) {
  // Only the render-process copy is cleared; nothing is sent to the browser.
  state_.login_data.clear();
  return JsValue();
}

JsValue CAppV8Handler::OpenUploadFileDialog(NativeCall& call) {
  Send(call, "OpenUploadFileDialog");
  return JsValue();
}

JsValue CAppV8Handler::Log(NativeCall& call) {
  if (call.count() < 1) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  // The message name is lower-case "log", matching the table key rather than the member name.
  Send(call, "log", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::ImgPreview(NativeCall& call) {
  if (call.count() < 1) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  arguments.SetString(1, Text(call, 1));
  // The third argument is converted to a number and defaults to 0.0; a missing second argument is
  // sent as "".
  arguments.SetDouble(2, call.count() >= 3 ? call.arg(2).ToDouble() : 0.0);
  Send(call, "ImgPreview", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::GetOSInfo(NativeCall& call) {
  JsValue object = call.context().NewObject();
  object.Set("os", call.context().String(state_.environment.os_name));
  object.Set("bits", call.context().Number(state_.environment.bits));
  return object;
}

JsValue CAppV8Handler::GoBack(NativeCall& call) {
  // Handled in the render process itself; nothing is sent when no browser is found.
  if (auto browser = process_.GetBrowserForContext(call.context())) browser->GoBack();
  return JsValue();
}

JsValue CAppV8Handler::SetTokenInfo(NativeCall& call) {
  // Two arguments are required but three slots are always sent, the third being "" when absent.
  if (call.count() < 2) return JsValue();
  ListValue arguments;
  for (std::size_t i = 0; i < 3; ++i) arguments.SetString(i, Text(call, i));
  Send(call, "SetTokenInfo", std::move(arguments));
  return JsValue();
}

// Does nothing and answers undefined.
JsValue CAppV8Handler::SaveImageToDisk(NativeCall&) { return JsValue(); }

JsValue CAppV8Handler::AddDownloadTask(NativeCall& call) {
  if (call.count() < 4) return JsValue();
  ListValue arguments;
  // At least four arguments are required; only the first four are forwarded.
  for (std::size_t i = 0; i < 4; ++i) arguments.SetString(i, Text(call, i));
  Send(call, "AddDownloadTask", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::AddUploadTask(NativeCall& call) {
  if (call.count() != 3) return JsValue();
  ListValue arguments;
  for (std::size_t i = 0; i < 3; ++i) arguments.SetString(i, Text(call, i));
  Send(call, "AddUploadTask", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::AbortUploadTask(NativeCall& call) {
  if (call.count() != 1) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  Send(call, "AbortUploadTask", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::WriteUserData(NativeCall& call) {
  if (call.count() < 1) return JsValue();
  // The copy is kept locally so ReadUserData answers at once, even when no browser took the
  // message.
  state_.user_data_copy = Text(call, 0);
  ListValue arguments;
  arguments.SetString(0, state_.user_data_copy);
  Send(call, "WriteUserData", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::ReadUserData(NativeCall& call) { return call.context().String(state_.user_data_copy); }

JsValue CAppV8Handler::IsInSessionContainer(NativeCall& call) {
  if (call.count() < 1) return call.context().Bool(false);
  const std::string id = Text(call, 0);
  // An empty id is never looked up and answers false.
  return call.context().Bool(!id.empty() && state_.sessions.Contains(id));
}

JsValue CAppV8Handler::Add2SessionContainer(NativeCall& call) {
  // A missing argument answers undefined, while an empty id answers false. Id and text are joined
  // with no separator in the debug line.
  if (call.count() < 1) return JsValue();
  const std::string id = Text(call, 0);
  if (id.empty()) return call.context().Bool(false);
  DebugOutput("Add2SessionContainer" + id + "\n");
  state_.sessions.Add(id);
  return call.context().Bool(true);
}

JsValue CAppV8Handler::DelFromSessionContainer(NativeCall& call) {
  if (call.count() < 1) return JsValue();
  const std::string id = Text(call, 0);
  // Same rules as Add2SessionContainer. Removal answers true whether or not the id was present.
  if (id.empty()) return call.context().Bool(false);
  DebugOutput("DelFromSessionContainer" + id + "\n");
  state_.sessions.Remove(id);
  return call.context().Bool(true);
}

JsValue CAppV8Handler::ClearSessionContainer(NativeCall&) {
  state_.sessions.Clear();
  return JsValue();
}

// One string of all ids, as Joined forms it.
JsValue CAppV8Handler::GetAllSesssion(NativeCall& call) { return call.context().String(state_.sessions.Joined()); }

JsValue CAppV8Handler::ClearGarbage(NativeCall& call) {
  // No working set to trim here: hand freed heap pages back instead.
  malloc_trim(0);
  return call.context().Bool(true);
}

JsValue CAppV8Handler::ShowDownloadTool(NativeCall& call) {
  // The answer tells only whether the message was sent.
  return call.context().Bool(Send(call, "ShowDownloadTool"));
}

// The web process has no desktop of its own: the browser process reads the
// keyboard.
JsValue CAppV8Handler::GetCapsLockStatus(NativeCall& call) { return WaitForBool(call, "GetCapsLockStatus"); }

JsValue CAppV8Handler::ShowSettingWnd(NativeCall& call) { return call.context().Bool(Send(call, "ShowSettingWnd")); }

JsValue CAppV8Handler::GetSetupFrom(NativeCall& call) {
  // The file is read whole in binary. A missing, unreadable or empty file falls through to the
  // fixed JSON below.
  std::ifstream in(platform::ProgramFolder() / kSetupFromFile, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!text.str().empty()) return call.context().String(text.str());
  // Written out: the JSON writer sorts keys, and the pages get them in this order.
  return call.context().String(R"({"utm_source":"veltrion","utm_medium":"zhuce"})");
}

JsValue CAppV8Handler::ExecuteJBCallback(NativeCall& call) {
  if (call.count() != 3) return JsValue();
  ListValue arguments;
  // The first argument goes as a 32-bit integer; the other two go as strings.
  arguments.SetInt(0, call.arg(0).ToInt32());
  arguments.SetString(1, Text(call, 1));
  arguments.SetString(2, Text(call, 2));
  Send(call, "ExecuteJBCallback", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::SaveNewImageToDB(NativeCall& call) {
  // Exactly one argument is required, or nothing is sent.
  if (call.count() != 1) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  Send(call, "SaveNewImageToDB", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::DelPicFromPreGroup(NativeCall& call) {
  // Exactly two arguments are required, or nothing is sent.
  if (call.count() != 2) return JsValue();
  ListValue arguments;
  arguments.SetString(0, Text(call, 0));
  arguments.SetString(1, Text(call, 1));
  Send(call, "DelPicFromPreGroup", std::move(arguments));
  return JsValue();
}

JsValue CAppV8Handler::SendPasteEvent(NativeCall& call) {
  // Sent without arguments; the send result is dropped and the answer is always undefined.
  Send(call, "SendPasteEvent");
  return JsValue();
}
