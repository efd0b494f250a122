#pragma once
// Runs the numbered commands pages send in a "COMMAND" message. Argument 0
// is JSON text (comments allowed) holding one array; each element that is
// an object is one command {"code": number, "param": object}, run in array
// order. A code counts only as a whole number in the signed 32-bit range
// (200 and 200.0, not "200" or 200.5; otherwise it is -1, an unknown code);
// a command without an object "param" does nothing and yields -1; unknown
// codes do nothing and yield 0. A command that fails does not stop the
// following ones. The message counts as handled when the last command
// yielded 0.
//
// Text that is not JSON, a top-level value that is not an array, text
// longer than kMaxTextBytes or nested deeper than
// CommandTextReader::kMaxNesting are dropped without effect; nothing thrown
// inside ever leaves the dispatcher. CommandTextReader reads the text (a
// quick reader for plain texts, the general parser for the rest).
//
// Codes 100-116 are the window operations (CefWndCommands); 200 and 207
// the quit (WindowServices); 204, 208 and 311 are handled here; the rest go
// to the services behind CommandTargets.
//
// Thread rules: user-interface thread only, one message at a time (the
// window's message dispatch serialises them). A command that runs a nested
// loop (the folder dialog) may see further messages meanwhile; each message
// runs its commands with its own context, and the dispatcher's context is
// always that of the latest message. Singleton until process exit.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/browser/CommandContext.h"
#include "bridge/browser/CommandTextReader.h"

class CommandDispatcher {
 public:
  static constexpr std::size_t kMaxTextBytes = 4 * 1024 * 1024;
  static constexpr const char* kFolderDialogTitle = "请选择目录";
  static constexpr const char* kChosenFolderMessage = "msg_choosedownloaddir";

  static CommandDispatcher& Instance();
  // Makes this dispatcher the one the bridge hands "COMMAND" messages to.
  static void Install();

  // The bridge's entry: the sender's window and handler are found through
  // the window registry by the browser. Answers whether it was handled.
  bool OnCommandMessage(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                        const platform::engine::ProcessMessage& message);
  // Parses `text`, makes `context` current and runs the commands.
  bool Run(const CommandContext& context, std::string_view text);
  // One command with a given context; its result.
  int RunCommand(const CommandContext& context, int code, const Json::Value& param);

  const CommandContext& context() const { return context_; }
  bool capture_hide() const { return capture_hide_; }
  HWND capture_window() const { return capture_window_; }

 private:
  CommandDispatcher();
  // The client handler of the window showing `browser`, or null.
  std::shared_ptr<WindowClient> SenderHandler(const platform::engine::Browser& browser);
  int CaptureScreen(const CommandContext& context, const Json::Value& param);
  int QuitUnlessBlocked(const CommandContext& context);
  int ChooseDownloadFolder(const CommandContext& context, const Json::Value& param);
  int EnterpriseChanged();

  CommandTextReader text_reader_;
  std::vector<CommandEntry> commands_;  // the outermost run's commands
  int run_depth_ = 0;
  CommandContext context_;
  // The last sender found, kept while the registry's membership is
  // unchanged: a page sends its commands in bursts, and the look-up would
  // otherwise take the registry's and the window's locks per message.
  struct SenderCache {
    int browser_id = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<WindowClient> handler;
  } sender_cache_;
  bool capture_hide_ = false;
  HWND capture_window_ = nullptr;
};
