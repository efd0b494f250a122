#pragma once
// The page bridge of a window's client handler: page messages go to a
// BridgeMessageDispatcher of its own, bridge requests to JsBridge. Start-up
// installs it for every handler with
//   PageBridge::SetFactory(BrowserPageBridge::Factory());
// Data-service requests are answered only for pages the bridge trusts (the
// archive's and the configured origins); until the data service is
// installed, trusted ones keep the base class's answer.
//
// Thread rules: as PageBridge.
#include "browser/PageBridge.h"
#include "bridge/browser/BridgeMessageDispatcher.h"

namespace bridge {

class BrowserPageBridge : public PageBridge {
 public:
  static PageBridge::Factory Factory();

  bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser, platform::engine::ProcessId source,
                                const platform::engine::ProcessMessage& message) override;
  void OnBridgeRequest(std::shared_ptr<platform::engine::Browser> browser,
                       std::shared_ptr<platform::engine::Frame> main_frame, const std::string& url) override;
  std::shared_ptr<platform::engine::ResourceHandler> GetDataServiceHandler(
      std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
      const std::string& method_name) override;
  bool IsTrustedPage(const std::string& url) const override;

 private:
  BridgeMessageDispatcher dispatcher_;
};

}  // namespace bridge
