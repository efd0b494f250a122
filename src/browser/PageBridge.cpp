/*
 * Supplies each client handler's page bridge. Create copies the installed factory under the lock
 * and calls it only after releasing the lock, so a slow factory does not block SetFactory or other
 * Create calls. The base-class handlers log what they receive, refuse it, and answer no
 * data-service method.
 */
#include "browser/PageBridge.h"

#include <mutex>

#include "core/Log.h"

namespace {
std::mutex g_factory_mutex;
PageBridge::Factory g_factory;  // guarded by g_factory_mutex
}  // namespace

std::unique_ptr<PageBridge> PageBridge::Create() {
  Factory factory;
  {
    std::lock_guard lock(g_factory_mutex);
    factory = g_factory;
  }
  // No factory, or a factory that returns null, still gives the base class, so Create never
  // returns null.
  std::unique_ptr<PageBridge> bridge = factory ? factory() : nullptr;
  return bridge ? std::move(bridge) : std::make_unique<PageBridge>();
}

void PageBridge::SetFactory(Factory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

bool PageBridge::OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> /*browser*/,
                                          platform::engine::ProcessId /*source*/,
                                          const platform::engine::ProcessMessage& message) {
  LogToFile_Ex("CefClientHandler", "page message %s dropped: no page bridge installed", message.GetName().c_str());
  // Returning false tells the client handler the message was not taken.
  return false;
}

void PageBridge::OnBridgeRequest(std::shared_ptr<platform::engine::Browser> /*browser*/,
                                 std::shared_ptr<platform::engine::Frame> /*main_frame*/, const std::string& /*url*/) {
  LogToFile_Ex("CefClientHandler", "bridge request dropped: no page bridge installed");
}

bool PageBridge::IsTrustedPage(const std::string& /*url*/) const { return false; }

std::shared_ptr<platform::engine::ResourceHandler> PageBridge::GetDataServiceHandler(
    std::shared_ptr<platform::engine::Browser> /*browser*/, std::shared_ptr<platform::engine::Frame> /*frame*/,
    const std::string& method_name) {
  LogToFile_Ex("CefClientHandler", "data-service method %s not answered: no data service installed",
               method_name.c_str());
  // A null handler stands for an unknown method, so the request gets no answer from this bridge.
  return nullptr;
}
