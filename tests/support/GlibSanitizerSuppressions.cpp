// Sanitizer suppressions for the tests that run GLib, libsoup and
// GStreamer, which are built without the sanitizers. GLib synchronises
// through its own futex-based locks, which ThreadSanitizer cannot see, so
// its inner accesses look like races; and GLib's library constructor keeps
// an allocation for the life of the process. Races and leaks with our own
// frames are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libsoup-3.0.so.0\n"
         "called_from_lib:libgstreamer-1.0.so.0\n"
         "race:libglib-2.0.so.0\n"
         "race:libgobject-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libproxy.so.1\n"
         "race:libsoup-3.0.so.0\n"
         "race:libgst\n"
         "race:libopus.so\n"
         "race:/usr/lib/x86_64-linux-gnu/gstreamer-1.0/\n"
         "mutex:libgst\n"
         "mutex:libglib-2.0.so.0\n";
}

extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so.0\n"; }
