// The render process of every page: WebKit loads this module into each web
// process, and the application object it gets is the same ClientApp the
// browser process runs, so appMsg and appMgr come from the same sources in
// every frame.
#include <memory>

#include "core/startup/ClientApp.h"
#include "platform/gtk/webext/WebExtensionApp.h"

namespace platform::gtk {

std::shared_ptr<engine::App> CreateWebExtensionApp() { return std::make_shared<ClientApp>(); }

}  // namespace platform::gtk
