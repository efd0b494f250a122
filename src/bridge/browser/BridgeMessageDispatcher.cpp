/*
 * Routes page messages in the browser process. OnProcessMessageReceived judges the sending frame's
 * address (or the main frame's) with TrustedOrigins, refuses untrusted messages while still
 * answering any waiting call, and passes trusted ones to Dispatch. Dispatch tries waiting calls
 * first (answered through SyncCallAnswerer with the generation taken from the arguments), then
 * forwarded calls to CurrentBridgeServices, then "COMMAND" and "ExecuteJBCallback", and sends any
 * other name back to the render process. The command handler and the last network id are
 * process-wide and guarded by g_static_mutex, apart from each dispatcher's own recursive lock.
 */
#include "bridge/browser/BridgeMessageDispatcher.h"

#include "bridge/SyncCallProtocol.h"
#include "bridge/TrustedOrigins.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/browser/JsBridge.h"
#include "bridge/browser/SyncCallAnswerer.h"
#include "core/Log.h"
#include "platform/engine/Url.h"

namespace bridge {

using platform::engine::Browser;
using platform::engine::ListValue;
using platform::engine::ProcessId;
using platform::engine::ProcessMessage;

namespace {

std::mutex g_static_mutex;
BridgeMessageDispatcher::CommandHandler g_command_handler;  // guarded by g_static_mutex
std::string g_network_id;                                   // guarded by g_static_mutex
// The text of "WriteUserData" is converted and dropped under this lock.
std::mutex g_user_data_mutex;

// The waiting calls: answered through the slot, always signalled.
bool IsWaitingCall(const std::string& name) {
  // Exact, case-sensitive names. A name added here also needs its own branch in AnswerWaitingCall,
  // whose final else answers with the tray rectangle, and, if it answers a rectangle, a place in
  // RefuseWaitingCall's rectangle test.
  return name == "IsWindowExist" || name == "IsVisible" || name == "GetWindowRect" || name == "GetLastTalkingWndPos" ||
         name == "GetAutoRun" || name == "CreateTray" || name == "GetTrayPos" || name == "GetCapsLockStatus" ||
         name == "OpenDir" || name == "OpenFile" || name == "InstallUpdatePackage" || name == "IgnoreUpdatePackage";
}

// A refused waiting call still gets its answer (false, or no rectangle),
// so the web process stops waiting at once instead of at its deadline.
void RefuseWaitingCall(const ProcessMessage& message) {
  if (!IsWaitingCall(message.GetName())) return;
  ListValue arguments = message.GetArgumentList();
  // The message is const, so a local copy of its arguments goes to TakeSyncGeneration; the
  // generation is sent with the answer so that it reaches the call that waits.
  const std::uint64_t generation = TakeSyncGeneration(arguments);
  SyncCallAnswerer& answerer = SyncCallAnswerer::Instance();
  const std::string& name = message.GetName();
  const bool rect = name == "GetWindowRect" || name == "GetLastTalkingWndPos" || name == "GetTrayPos";
  // "OpenFile" is answered as a rectangle carrying a code, as in AnswerWaitingCall, so a refusal
  // keeps that answer kind and sends code -4.
  if (name == "OpenFile") {
    answerer.AnswerRect(CodeAnswer(-4), generation);
  } else if (rect) {
    // A refused "GetTrayPos" gets an empty rectangle and no taskbar edge.
    answerer.AnswerRect(platform::SharedRect{}, generation);
  } else {
    answerer.AnswerBool(false, generation);
  }
}

// Arguments by value: the generation is taken from this copy, not from the message. Returns false
// for names that are not waiting calls, so Dispatch tries the next route.
bool AnswerWaitingCall(const std::string& name, ListValue arguments, const Browser& browser) {
  if (!IsWaitingCall(name)) return false;
  const std::uint64_t generation = TakeSyncGeneration(arguments);
  BridgeServices& services = CurrentBridgeServices();
  SyncCallAnswerer& answerer = SyncCallAnswerer::Instance();
  // Index 0 is the window id for the window calls and the path for "OpenDir" and "OpenFile"; calls
  // without arguments read it and ignore it.
  const std::string id = arguments.GetString(0);
  if (name == "IsWindowExist") {
    // An empty id answers false without asking the services; "GetWindowRect" likewise answers an
    // empty rectangle.
    answerer.AnswerBool(!id.empty() && services.WindowExists(id), generation);
  } else if (name == "IsVisible") {
    // The id is passed even when empty: the services then answer for the window showing `browser`.
    answerer.AnswerBool(services.IsWindowVisible(id, browser), generation);
  } else if (name == "GetWindowRect") {
    answerer.AnswerRect(id.empty() ? platform::SharedRect{} : services.WindowRect(id), generation);
  } else if (name == "GetLastTalkingWndPos") {
    answerer.AnswerRect(services.LastTalkingRect(), generation);
  } else if (name == "GetAutoRun") {
    answerer.AnswerBool(services.AutorunExists(), generation);
  } else if (name == "CreateTray") {
    answerer.AnswerBool(services.CreateTray(), generation);
  } else if (name == "GetCapsLockStatus") {
    answerer.AnswerBool(services.IsCapsLockOn(), generation);
  } else if (name == "InstallUpdatePackage") {
    answerer.AnswerBool(services.InstallUpdatePackage(), generation);
  } else if (name == "IgnoreUpdatePackage") {
    answerer.AnswerBool(services.IgnoreUpdatePackage(), generation);
  } else if (name == "OpenDir") {
    // Argument 1 says whether argument 2, a name to select in the folder, is present.
    const std::optional<std::string> select =
        arguments.GetBool(1) ? std::optional<std::string>(arguments.GetString(2)) : std::nullopt;
    answerer.AnswerBool(services.OpenFolder(id, select), generation);
  } else if (name == "OpenFile") {
    // The opener may still be deciding: the answer follows from its thread.
    services.OpenPath(
        id, [generation](int code) { SyncCallAnswerer::Instance().AnswerRect(CodeAnswer(code), generation); });
  } else {
    // The taskbar's edge travels beside the rectangle: only this process
    // sees the desktop.
    answerer.AnswerRect(services.TrayRect(), generation, services.TaskbarEdge());
  }
  // Every waiting name gets exactly one answer, here or later from the "OpenFile" callback.
  return true;
}

// The forwarded messages: no answer goes back.
bool RunForwarded(const std::string& name, const ListValue& a) {
  // Returns false for unknown names so that Dispatch goes on to "COMMAND" and the rest.
  BridgeServices& services = CurrentBridgeServices();
  if (name == "SetAutoRun") {
    services.SetAutorun(a.GetBool(0));
  } else if (name == "DestroyTray") {
    services.DestroyTray();
  } else if (name == "ExecuteOtherFrameJs") {
    services.ExecuteOtherFrameJs(a.GetString(0), a.GetString(1), a.GetString(2));
  } else if (name == "PrepareChangeWorkSpace") {
    services.CloseWindowsForWorkspaceChange();
  } else if (name == "ModifyWindowID") {
    services.RenameWindow(a.GetString(0), a.GetString(1));
  } else if (name == "log" || name == "SetTokenInfo") {
    // Read and dropped: nothing is written (sign-in goes through the data
    // service).
  } else if (name == "ImgPreview") {
    services.ImgPreview(a.GetString(0), a.GetString(1), a.GetDouble(2));
  } else if (name == "SetCurrWorkspace") {
    services.SetCurrentWorkspace(a.GetString(0));
  } else if (name == "AddDownloadTask") {
    services.AddDownloadTask(a.GetString(0), a.GetString(1), a.GetString(2), a.GetString(3));
  } else if (name == "AddUploadTask") {
    services.AddUploadTask(a.GetString(0), a.GetString(1), a.GetString(2));
  } else if (name == "AbortUploadTask") {
    services.AbortUploadTask(a.GetString(0));
  } else if (name == "SetDownloadDir") {
    services.SetDownloadDir(a.GetString(0));
  } else if (name == "WriteUserData") {
    std::lock_guard<std::mutex> lock(g_user_data_mutex);
    // Nothing is stored: the render processes keep their own copies.
  } else if (name == "ShowDownloadTool") {
    services.ShowDownloadTool();
  } else if (name == "ShowSettingWnd") {
    services.ShowSettingWnd();
  } else if (name == "RecordNetworkID") {
    const std::string id = a.GetString(0);
    // An empty id leaves the previously recorded one in place.
    if (!id.empty()) {
      std::lock_guard<std::mutex> lock(g_static_mutex);
      g_network_id = id;
    }
  } else if (name == "OpenUploadFileDialog") {
    services.OpenUploadFileDialog();
  } else if (name == "SendPasteEvent") {
    services.SendPasteEvent();
  } else if (name == "SaveNewImageToDB") {
    services.SaveNewImageToDB(a.GetString(0));
  } else if (name == "DelPicFromPreGroup") {
    services.DelPicFromPreGroup(a.GetString(0), a.GetString(1));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// One handler for all dispatchers of the process; a later call replaces it.
void BridgeMessageDispatcher::SetCommandHandler(CommandHandler handler) {
  std::lock_guard<std::mutex> lock(g_static_mutex);
  g_command_handler = std::move(handler);
}

std::string BridgeMessageDispatcher::NetworkId() {
  std::lock_guard<std::mutex> lock(g_static_mutex);
  return g_network_id;
}

bool BridgeMessageDispatcher::OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                                       const ProcessMessage& message) {
  // A null browser is the only case answered false (not taken).
  if (!browser) return false;
  // Recursive: a path that re-enters this dispatcher on the same thread does not block on its own
  // lock.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Judged by the frame that sent it, when the engine names one (the page
  // around it may hold frames of other origins); else by the main frame.
  std::string page = message.GetSourceFrameURL().value_or(std::string());
  // No source frame named: the main frame's address is used, or an empty page when there is none.
  if (!message.GetSourceFrameURL()) {
    auto main_frame = browser->GetMainFrame();
    page = main_frame ? main_frame->GetURL() : std::string();
  }
  if (!TrustedOrigins::Current().IsTrustedUrl(page)) {
    LogToFile_Ex("bridge", "message %s from a page of %s dropped", message.GetName().c_str(),
                 platform::engine::Url::Parse(page).Origin().c_str());
    RefuseWaitingCall(message);
    // True even when refused, so the message goes nowhere else.
    return true;
  }
  return Dispatch(browser, source, message);
}

bool BridgeMessageDispatcher::Dispatch(const std::shared_ptr<Browser>& browser, ProcessId source,
                                       const ProcessMessage& message) {
  const std::string& name = message.GetName();
  // Waiting calls are tried first, then forwarded names; the two lists share no name.
  if (AnswerWaitingCall(name, message.GetArgumentList(), *browser)) return true;
  if (RunForwarded(name, message.GetArgumentList())) return true;
  if (name == "COMMAND") {
    CommandHandler handler;
    {
      std::lock_guard<std::mutex> lock(g_static_mutex);
      // The handler is copied under the lock and called outside it, so a handler that calls
      // SetCommandHandler or NetworkId does not block on this non-recursive mutex.
      handler = g_command_handler;
    }
    if (handler) return handler(browser, source, message);
    LogToFile_Ex("bridge", "COMMAND: no command dispatcher installed");
    return true;
  }
  if (name == "ExecuteJBCallback") {
    JsBridge::Instance().ExecuteJBCallback(message.GetArgumentList());
    return true;
  }
  // Not ours: back to the page callbacks of the sending window's process.
  return browser->SendProcessMessage(ProcessId::Renderer, message);
}

}  // namespace bridge
