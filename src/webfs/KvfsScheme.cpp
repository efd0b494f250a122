/*
 * Creates the kvfs scheme factory over the process-wide web storage and hands it to the engine
 * through the caller's registrar.
 */
#include "webfs/KvfsScheme.h"

#include "core/Log.h"
#include "webfs/WebStorage.h"

std::shared_ptr<CefSchemeHandlerFactoryImpl> RegisterKvfsScheme(const SchemeFactoryRegistrar& register_with_engine) {
  auto factory = std::make_shared<CefSchemeHandlerFactoryImpl>(GlobalWebStorage());
  factory->RegisterKind(kKvfsScheme, kKvfsDomain, CefSchemeHandlerFactoryImpl::kWebResources);
  // An empty registrar is treated like a refusal: the refusal is logged and null is returned.
  if (!register_with_engine || !register_with_engine(kKvfsScheme, kKvfsDomain, factory)) {
    LogToFile_Ex("webfs", "the engine refused the %s://%s handlers", kKvfsScheme, kKvfsDomain);
    return nullptr;
  }
  return factory;
}
