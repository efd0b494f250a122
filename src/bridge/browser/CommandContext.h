#pragma once
// The bridge context of one "COMMAND" message: the client handler of the
// window that received it (its window is the sender's window), the sender's
// browser and the process the message came from. A context without a
// browser is no context: operations that need one answer -1.
// Thread rules: a plain value, copied freely on the user-interface thread.
#include <memory>

#include "browser/WindowClient.h"
#include "platform/engine/Browser.h"
#include "platform/engine/ProcessMessage.h"

struct CommandContext {
  std::shared_ptr<WindowClient> handler;
  std::shared_ptr<platform::engine::Browser> browser;
  platform::engine::ProcessId source = platform::engine::ProcessId::Renderer;

  bool present() const { return browser != nullptr; }
  // The sender's window; null when the handler has none (any more).
  HWND SenderWindow() const { return handler ? handler->GetWindowHandle() : nullptr; }
};
