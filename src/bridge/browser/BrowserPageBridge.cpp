#include "bridge/browser/BrowserPageBridge.h"

#include "bridge/TrustedOrigins.h"
#include "bridge/browser/JsBridge.h"
#include "bridge/data/DataAnswerHandler.h"
#include "bridge/data/DataService.h"
#include "core/Log.h"
#include "platform/engine/Url.h"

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
                                        std::shared_ptr<platform::engine::Frame> main_frame, const std::string& url) {
  // The window client has already sent system schemes away and checked the
  // main frame; the bridge applies the trust rule and sends the envelope.
  JsBridge::Instance().OnBridgeRequest(std::move(browser), std::move(main_frame), url);
}

std::shared_ptr<platform::engine::ResourceHandler> BrowserPageBridge::GetDataServiceHandler(
    std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
    const std::string& method_name) {
  // The data service hands out account data: a remote page shown in one of
  // our windows must not reach it.
  if (!frame && browser) frame = browser->GetMainFrame();
  const std::string page = frame ? frame->GetURL() : std::string();
  if (!TrustedOrigins::Current().IsTrustedUrl(page)) {
    // The origin only: a page's full address can carry tokens.
    LogToFile_Ex("bridge", "data-service method %s from a page of %s refused", method_name.c_str(),
                 platform::engine::Url::Parse(page).Origin().c_str());
    return nullptr;
  }
  if (!DataService::Instance().HasMethod(method_name)) {
    LogToFile_Ex("bridge", "data-service method %s is not known", method_name.c_str());
    return nullptr;
  }
  return std::make_shared<DataAnswerHandler>(method_name, std::move(browser));
}

}  // namespace bridge

namespace bridge {

bool BrowserPageBridge::IsTrustedPage(const std::string& url) const {
  return TrustedOrigins::Current().IsTrustedUrl(url);
}

}  // namespace bridge
