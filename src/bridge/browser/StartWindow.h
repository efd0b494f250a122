#pragma once
// Sending to the hidden start window "start_007", which runs the web
// client's main logic and receives every bridge event and request.
//
// The start window is found through a locator that the window registry
// installs (it answers the start window's browser, or null while there is
// none). Until one is installed, SendToStartWindow finds no start window.
//
// Thread rules: SendToStartWindow may be called from any thread (the upload
// library raises events from its own threads), so the locator must be safe
// to call from any thread. SetStartBrowserLocator at start-up, before
// events flow.
#include <functional>
#include <memory>

#include "platform/engine/Browser.h"
#include "platform/engine/ProcessMessage.h"

namespace bridge {

inline constexpr char kStartWindowId[] = "start_007";

using StartBrowserLocator = std::function<std::shared_ptr<platform::engine::Browser>()>;

void SetStartBrowserLocator(StartBrowserLocator locator);
// The start window's browser through the locator; null when none.
std::shared_ptr<platform::engine::Browser> FindStartBrowser();

}  // namespace bridge

// Sends `message` to the start window's render process. False when there is
// no start window (the message is dropped), else the engine's send result.
bool SendToStartWindow(const platform::engine::ProcessMessage& message);
