// The entry point WebKit looks up in every web-process extension module.
// Compiled into each module (vt_add_web_extension), never into a library,
// so that the symbol is the module's own and exported.
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/webext/WebExtensionApp.h"
#include "platform/gtk/webext/WebExtensionHost.h"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* user_data) {
  platform::gtk::WebExtensionHost::Start(extension, user_data, &platform::gtk::CreateWebExtensionApp);
}
