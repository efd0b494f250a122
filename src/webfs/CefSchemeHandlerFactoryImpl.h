#pragma once
// Creates the resource handler of each request of a registered scheme and
// domain. Keys are the scheme followed directly by the domain ("kvfswebkvfs";
// the scheme alone for an empty domain), each mapped to a handler kind:
// kinds 1 and 2 serve the web storage, any other kind serves nothing.
// Thread rules: RegisterKind on the user-interface thread at start-up;
// Create on the engine's input-output thread. The kind map is locked, so
// both may overlap.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/ResourceHandler.h"
#include "webfs/AtPtr.h"
#include "webfs/CMimeTypes.h"
#include "webfs/IAtStorage.h"

class CefSchemeHandlerFactoryImpl : public platform::engine::SchemeHandlerFactory {
 public:
  static constexpr int kWebResources = 1;
  static constexpr int kWebResourcesAlternate = 2;

  // `storage` (may be null) and `mime_types` serve every handler created.
  explicit CefSchemeHandlerFactoryImpl(AtPtr<IAtStorage> storage, const CMimeTypes& mime_types = CMimeTypes::System());

  static std::string KeyOf(const std::string& scheme, const std::string& domain);
  void RegisterKind(const std::string& scheme, const std::string& domain, int kind);
  // The kind of a key; an unknown key is entered with kind 0.
  int KindOf(const std::string& key);

  // Parses the URL; a known web-resource key gets a new handler owning a new
  // filter, anything else gets null (the engine fails the request).
  std::shared_ptr<platform::engine::ResourceHandler> Create(platform::engine::Browser* browser,
                                                            platform::engine::Frame* frame,
                                                            const std::string& scheme_name,
                                                            const platform::engine::Request& request) override;

 private:
  AtPtr<IAtStorage> storage_;
  const CMimeTypes& mime_types_;
  std::mutex mutex_;
  std::map<std::string, int> kinds_;
};
