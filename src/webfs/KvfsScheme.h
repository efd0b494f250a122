#pragma once
// Start-up registration of the "kvfs" scheme handlers (browser process).
// The engine object is reached through a callback so that this library does
// not depend on the engine: pass a function that registers a factory for a
// scheme and domain on the engine and answers whether it took it.
// Thread rules: the user-interface thread, after the engine is initialised
// and before any window exists.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/ResourceHandler.h"
#include "webfs/CefSchemeHandlerFactoryImpl.h"

inline constexpr char kKvfsScheme[] = "kvfs";
inline constexpr char kKvfsDomain[] = "webkvfs";

using SchemeFactoryRegistrar = std::function<bool(const std::string& scheme, const std::string& domain,
                                                  std::shared_ptr<platform::engine::SchemeHandlerFactory> factory)>;

// Selects the web storage (once per process), creates the factory, enters
// "kvfs" + "webkvfs" as web resources and hands the factory to the engine.
// Answers the factory, or null when the engine refused it.
std::shared_ptr<CefSchemeHandlerFactoryImpl> RegisterKvfsScheme(const SchemeFactoryRegistrar& register_with_engine);
