#pragma once
// The one thing a web-process extension module supplies: the App of the
// render process (the same App class the browser process uses, whose
// RenderProcessHandler holds the render-side bridge). Defined by the
// module's own sources (see vt_add_web_extension); called once, on the web
// process's main thread, when WebKit loads the extension.
#include <memory>

#include "platform/engine/App.h"

namespace platform::gtk {

std::shared_ptr<engine::App> CreateWebExtensionApp();

}  // namespace platform::gtk
