#include "bridge/browser/BrowserPageBridge.h"

#include "bridge/browser/JsBridge.h"

namespace bridge {

PageBridge::Factory BrowserPageBridge::Factory() {
  return [] { return std::make_unique<BrowserPageBridge>(); };
}

bool BrowserPageBridge::OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser,
                                                 platform::engine::ProcessId source,
                                                 const platform::engine::ProcessMessage& message) {
  return dispatcher_.OnProcessMessageReceived(std::move(browser), source, message);
}

void BrowserPageBridge::OnBridgeRequest(std::shared_ptr<platform::engine::Browser> browser,
                                        std::shared_ptr<platform::engine::Frame> /*main_frame*/,
                                        const std::string& url) {
  // JsBridge takes the main frame from the browser again and applies the
  // trust rule; the system is never asked from here.
  bool allow_os_execution = false;
  JsBridge::Instance().OnProtocolExecution(std::move(browser), url, allow_os_execution);
}

}  // namespace bridge
