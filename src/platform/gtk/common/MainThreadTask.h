#pragma once
// Hands work to the thread that runs the default GLib main context: the
// GTK thread in the browser process, the main thread in a web process.
// Thread rules: safe from any thread; called on that thread itself, the
// task runs at once.
#include <functional>

namespace platform::gtk {

void PostToMainThread(std::function<void()> task);

}  // namespace platform::gtk
