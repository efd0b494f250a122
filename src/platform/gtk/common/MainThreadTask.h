#pragma once
// Hands work to the thread that runs the default GLib main context: the
// GTK thread in the browser process, the main thread in a web process.
// GTK and WebKit objects may only be touched (and finished, and released)
// there, so a task posted from any other thread always waits in a queue
// that only that thread empties; it never runs on the posting thread, not
// even while the main thread sits between two loop iterations.
//
// Tasks run in the order they were posted. Posted on the main thread
// itself, a task runs at once when nothing posted earlier is still waiting,
// and otherwise queues behind those tasks.
//
// Thread rules: PostToMainThread is safe from any thread. MarkMainThread
// is called once, on the main thread, before the first post (the engine's
// Initialize and the web-process extension's start do it); until then the
// thread iterating the default context at the moment counts as the main
// thread.
#include <functional>

namespace platform::gtk {

void MarkMainThread();
bool IsMainThread();
void PostToMainThread(std::function<void()> task);
// Like PostToMainThread, but the task always waits for the loop, also when
// posted on the main thread (work that must not run inside its caller).
void QueueOnMainThread(std::function<void()> task);

}  // namespace platform::gtk
