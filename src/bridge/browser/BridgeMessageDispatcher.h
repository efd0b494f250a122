#pragma once
// The browser-process entry for messages from pages. Each window's client
// handler owns one dispatcher and calls it from its OnProcessMessageReceived;
// the dispatcher serialises its messages with its own lock (the handler's
// lock) and routes them by exact name:
//   waiting-call names   answered through the shared slot (SyncCallAnswerer);
//                        "OpenDir" and "OpenFile" start their programs here,
//                        in the browser process, which reaps them
//   forwarded names      handed to BridgeServices
//   "COMMAND"            the command handler (SetCommandHandler)
//   "ExecuteJBCallback"  the bridge reply (JsBridge)
//   any other name       sent back unchanged to the sending window's
//                        render process, to the page callbacks there
// Messages from a window whose page is not of a trusted origin are dropped
// and logged.
//
// Thread rules: the user-interface thread. One object per client handler;
// it holds no reference to the handler or its browser.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/engine/ProcessMessage.h"

namespace bridge {

class BridgeMessageDispatcher {
 public:
  // Runs a "COMMAND" message; answers whether it was handled.
  using CommandHandler =
      std::function<bool(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                         const platform::engine::ProcessMessage& message)>;
  // Process-wide; install at start-up (until then "COMMAND" is logged and
  // dropped).
  static void SetCommandHandler(CommandHandler handler);

  // True when the message was taken (always, apart from a null browser).
  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                                const platform::engine::ProcessMessage& message);

  // The network id the pages reported last ("RecordNetworkID"); any thread.
  static std::string NetworkId();

 private:
  bool Dispatch(const std::shared_ptr<platform::engine::Browser>& browser, platform::engine::ProcessId source,
                const platform::engine::ProcessMessage& message);
  std::recursive_mutex mutex_;
};

}  // namespace bridge
