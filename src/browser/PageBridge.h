#pragma once
// What a window's client handler hands to the page bridge: the messages of
// its pages, their bridge requests (addresses the engine cannot load) and
// their synchronous data-service requests. The bridge lives in a library
// above the browser windows, so it reaches the handler through this
// interface: start-up installs a factory that makes the bridge's
// implementation; until then every handler gets this base class, which
// logs and drops what it receives.
//
// Thread rules: each client handler owns one PageBridge.
// OnProcessMessageReceived and OnBridgeRequest are called on the
// user-interface thread, serialised by the handler's dispatch lock;
// GetDataServiceHandler on the engine's input-output thread, possibly while
// the user-interface thread is in the other two. SetFactory at start-up,
// before the first window; Create from any thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/engine/ResourceHandler.h"

class PageBridge {
 public:
  using Factory = std::function<std::unique_ptr<PageBridge>()>;

  virtual ~PageBridge() = default;

  // Makes the bridge of a new client handler (the base class when no
  // factory is installed or it makes none).
  static std::unique_ptr<PageBridge> Create();
  // Null puts the logging base class back.
  static void SetFactory(Factory factory);

  // A message from `browser`'s render process; true when taken.
  virtual bool OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser,
                                        platform::engine::ProcessId source,
                                        const platform::engine::ProcessMessage& message);

  // A bridge request: `url` was navigated to by a page of `browser`, whose
  // main frame `main_frame` (never null) becomes the frame of the latest
  // bridge request. The system is not asked to open the address.
  virtual void OnBridgeRequest(std::shared_ptr<platform::engine::Browser> browser,
                               std::shared_ptr<platform::engine::Frame> main_frame, const std::string& url);

  // The handler that answers the data-service method `method_name`, asked
  // for by `frame` of `browser` (either may be null); null when the method
  // is unknown. Implementations answer only pages the bridge trusts.
  virtual std::shared_ptr<platform::engine::ResourceHandler> GetDataServiceHandler(
      std::shared_ptr<platform::engine::Browser> browser, std::shared_ptr<platform::engine::Frame> frame,
      const std::string& method_name);

  // True when a page at `url` may use what only the platform's own pages
  // get (the bridge, the location). The base class trusts no page.
  virtual bool IsTrustedPage(const std::string& url) const;
};
