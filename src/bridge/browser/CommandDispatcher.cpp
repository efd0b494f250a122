/*
 * Handles each "COMMAND" message the bridge delivers. OnCommandMessage finds the sender's client
 * handler through the window registry and builds a CommandContext. Run checks the size, has
 * CommandTextReader parse the text, records the context as the latest one and runs every entry in
 * array order through RunCommand. RunCommand routes each code to CefWndCommands, WindowServices,
 * CommandTargets or the private handlers below. Several things persist between messages: the
 * reused command list, the nesting depth, the sender cache keyed by browser id and registry
 * generation, and the capture settings that capture_hide and capture_window read back.
 */
#include "bridge/browser/CommandDispatcher.h"

#include <exception>
#include <vector>

#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/browser/CommandTargets.h"
#include "browser/CCefWndMgr.h"
#include "browser/CefWndCommands.h"
#include "browser/FolderDialog.h"
#include "browser/JsonParam.h"
#include "browser/WindowServices.h"
#include "core/Log.h"
#include "core/ModuleLog.h"
#include "platform/desktop/DesktopApi.h"

using platform::engine::ProcessId;
using platform::engine::ProcessMessage;

namespace {

// Keeps only the string elements of the array under `key` and drops the rest. A missing key or a
// value that is not an array gives an empty list; for example, ["a", 3, "b"] gives {"a", "b"}.
std::vector<std::string> ReadStrings(const Json::Value& param, const char* key) {
  std::vector<std::string> strings;
  const Json::Value* array = json_param::Find(param, key);
  if (!array || !array->isArray()) return strings;
  for (const Json::Value& item : *array) {
    if (item.isString()) strings.push_back(item.asString());
  }
  return strings;
}

}  // namespace

CommandDispatcher& CommandDispatcher::Instance() {
  static CommandDispatcher dispatcher;
  return dispatcher;
}

void CommandDispatcher::Install() {
  bridge::BridgeMessageDispatcher::SetCommandHandler(
      [](std::shared_ptr<platform::engine::Browser> browser, ProcessId source, const ProcessMessage& message) {
        // Every message goes to the singleton, and the bridge takes its return value as the
        // "handled" answer.
        return Instance().OnCommandMessage(std::move(browser), source, message);
      });
}

CommandDispatcher::CommandDispatcher() = default;

bool CommandDispatcher::OnCommandMessage(std::shared_ptr<platform::engine::Browser> browser, ProcessId source,
                                         const ProcessMessage& message) {
  CommandContext context;
  context.source = source;
  // Without a browser no handler is looked up, so the context stays absent and commands that need
  // one answer -1. The look-up has to happen before `browser` is moved into the context.
  if (browser) context.handler = SenderHandler(*browser);
  context.browser = std::move(browser);
  // Argument 0 is the command text. The view is only read during Run, which builds the params as
  // JSON values.
  return Run(context, message.GetArgumentList().GetStringView(0));
}

std::shared_ptr<WindowClient> CommandDispatcher::SenderHandler(const platform::engine::Browser& browser) {
  CCefWndMgr& registry = CCefWndMgr::Instance();
  const int browser_id = browser.GetIdentifier();
  // Read before the look-up: a change during it makes the next message look again.
  const std::uint64_t generation = registry.membership_generation();
  // A hit needs a non-null cached handler as well as the same browser id and generation. A browser
  // whose window was not found is therefore looked up again on every message.
  if (sender_cache_.handler && sender_cache_.browser_id == browser_id && sender_cache_.generation == generation) {
    return sender_cache_.handler;
  }
  CCefWindow* window = registry.FindByBrowser(browser);
  std::shared_ptr<WindowClient> handler = window ? window->client() : nullptr;
  // A null result is stored too, but the hit test above never returns it.
  sender_cache_ = SenderCache{browser_id, generation, handler};
  return handler;
}

bool CommandDispatcher::Run(const CommandContext& context, std::string_view text) {
  try {
    // Texts over 4 MiB are refused before any parsing. This is far below the reader's own 64 MiB
    // limit, so this check is the one that applies.
    if (text.size() > kMaxTextBytes) {
      LogToFile_Ex("COMMAND", "dropped a command text of %zu bytes", text.size());
      return false;
    }
    // The list kept between messages saves an allocation per message; a
    // command that runs a nested loop (the folder dialog) may see this
    // function again before its own commands are done, so a nested run
    // gets a list of its own.
    std::vector<CommandEntry> nested_commands;
    std::vector<CommandEntry>& commands = run_depth_ == 0 ? commands_ : nested_commands;
    // The list is chosen before the depth rises, so only a run entered at depth 0 uses commands_.
    // The destructor restores the depth even when a command throws.
    struct DepthScope {
      explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
      ~DepthScope() { --depth_; }
      int& depth_;
    } depth_scope(run_depth_);
    // Declared after DepthScope, so it is destroyed first: the list is emptied on every exit,
    // exceptions included, before the depth drops.
    struct ClearScope {
      ~ClearScope() { list.clear(); }  // the params die with the message
      std::vector<CommandEntry>& list;
    } clear_scope{commands};
    // On kNotAnArray the list is empty. The context below is still updated, but no command runs
    // and the message counts as unhandled.
    const CommandTextReader::Result result = text_reader_.Read(text, &commands);
    if (result == CommandTextReader::Result::kNotJson) return false;
    // Messages from one page repeat the same context: skip the reference
    // count traffic of re-assigning equal pointers.
    if (context_.handler != context.handler) context_.handler = context.handler;
    if (context_.browser != context.browser) context_.browser = context.browser;
    context_.source = context.source;
    bool handled = false;
    // Commands run with this message's `context`, not context_, so a nested message that replaces
    // context_ does not affect them. Only the last result counts: 0, -1, 0 gives true, 0, -1 gives
    // false, and an empty array gives false.
    for (const CommandEntry& command : commands) handled = RunCommand(context, command.code, command.param) == 0;
    return handled;
  } catch (const std::exception& error) {
    LogToFile_Ex("COMMAND", "command text dropped: %s", error.what());
    return false;
  } catch (...) {
    return false;
  }
}

int CommandDispatcher::RunCommand(const CommandContext& context, int code, const Json::Value& param) {
  // A param that is not an object answers -1 before any routing, so even unknown codes yield -1 in
  // that case.
  if (!param.isObject()) return -1;
  CommandTargets& targets = CommandTargets::Current();
  // Covers 17 codes, 100 to 116 inclusive. The sender is nullopt without a browser, otherwise the
  // sender window, which may itself be null. A skin change these commands ask for goes to
  // CommandTargets::ChangeSkin.
  if (code >= 100 && code <= 116) {
    const CefWndCommands::Sender sender =
        context.present() ? CefWndCommands::Sender(context.SenderWindow()) : std::nullopt;
    return CefWndCommands::Run(code, param, sender, [&targets](const std::string& skin) { targets.ChangeSkin(skin); });
  }
  switch (code) {
    // 200 quits without conditions. 207 needs a present context and first tries to restore a
    // blocked window.
    case 200: WindowServices::Current().RequestQuit(); return 0;
    case 201: return targets.CreateTrayIcon();
    // 202 is accepted and does nothing.
    case 202: return 0;
    case 203:
      // "msgtype" is read by the page protocol and has no effect.
      return targets.BlinkTrayIcon(json_param::Int(param, "count"));
    case 204: return CaptureScreen(context, param);
    case 205: return targets.CheckForUpdates(json_param::Bool(param, "auto"));
    case 206: return targets.DownloadOfferedUpdate();
    case 207: return QuitUnlessBlocked(context);
    case 208: return ChooseDownloadFolder(context, param);
    case 211: return targets.SetTrayIconGray(json_param::Bool(param, "gray"));
    // The ring tone is always "yjm.mp3", whatever "filename" says.
    case 300: return targets.PlayRingTone();
    case 301: return targets.StopRingTone();
    case 302: return targets.PlayNotificationSound(json_param::Int(param, "type"));
    case 304: return targets.OpenAM(json_param::String(param, "groupId"), json_param::Bool(param, "join"));
    // The type is passed to json_param::Int with 1 as its third argument.
    case 305: return targets.StartExternalLogin(json_param::Int(param, "ThirdPartType", 1));
    case 306: return targets.AMStateChange(ReadStrings(param, "groupIds"), json_param::Bool(param, "isNew"));
    case 307: {
      const Json::Value* infos = json_param::Find(param, "groupInfos");
      // A missing or non-array "groupInfos" is passed on as an empty array.
      return targets.AMGrpInfo(infos && infos->isArray() ? *infos : Json::Value(Json::arrayValue));
    }
    case 308: return targets.AMState_Req(ReadStrings(param, "groupIds"), json_param::String(param, "personId"));
    case 309: return targets.AMSupport_Req(json_param::String(param, "eid"));
    case 310: return targets.ExitGroup_Notify(json_param::String(param, "groupId"), json_param::Int(param, "type"));
    case 311: return EnterpriseChanged();
    default: return 0;  // unknown codes, 209, 210 and 303 among them
  }
}

int CommandDispatcher::CaptureScreen(const CommandContext& context, const Json::Value& param) {
  // The hide flag and the sender are stored before the screenshot window is checked.
  // capture_hide() and capture_window() therefore reflect the latest 204 command even when no
  // capture starts.
  capture_hide_ = json_param::Bool(param, "hide");
  const HWND sender = context.SenderWindow();
  // Hiding needs both the flag and an existing sender window. A sender that is already gone is
  // stored as null below.
  if (capture_hide_ && sender) platform::ShowWindow(sender, SW_HIDE);
  capture_window_ = sender;
  CommandTargets& targets = CommandTargets::Current();
  // Without the screenshot window a hidden sender stays hidden.
  if (!targets.ScreenshotWindowExists()) return 0;
  // The command's result is whatever StartCapture answers.
  return targets.StartCapture(sender, capture_hide_);
}

int CommandDispatcher::QuitUnlessBlocked(const CommandContext& context) {
  if (!context.present()) return -1;
  WindowServices& services = WindowServices::Current();
  // When a blocked window is restored, the quit is skipped. Both outcomes answer 0.
  if (services.RestoreBlockedWindow()) return 0;
  services.RequestQuit();
  return 0;
}

int CommandDispatcher::ChooseDownloadFolder(const CommandContext& context, const Json::Value& param) {
  if (!context.present()) return -1;
  const std::string id = json_param::String(param, "id");
  HWND target = context.SenderWindow();
  // A non-empty "id" makes the registry window with that id own the dialog. An id the registry
  // does not know answers -1 without showing anything.
  if (!id.empty()) {
    target = CCefWndMgr::Instance().FindHandle(id);
    if (!target) return -1;
  }
  FolderDialogOptions options;
  options.title = kFolderDialogTitle;
  // The dialog may run a loop of its own: `context` is this message's copy.
  const std::string folder = FolderDialog::Current().Browse(target, options);
  platform::engine::ListValue arguments;
  // Whatever Browse returns goes to the sender's renderer as argument 0. The result reflects only
  // whether the message could be sent.
  arguments.SetString(0, folder);
  const bool sent =
      context.browser->SendProcessMessage(ProcessId::Renderer, ProcessMessage(kChosenFolderMessage, arguments));
  return sent ? 0 : -1;
}

int CommandDispatcher::EnterpriseChanged() {
  // Writes two log lines, then forwards the notification. The answer is 0 whatever the target
  // returns.
  TmpTxtLog().Write("ChangeEnterprice_Notify");
  LogToFile_Ex("MainLogic", "gbl_ChangeEnterprice ");
  CommandTargets::Current().ChangeEnterprice_Notify();
  return 0;
}
